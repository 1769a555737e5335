#pragma once
// Restarting the program so that a changed page selection takes effect.
#include <QStringList>

// True when the command line holds "--Restart" anywhere.
bool CommandLineAsksRestart(const QStringList& arguments);
// The new instance waits (at most 3000 ms) until the previous one has ended.
void WaitForPreviousInstance();
// Starts a new instance with "--Restart"; true when it started.
bool StartNewInstance();
// At every exit: gives up the restart lock this process holds.
void ReleaseRestartLock();
