#include "gui/about_dlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app_icons.h"
#include "gui/hyper_link.h"
#include "platform/version.h"

namespace {

QLabel* label(const QString& text, const char* name, QWidget* parent)
{
    auto* widget = new QLabel(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

CHyperLink* link(const QString& text, const QString& url, const char* name, QWidget* parent)
{
    auto* widget = new CHyperLink(text, url, parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("关于Plicora"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_version =
        label(QStringLiteral("Plicora Version ") + QString::fromLatin1(platform::program_version()),
              "versionLabel", this);
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setText(m_version->text() + QStringLiteral(" Unicode版"));

    QLabel* icon = label(QString(), "iconLabel", this);
    icon->setPixmap(app_icons::application().pixmap(QSize(32, 32), devicePixelRatioF()));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    const QString mail = QString::fromUtf8(about::mail);
    const QString home = QString::fromUtf8(about::home_page);
    m_mail = link(mail, QStringLiteral("mailto:") + mail, "mailLink", this);
    m_home = link(home, home, "homeLink", this);
    auto* contact = new QGridLayout;
    contact->addWidget(label(QStringLiteral("作者:"), "makerCaption", this), 0, 0);
    contact->addWidget(label(QString::fromUtf8(about::maker), "makerLabel", this), 0, 1);
    contact->addWidget(label(QStringLiteral("电邮:"), "mailCaption", this), 1, 0);
    contact->addWidget(m_mail, 1, 1, Qt::AlignLeft);
    contact->addWidget(label(QStringLiteral("主页:"), "homeCaption", this), 2, 0);
    contact->addWidget(m_home, 2, 1, Qt::AlignLeft);
    contact->setColumnStretch(1, 1);

    QLabel* terms =
        label(QStringLiteral("本软件可以免费使用和复制。使用本软件的风险由您自行承担，\n"
                             "作者不对因使用本软件造成的任何数据丢失或其他损失负责。"),
              "termsLabel", this);

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("rule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setFixedHeight(1);

    m_libtiff = link(QStringLiteral("libtiff"), QString::fromUtf8(about::libtiff_home_page),
                     "libtiffLink", this);
    auto* thanks = new QHBoxLayout;
    thanks->setSpacing(0);
    thanks->addWidget(label(QStringLiteral("TIFF文件处理基于"), "thanksBefore", this));
    thanks->addWidget(m_libtiff);
    thanks->addWidget(label(QStringLiteral("，在此表示诚挚的谢意！"), "thanksAfter", this));
    thanks->addStretch(1);

    auto* head = new QHBoxLayout;
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* middle = new QVBoxLayout;
    middle->addWidget(m_version);
    middle->addLayout(contact);
    head->addLayout(middle, 1);
    head->addWidget(ok, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addSpacing(6);
    layout->addWidget(terms);
    layout->addWidget(rule);
    layout->addLayout(thanks);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ShowAboutBox(QWidget* parent)
{
    CAboutDlg box(parent);
    box.exec();
}
