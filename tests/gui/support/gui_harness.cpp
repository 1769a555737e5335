/*
 * Replaces the program's outward hooks during GUI tests. The constructor gives the settings a
 * private home folder and loads them, then installs recorders for message boxes, URL opening,
 * restarts and desktop notices; the destructor removes all four and restores the long-run
 * threshold. The free helpers answer the next modal file or folder dialog from a zero-delay timer,
 * so they must be called before whatever opens that dialog.
 */
#include "gui/support/gui_harness.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "gui/desktop_notice.h"
#include "gui/file_pickers.h"
#include "gui/main_sheet.h"
#include "gui/restart.h"
#include "gui/shell_open.h"
#include "settings/para_block.h"
#include "settings/unicode_ini.h"

GuiHarness::GuiHarness()
{
    // This is set before para_block loads, so the settings and their ini file land in this
    // harness's temporary folder.
    qputenv("PLICORA_HOME", m_home.path().toLocal8Bit());
    // Qt's own file dialogs, which the tests drive, even where the desktop has its own.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    para_block().ResetAll();
    para_block().Load();
    EnsureUnicodeIni(para_block().IniPath(), para_block_section);
    // A box offering Yes takes the next queued answer; with none queued, it is counted as
    // unanswered and gets No. Other boxes get Ok.
    MessageBox::setResponder([this](const MessageBox::Request& request) {
        m_messages.push_back(request);
        if (!(request.buttons & QMessageBox::Yes))
            return QMessageBox::Ok;
        if (m_answers.empty()) {
            ++m_unanswered;
            return QMessageBox::No;
        }
        const QMessageBox::StandardButton answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
    setUrlOpener([this](const QUrl& url) {
        m_opened.push_back(url);
        return true;
    });
    setInstanceStarter([this] {
        ++m_restarts;
        return m_restart_succeeds;
    });
    // Each notice is recorded as "title: body", the form the tests compare against.
    desktop_notice::setNotifier([this](const QString& title, const QString& body) {
        m_notices.push_back(title + QStringLiteral(": ") + body);
    });
}

GuiHarness::~GuiHarness()
{
    MessageBox::setResponder({});
    setUrlOpener({});
    setInstanceStarter({});
    desktop_notice::setNotifier({});
    // Restoring the threshold keeps a value set by one test from carrying into the next.
    desktop_notice::setLongRunThreshold(m_default_long_run);
}

QStringList GuiHarness::messageTexts() const
{
    QStringList texts;
    for (const MessageBox::Request& request : m_messages)
        texts << request.text;
    return texts;
}

QString GuiHarness::iniPath() const
{
    return QString::fromStdWString(para_block().IniPath());
}

QString GuiHarness::writeFile(const QString& name, const QByteArray& bytes) const
{
    const QString path = m_home.filePath(name);
    QFile file(path);
    // Any failed or short write stops the whole test program.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void choose_in_next_file_dialog(const QString& path)
{
    // The zero-delay timer fires once an event loop runs, which is the modal dialog's own loop
    // when the caller opens it next; a failed QVERIFY only leaves this lambda.
    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void choose_in_next_folder_dialog(const QString& path, QStringList& seen)
{
    QTimer::singleShot(0, [path, &seen] {
        auto* dialog = qobject_cast<CFolderDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        seen << dialog->windowTitle();
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            seen << label->text();
        seen << (dialog->findChild<QPushButton*>("newFolderButton") ? "new folder"
                                                                    : "no new folder");
        dialog->findChild<QLineEdit*>("folderPath")->setText(path);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
}

QStringList tab_titles(const CMainSheet& sheet)
{
    QStringList titles;
    for (int i = 0; i < sheet.tabs()->count(); ++i)
        titles << sheet.tabs()->tabText(i);
    return titles;
}
