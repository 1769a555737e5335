#pragma once
// Restarting the program so that a changed page selection takes effect. The lock between the
// old and the new instance is platform/restart.h; this is the window's side of it.
#include <QStringList>
#include <functional>

class QWidget;

// True when some argument after the program name holds "--Restart" anywhere.
bool commandLineAsksRestart(const QStringList& arguments);

// Starts a new instance with "--Restart"; when that fails, says so. The caller closes the
// window in either case, so that the pages write their settings before the new one reads
// them.
void restartProgram(QWidget* parent);

// Tests replace the starter so that no second program starts; an empty starter restores
// platform::StartNewInstance.
using InstanceStarter = std::function<bool()>;
void setInstanceStarter(InstanceStarter starter);
