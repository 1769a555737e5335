#pragma once
// The about box ("关于"): the version, the icon, the maker's contact with its links, the
// terms of use, the licence and the thanks to libtiff.
#include <QDialog>

class CHyperLink;
class QLabel;

// The maker's contact, shown and linked by the box.
namespace about {

inline constexpr const char* maker = "Plicora 项目组";
inline constexpr const char* mail = "plicora@plicora.org";
inline constexpr const char* home_page = "https://plicora.org/";
inline constexpr const char* libtiff_home_page = "https://libtiff.gitlab.io/libtiff/";

} // namespace about

class CAboutDlg : public QDialog
{
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* versionLabel() const { return m_version; }
    CHyperLink* mailLink() const { return m_mail; }
    CHyperLink* homeLink() const { return m_home; }
    CHyperLink* libtiffLink() const { return m_libtiff; }

  private:
    QLabel* m_version;
    CHyperLink* m_mail;
    CHyperLink* m_home;
    CHyperLink* m_libtiff;
};

// Runs the about box modally over `parent`.
void showAboutBox(QWidget* parent);
