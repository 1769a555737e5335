#pragma once
// The one window: a tabbed sheet of the pages, with the commands that belong to no page
// ("关于", "恢复", help, "显示设置") and file drops routed to the page shown.
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

class CFontablePage;
class QPushButton;
class QTabWidget;

class CMainSheet : public QDialog
{
    Q_OBJECT

  public:
    static constexpr int slot_count = 13;

    explicit CMainSheet(QWidget* parent = nullptr);
    ~CMainSheet() override;

    // The page in a slot (0 merge, 1 split, 2 structure), shown or hidden; null when empty.
    CFontablePage* page(int slot) const { return m_slots.at(size_t(slot)); }
    // The page on the current tab.
    CFontablePage* activePage() const;
    // Bit i set when slot i is hidden, as read at construction.
    uint32_t hiddenMask() const { return m_hidden; }
    QTabWidget* tabs() const { return m_tabs; }

    // Bit i set for each filled slot whose "Page_<id>" key in "HidePage" is non-empty.
    uint32_t readHiddenMask() const;

    // A path dropped on the window: the active page receives it with control id 0.
    void routeDroppedPath(const QString& path);

  public slots:
    void restoreDefaults();
    void showAbout();
    void showHelp();
    void choosePages();
    void reject() override;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool busy() const;
    // The size and place of the last run, kept on a screen that exists now.
    void restorePlace();
    void setInert(bool inert);

    std::array<CFontablePage*, slot_count> m_slots{};
    uint32_t m_hidden = 0;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_about = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_choose = nullptr;
    // After "恢复" the window leaves no place behind in the new settings.
    bool m_forget_place = false;
};

// The settings file's path as a wide string for the INI functions.
std::wstring settingsFilePath();
