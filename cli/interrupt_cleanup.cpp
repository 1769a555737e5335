/*
 * Keeps the path of the merge engine's current temporary file where a signal handler can read it.
 * It answers SIGINT, SIGTERM and SIGHUP by unlinking that file and raising the signal again under
 * its default action. install_interrupt_cleanup registers the observer and the handler together
 * and saves the previous actions. remove_interrupt_cleanup restores those actions, drops the
 * observer and resets the slot index.
 */
#include "cli/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "merge/merge_engine.h"

namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t path_capacity = 4096;

// Two slots: the observer fills the one the handler is not reading, then publishes it, so
// the handler never sees a half-copied path.
char g_paths[2][path_capacity];
volatile sig_atomic_t g_current = -1;
struct sigaction g_previous[sizeof handled_signals / sizeof handled_signals[0]];

void follow_temporary(const char* path)
{
    // A null or too long path leaves -1, so the handler unlinks nothing.
    if (path == nullptr || std::strlen(path) >= path_capacity) {
        g_current = -1;
        return;
    }
    // Writes the slot the handler is not meant to read: slot 0 published gives slot 1, and -1 or 1
    // gives slot 0.
    const int slot = g_current == 0 ? 1 : 0;
    std::memcpy(g_paths[slot], path, std::strlen(path) + 1);
    g_current = slot;
}

// Only async-signal-safe calls: unlink, sigaction, raise.
void on_signal(int signal_number)
{
    const int slot = g_current;
    if (slot == 0 || slot == 1)
        ::unlink(g_paths[slot]);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
    ::raise(signal_number);
}

}  // namespace

void install_interrupt_cleanup()
{
    set_merge_temporary_observer(follow_temporary);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int s : handled_signals)
        sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i)
        ::sigaction(handled_signals[i], &action, &g_previous[i]);
}

void remove_interrupt_cleanup()
{
    for (size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i)
        ::sigaction(handled_signals[i], &g_previous[i], nullptr);
    set_merge_temporary_observer(nullptr);
    g_current = -1;
}
