#include "gui/dlg_merge_file.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui/app_icons.h"
#include "gui/control_ids.h"

CDlgMergeFile::CDlgMergeFile(QWidget* parent) : CFontablePage(parent)
{
    setObjectName(QStringLiteral("mergePage"));
    m_note = new QLabel(QStringLiteral("此页面尚在制作中。"), this);
    m_note->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
}

int CDlgMergeFile::GetPageId() const
{
    return page_id::merge;
}

QString CDlgMergeFile::title() const
{
    return QStringLiteral("文件合并");
}

QIcon CDlgMergeFile::tabIcon() const
{
    return app_icons::merge_tab();
}

void CDlgMergeFile::onDropPath(const QString&, int) {}
