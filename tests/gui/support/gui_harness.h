#pragma once
// What every window test needs: a settings folder of its own, message boxes answered by the
// test (never left open), an opener that records instead of starting applications, and a
// restart that starts no second program.
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <deque>

#include "gui/desktop_notice.h"
#include "gui/message_box.h"

class GuiHarness
{
  public:
    // PLICORA_HOME at a fresh folder, the settings loaded from it and the INI file made.
    GuiHarness();
    ~GuiHarness();
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    // The answer to the next question; questions without one are answered No and counted.
    void answerNext(QMessageBox::StandardButton button) { m_answers.push_back(button); }
    const QList<MessageBox::Request>& messages() const { return m_messages; }
    QStringList messageTexts() const;
    int unansweredQuestions() const { return m_unanswered; }
    void clearMessages() { m_messages.clear(); }

    const QList<QUrl>& openedUrls() const { return m_opened; }

    // Restarts asked for, each answered as started unless told otherwise.
    int restartRequests() const { return m_restarts; }
    void setRestartSucceeds(bool succeeds) { m_restart_succeeds = succeeds; }

    // Desktop notifications, each as "title: body", recorded instead of sent.
    const QStringList& notices() const { return m_notices; }

    QString folder() const { return m_home.path(); }
    QString iniPath() const;
    // A file in the folder with the given bytes.
    QString writeFile(const QString& name, const QByteArray& bytes) const;

  private:
    QTemporaryDir m_home;
    std::deque<QMessageBox::StandardButton> m_answers;
    QList<MessageBox::Request> m_messages;
    int m_unanswered = 0;
    QList<QUrl> m_opened;
    int m_restarts = 0;
    bool m_restart_succeeds = true;
    QStringList m_notices;
    qint64 m_default_long_run = desktop_notice::longRunThreshold();
};

class CMainSheet;
// The titles of the sheet's tabs, left to right.
QStringList tab_titles(const CMainSheet& sheet);

// Answers the next file dialog with `path`.
void choose_in_next_file_dialog(const QString& path);
// Answers the next folder picker with `path`, after noting its caption, prompt and whether it
// offers a new-folder button.
void choose_in_next_folder_dialog(const QString& path, QStringList& seen);

// The application object, the icons, and the test object run.
#define PLICORA_GUI_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        app_icons::Load();                                                                         \
        TestObject test;                                                                           \
        const int result = QTest::qExec(&test, argc, argv);                                        \
        app_icons::Release();                                                                      \
        return result;                                                                             \
    }
