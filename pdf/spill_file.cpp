/*
 * Keeps a temporary spill file beside the output and compresses data into it. SpillFile creates
 * the file through the platform pending-file calls, appends at its end with pwrite and reads runs
 * back by offset with pread. The first append failure is kept in m_error, and every later append
 * is refused. FlateWriter deflates bytes into a spill file, or into memory when it has none, and
 * finish reports where the compressed run lies. The calls go: construct, write any number of
 * times, then finish once.
 */
#include "pdf/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

SpillFile::~SpillFile()
{
    remove();
}

bool SpillFile::create(const std::string& output_path)
{
    // Removing first means a second create drops the earlier temporary and its descriptor.
    remove();
    if (!platform::create_pending_file(output_path, m_file, &m_fd)) {
        m_fd = -1;
        return false;
    }
    m_size = 0;
    m_error = 0;
    return true;
}

void SpillFile::remove()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    platform::discard_pending_file(m_file);
}

bool SpillFile::append(const void* data, size_t length)
{
    // An append with no open file records EBADF; after any error every later append fails and
    // keeps the first errno.
    if (m_fd < 0 || m_error != 0) {
        if (m_error == 0)
            m_error = EBADF;
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t wrote =
            ::pwrite(m_fd, bytes + done, length - done, static_cast<off_t>(m_size + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write that reports zero bytes would loop forever, so it counts as ENOSPC.
        if (wrote <= 0) {
            m_error = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    // The size moves only after the whole run is written, so a failed append leaves it at the end
    // of the last complete one.
    m_size += length;
    return true;
}

bool SpillFile::read(uint64_t offset, void* out, size_t length) const
{
    // Comparing against m_size - offset avoids an overflowing sum; with size 100, offset 90 and
    // length 20, the read is refused.
    if (m_fd < 0 || offset > m_size || length > m_size - offset)
        return false;
    auto* bytes = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(m_fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes means the file ended early, so the read fails instead of spinning.
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

namespace {
constexpr size_t flate_chunk = 64 * 1024;
}

FlateWriter::FlateWriter(SpillFile* spill) : m_spill(spill), m_buffer(flate_chunk)
{
    m_ready = deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) == Z_OK;
    // The extent runs from here to the spill's end at finish, so nothing else may append to this
    // spill while the writer is open.
    m_start = spill != nullptr ? spill->size() : 0;
}

FlateWriter::~FlateWriter()
{
    if (m_ready)
        deflateEnd(&m_stream);
}

// Calls deflate until it no longer fills the 64 KiB buffer, and with Z_FINISH until the stream
// ends, passing each buffer's output on.
bool FlateWriter::drain(int flush)
{
    int status = Z_OK;
    do {
        m_stream.next_out = m_buffer.data();
        m_stream.avail_out = static_cast<uInt>(m_buffer.size());
        status = deflate(&m_stream, flush);
        if (status == Z_STREAM_ERROR)
            return false;
        const size_t produced = m_buffer.size() - m_stream.avail_out;
        if (produced != 0) {
            if (m_spill != nullptr) {
                if (!m_spill->append(m_buffer.data(), produced))
                    return false;
            } else {
                m_memory.insert(m_memory.end(), m_buffer.data(), m_buffer.data() + produced);
            }
        }
    } while (m_stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
}

bool FlateWriter::write(const uint8_t* data, size_t length)
{
    if (!m_ready)
        return false;
    while (length > 0) {
        // avail_in is 32 bits wide.
        const size_t piece = length < (1u << 30) ? length : (1u << 30);
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = static_cast<uInt>(piece);
        if (!drain(Z_NO_FLUSH))
            return false;
        data += piece;
        length -= piece;
    }
    return true;
}

bool FlateWriter::finish(SpillExtent& extent)
{
    if (!m_ready)
        return false;
    // With Z_FINISH and no input, deflate emits the data it still holds and the stream trailer.
    m_stream.next_in = nullptr;
    m_stream.avail_in = 0;
    if (!drain(Z_FINISH))
        return false;
    extent.offset = m_start;
    // In memory the offset stays 0 and the length is the buffered byte count.
    extent.length = m_spill != nullptr ? m_spill->size() - m_start : m_memory.size();
    return true;
}
