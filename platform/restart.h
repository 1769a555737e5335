#pragma once
// Restarting the program so that a changed page selection takes effect, with an order
// between the two processes: the new instance loads the settings only after the old one has
// written them on its way out (or after 3000 ms, whichever comes first).
//
// The named lock is an exclusive flock on a lock file named after the mutex in
// $XDG_RUNTIME_DIR (else /tmp, with the user id in the name); locks end with their process.
//
// Call order in the desktop program:
//   main:      if (has_restart_marker(argc, argv)) WaitForPreviousInstance();
//              then load the settings, set the log path, ... run the window;
//   restart:   if (!StartNewInstance()) show the restart-failure message;
//              close the window in either case (the pages write their settings);
//   at exit:   ReleaseRestartLock();
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* restart_mutex_name = "UMVN_QVNZTFZ-FFRHB_BOYA";
inline constexpr const char* restart_marker = "--Restart";
inline constexpr int previous_instance_wait_ms = 3000;

// True when some argument after the program name holds "--Restart" anywhere.
bool has_restart_marker(int argc, const char* const* argv);

// The lock file: $XDG_RUNTIME_DIR/<mutex>.lock when that variable holds an absolute path,
// else /tmp/<mutex>-<uid>.lock.
std::string restart_lock_path();

// Takes the lock for this process (kept until ReleaseRestartLock or the process ends) and
// starts this executable detached with "--Restart". When another process holds the lock (a
// restart in progress), waits for it without a time limit, lets it go and fails; also fails
// when the lock file cannot be opened, when this process already started a restart, or when
// the new process cannot be started.
bool StartNewInstance();

// Waits at most 3000 ms for a process that holds the lock to end; never takes the lock
// beyond the wait. True when it had to wait (another instance held the lock).
bool WaitForPreviousInstance();

// Lets the lock go if this process holds it; safe to call more than once.
void ReleaseRestartLock();

// Starts `program` with `arguments` in a new session, detached from this process (no child
// is left to reap; the lock's descriptor does not pass to it). True when the program was
// executed.
bool start_detached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace platform
