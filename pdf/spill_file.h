#pragma once
// The page data of a book waiting for the PDF to be written: appended to one temporary
// file beside the output and read back by the writer, so that no page's data stays in
// memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

#include "pdf/pdf_image.h"
#include "platform/pending_files.h"

class SpillFile
{
  public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Creates the temporary beside `output_path` (UTF-8). False with errno set on failure.
    bool create(const std::string& output_path);
    // Closes and removes the temporary.
    void remove();
    bool is_open() const { return m_fd >= 0; }

    uint64_t size() const { return m_size; }
    // Appends `length` bytes; false (and error() set) when the write failed.
    bool append(const void* data, size_t length);
    // Reads `length` bytes at `offset` into `out`; false on a short read.
    bool read(uint64_t offset, void* out, size_t length) const;
    // errno of the first failed write, 0 when none.
    int error() const { return m_error; }

  private:
    int m_fd = -1;
    uint64_t m_size = 0;
    int m_error = 0;
    platform::PendingFile m_file;
};

// A zlib stream whose output goes to a spill file (or, without one, to memory).
class FlateWriter
{
  public:
    explicit FlateWriter(SpillFile* spill);
    ~FlateWriter();
    FlateWriter(const FlateWriter&) = delete;
    FlateWriter& operator=(const FlateWriter&) = delete;

    bool write(const uint8_t* data, size_t length);
    // Ends the stream; the extent of the compressed data in the spill file.
    bool finish(SpillExtent& extent);
    // Without a spill file: the compressed bytes so far.
    const std::vector<uint8_t>& memory() const { return m_memory; }

  private:
    bool drain(int flush);

    SpillFile* m_spill;
    z_stream m_stream{};
    bool m_ready = false;
    uint64_t m_start = 0;
    std::vector<uint8_t> m_memory;
    std::vector<uint8_t> m_buffer;
};
