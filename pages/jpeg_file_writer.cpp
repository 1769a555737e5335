#include <cstdio>
#include <memory>

#include "platform/text.h"
#include "pages/jpeg_icc.h"
#include "pages/jpeg_reencode.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

bool put(std::FILE* file, const uint8_t* bytes, size_t count)
{
    return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

// Closes the file; a failed write or close removes what was written, so that no truncated
// file is left under the name.
int close_file(FilePointer file, const std::string& path, bool ok)
{
    ok = ok && !std::ferror(file.get());
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok ? 1 : 0;
}

bool is_standalone_marker(uint8_t code)
{
    return code == 0x01 || (code >= 0xD0 && code <= 0xD9);
}

// The markers before which the profile goes: SOF0, DHT, SOS, DQT, DRI.
bool is_table_or_frame_marker(uint8_t code)
{
    return code == 0xC0 || code == 0xC4 || code == 0xDA || code == 0xDB || code == 0xDD;
}

}  // namespace

int write_bytes_to_file(const std::wstring& path, const uint8_t* data, size_t size)
{
    if (data == nullptr && size != 0)
        return 0;
    const std::string name = platform::to_utf8(path);
    FilePointer file(std::fopen(name.c_str(), "wb"));
    if (!file)
        return 0;
    const bool ok = put(file.get(), data, size);
    return close_file(std::move(file), name, ok);
}

int write_jpeg_with_icc(const std::wstring& path, const uint8_t* data, size_t size,
                        const uint8_t* icc, uint32_t icc_length)
{
    if (data == nullptr || icc_length > kIccMaxLength)
        return 0;
    const std::string name = platform::to_utf8(path);
    FilePointer file(std::fopen(name.c_str(), "wb"));
    if (!file)
        return 0;

    size_t position = 0;
    while (position < size) {
        // Bytes outside a marker segment are not part of the header: they are dropped.
        if (data[position] != 0xFF) {
            ++position;
            continue;
        }
        if (size - position < 2)
            break;
        const uint8_t code = data[position + 1];
        if (code == 0xFF) {
            ++position;
            continue;
        }
        if (code == 0x00) {
            position += 2;
            continue;
        }
        if (is_standalone_marker(code)) {
            if (!put(file.get(), data + position, 2))
                return close_file(std::move(file), name, false);
            position += 2;
            continue;
        }
        if (is_table_or_frame_marker(code)) {
            write_icc_app2_segments(file.get(), icc, icc_length);
            const bool ok = put(file.get(), data + position, size - position);
            return close_file(std::move(file), name, ok);
        }
        if (size - position < 4)
            break;
        const size_t length = static_cast<size_t>(data[position + 2]) << 8 | data[position + 3];
        if (length < 2 || length > size - position - 2)
            break;
        if (!put(file.get(), data + position, 2 + length))
            return close_file(std::move(file), name, false);
        position += 2 + length;
    }
    // No table, frame or scan marker: not a stream that can be written.
    return close_file(std::move(file), name, false);
}
