#include "gui/restart.h"

bool CommandLineAsksRestart(const QStringList& arguments)
{
    return arguments.join(u' ').contains(QStringLiteral("--Restart"));
}

// The lock between the instances is still to come: nothing to wait for or to release yet.
void WaitForPreviousInstance() {}

bool StartNewInstance()
{
    return false;
}

void ReleaseRestartLock() {}
