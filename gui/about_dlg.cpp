/*
 * Builds the about box from its generated form. It fills in the version, the icon and the maker's
 * links, and keeps the version label and the three links for the header's accessors. showAboutBox
 * runs one modally.
 */
#include "gui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "gui/app_icons.h"
#include "gui/hyper_link.h"
#include "platform/version.h"
#include "ui_about_dlg.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    // The form object is local: setupUi parents the widgets to the dialog, so the stored pointers
    // outlive it.
    Ui::CAboutDlg ui;
    ui.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_version = ui.versionLabel;
    m_mail = ui.mailLink;
    m_home = ui.homeLink;
    m_libtiff = ui.libtiffLink;

    m_version->setText(QStringLiteral("Plicora Version ") +
                       QString::fromLatin1(platform::program_version()));
    m_version->setText(m_version->text() + QStringLiteral(" Unicode版"));
    ui.iconLabel->setPixmap(app_icons::application().pixmap(QSize(32, 32), devicePixelRatioF()));

    const QString mail = QString::fromUtf8(about::mail);
    const QString home = QString::fromUtf8(about::home_page);
    ui.makerLabel->setText(QString::fromUtf8(about::maker));
    m_mail->setText(mail);
    // The mail link opens through a mailto: URL, while its shown text is the bare address.
    m_mail->setUrl(QStringLiteral("mailto:") + mail);
    m_home->setText(home);
    m_home->setUrl(home);
    m_libtiff->setUrl(QString::fromUtf8(about::libtiff_home_page));

    connect(ui.okButton, &QPushButton::clicked, this, &QDialog::accept);
}

void showAboutBox(QWidget* parent)
{
    CAboutDlg box(parent);
    box.exec();
}
