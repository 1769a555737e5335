/*
 * Connects the window to the platform restart code: it turns the Qt arguments into an argv for the
 * marker check, and it starts a new instance through a starter that can be replaced.
 */
#include "gui/restart.h"

#include <QByteArray>
#include <vector>

#include "gui/message_box.h"
#include "platform/restart.h"

namespace {

InstanceStarter& starter()
{
    static InstanceStarter instance;
    return instance;
}

} // namespace

// The QByteArray copies are kept in `bytes` so that the char pointers in argv stay valid for the
// whole call.
bool commandLineAsksRestart(const QStringList& arguments)
{
    std::vector<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<const char*> argv;
    for (const QByteArray& argument : bytes)
        argv.push_back(argument.constData());
    return platform::has_restart_marker(int(argv.size()), argv.data());
}

void setInstanceStarter(InstanceStarter starter_)
{
    starter() = std::move(starter_);
}

void restartProgram(QWidget* parent)
{
    const bool started = starter() ? starter()() : platform::StartNewInstance();
    if (!started)
        MessageBox::warn(parent,
                         QStringLiteral("由于种种原因，重新启动失败，请在退出后重新运行本软件。"));
}
