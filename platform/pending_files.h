#pragma once
// Files written under a temporary name beside the file they will replace, and renamed over
// it only when complete: an interrupted or failed write never leaves a broken or truncated
// file under a name the user owns. Every temporary still pending is known to one registry,
// so that a signal can remove them all.
#include <string>
#include <vector>

namespace platform {

struct PendingFile
{
    std::string temporary_path;
    std::string final_path;
};

// Creates an empty file ".plicora-PID-N-R.tmp" in the folder of `final_path` and registers
// it. The first call for a folder also removes the temporaries that processes which no
// longer exist left there. False (errno set) when no temporary could be created. With `fd`,
// the file stays open for reading and writing and its descriptor is handed over.
bool create_pending_file(const std::string& final_path, PendingFile& file, int* fd = nullptr);
// Whether a file may be put at `final_path` by a rename: the folder is writable, and an
// existing file there is writable (a mode with no write bit counts as read-only even for
// root), no folder, and, in a sticky folder, the user's own. False with errno set.
bool may_replace(const std::string& final_path);
// Renames the temporary over its final name, giving it the mode of the file it replaces.
// False when the name may not be replaced (may_replace) or the rename failed; the temporary
// is then removed.
bool commit_pending_file(const PendingFile& file);
// Renames a set of temporaries with the signals of install_pending_cleanup held back, so
// that an interruption cannot leave half of an old set and half of a new one. Every name is
// checked and every earlier file kept under a second name first; when a rename fails, the
// names already renamed get their earlier files back (or go, when there was none), the
// temporaries are removed, and it returns false with the errno of the failure.
bool commit_pending_files(const std::vector<PendingFile>& files);
// Replaces the rename used to put temporaries in place (null: rename(2)), so that tests can
// make one fail.
using RenameFunction = int (*)(const char* from, const char* to);
void set_pending_rename(RenameFunction rename);
// Removes the temporary; the file of the final name stays as it was.
void discard_pending_file(const PendingFile& file);

// Removes the files ".plicora-PID-*.tmp" of `folder` whose process does not exist here and
// whose lock no process holds (a live run keeps its temporaries locked while they are
// pending, also one this process cannot see).
void remove_stale_temporaries(const std::string& folder);
// Whether `name` (a bare file name) has the form of one of these temporaries.
bool is_pending_file_name(const std::string& name);

// SIGINT, SIGTERM and SIGHUP remove every registered temporary, then end the process by
// the same signal. remove_pending_cleanup puts the earlier signal actions back.
void install_pending_cleanup();
void remove_pending_cleanup();

} // namespace platform
