/*
 * Keeps a series of outputs as pending temporaries until all of them can be renamed into place
 * together. open_next makes the current output through the opener. finish_current turns it into a
 * pending file, or discards it when it holds no page and had no write error. commit renames every
 * pending file; when commit fails, or the series is destroyed, discard_all removes the current
 * output and every pending temporary.
 */
#include "merge/output_series.h"

#include <cerrno>
#include <utility>

MergeOutputSeries::MergeOutputSeries(MergeOutputOpener opener) : m_opener(std::move(opener)) {}

MergeOutputSeries::~MergeOutputSeries()
{
    discard_all();
}

bool MergeOutputSeries::open_next(const std::wstring& path, uint64_t estimated_bytes)
{
    m_current = m_opener(path, estimated_bytes);
    return m_current != nullptr;
}

int MergeOutputSeries::finish_current()
{
    std::unique_ptr<MergeOutput> output = std::move(m_current);
    if (output == nullptr)
        return 0;
    // A pageless output is dropped only when writing it did not fail, so a write error reaches
    // finish.
    if (output->holds_no_page() && output->write_error() == 0) {
        output->discard();
        ++m_without_pages;
        return 0;
    }
    platform::PendingFile file;
    if (const int error = output->finish(file))
        return error;
    m_finished.push_back(std::move(file));
    return 0;
}

bool MergeOutputSeries::commit()
{
    if (platform::commit_pending_files(m_finished)) {
        // Counted before the list is cleared, so the number of files renamed stays known.
        m_committed = m_finished.size();
        m_finished.clear();
        return true;
    }
    // The caller reports the rename's errno, not that of a removal here.
    const int error = errno;
    discard_all();
    errno = error;
    return false;
}

void MergeOutputSeries::discard_all()
{
    if (m_current != nullptr) {
        m_current->discard();
        m_current.reset();
    }
    for (const platform::PendingFile& file : m_finished)
        platform::discard_pending_file(file);
    m_finished.clear();
}
