#include "gui/dlg_split.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui/app_icons.h"
#include "gui/control_ids.h"

CDlgSplit::CDlgSplit(QWidget* parent) : CFontablePage(parent)
{
    setObjectName(QStringLiteral("splitPage"));
    m_note = new QLabel(QStringLiteral("此页面尚在制作中。"), this);
    m_note->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
}

int CDlgSplit::GetPageId() const
{
    return page_id::split;
}

QString CDlgSplit::title() const
{
    return QStringLiteral("文件拆分");
}

QIcon CDlgSplit::tabIcon() const
{
    return app_icons::split_tab();
}

void CDlgSplit::onDropPath(const QString&, int) {}
