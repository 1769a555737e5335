#pragma once
// Removing the merge's temporary output when the run is interrupted (Ctrl-C, kill), so that
// neither a half-written file nor a stray temporary stays behind.

// Follows the merge engine's temporary file and handles SIGINT, SIGTERM and SIGHUP: the
// handler removes the file, then ends the process by the same signal.
void install_interrupt_cleanup();
// Puts the previous signal actions back and stops following the temporary file.
void remove_interrupt_cleanup();
