#pragma once
// The outputs of one merge run: opened one after another, each finished into a temporary,
// and put in place together at the end, or all discarded.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pending_files.h"

// One output as the series sees it, whatever kind of file it writes.
class MergeOutput
{
  public:
    virtual ~MergeOutput() = default;
    // Adds every page of the source file at `path`; 1 when the whole file went in.
    virtual int add_file(const std::wstring& path) = 0;
    // The errno of the first write that failed; 0 while every write succeeded.
    virtual int write_error() const = 0;
    // True when no page went in.
    virtual bool holds_no_page() const = 0;
    // Completes the output into its temporary, named in `file`. 0, or the errno of the
    // failure (the temporary is then gone). The output is closed either way.
    virtual int finish(platform::PendingFile& file) = 0;
    // Closes the output and removes its temporary; an earlier file of its name stays.
    virtual void discard() = 0;
    // True when the output, grown by `more_bytes`, passes what its format can address and a
    // larger format could hold it (a classic TIFF file that BigTIFF would hold).
    virtual bool outgrows(uint64_t more_bytes) const
    {
        (void)more_bytes;
        return false;
    }
};

// Opens an output for `path` that may grow to about `estimated_bytes`; null with errno set
// when it cannot be made.
using MergeOutputOpener =
    std::function<std::unique_ptr<MergeOutput>(const std::wstring& path, uint64_t estimated_bytes)>;

class MergeOutputSeries
{
  public:
    explicit MergeOutputSeries(MergeOutputOpener opener);
    // Whatever was not put in place goes.
    ~MergeOutputSeries();
    MergeOutputSeries(const MergeOutputSeries&) = delete;
    MergeOutputSeries& operator=(const MergeOutputSeries&) = delete;

    // Opens the next output; false, with errno set, when it cannot be made.
    bool open_next(const std::wstring& path, uint64_t estimated_bytes);
    // The open output; only between open_next and finish_current.
    MergeOutput& current() { return *m_current; }
    // Finishes the open output. One that holds no page is not written (an earlier file of
    // its name stays) and is counted. 0, or the errno of the failure.
    int finish_current();
    // Puts every finished output in place together; false, with errno set, when one could
    // not be (the rest are then removed).
    bool commit();
    // Removes the open output and every finished one.
    void discard_all();

    // The outputs put in place by commit.
    size_t committed_count() const { return m_committed; }
    size_t without_pages() const { return m_without_pages; }

  private:
    MergeOutputOpener m_opener;
    std::unique_ptr<MergeOutput> m_current;
    std::vector<platform::PendingFile> m_finished;
    size_t m_without_pages = 0;
    size_t m_committed = 0;
};
