/*
 * Inspects a JPEG without producing pixels. count_jpeg_scans walks the marker segments by hand and
 * counts start-of-scan headers. jpeg_entropy_intact first uses that count as a cheap limit, then
 * has libjpeg decode every scan into coefficients while counting the warnings that mean damaged
 * data. The library's state lives in a calloc'd plain Check, so a longjmp out of read_every_scan
 * leaves nothing to unwind.
 */
#include "images/jpeg_stream_check.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "images/decoded_image.h"

namespace {

// Plain data only: the library leaves its errors by longjmp.
struct CheckErrors
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int damage; // warnings that say the data are damaged
};

[[noreturn]] void on_check_error(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<CheckErrors*>(cinfo->err)->jump, 1);
}

void on_check_message(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* errors = reinterpret_cast<CheckErrors*>(cinfo->err);
    // Only these message codes count as damage.
    switch (cinfo->err->msg_code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        ++errors->damage;
        break;
    default:
        // An unknown JFIF revision or Adobe transform says nothing about the scans.
        break;
    }
}

void drop_output(j_common_ptr) {}

struct Check
{
    jpeg_decompress_struct cinfo;
    CheckErrors errors;
    bool created;
};

bool read_every_scan(Check* check, const uint8_t* data, size_t size)
{
    // Any library error jumps here, and the stream counts as not intact.
    if (setjmp(check->errors.jump))
        return false;
    jpeg_create_decompress(&check->cinfo);
    check->created = true;
    check->cinfo.mem->max_memory_to_use = static_cast<long>(decode_byte_limit());
    jpeg_mem_src(&check->cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&check->cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    // Decodes every scan's entropy data into coefficient arrays, without the inverse DCT.
    if (jpeg_read_coefficients(&check->cinfo) == nullptr)
        return false;
    jpeg_finish_decompress(&check->cinfo);
    return true;
}

} // namespace

size_t count_jpeg_scans(const uint8_t* data, size_t size, size_t stop_after)
{
    // A stream must open with the start-of-image marker FF D8.
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    size_t scans = 0;
    size_t i = 2;
    while (i + 1 < size) {
        if (data[i] != 0xFF) {
            // Entropy-coded data: on to the next 0xFF.
            const void* next = std::memchr(data + i, 0xFF, size - i);
            if (next == nullptr)
                break;
            i = static_cast<size_t>(static_cast<const uint8_t*>(next) - data);
            continue;
        }
        const uint8_t code = data[i + 1];
        // FF FF is fill: the next FF is taken as the start of the marker.
        if (code == 0xFF) {
            ++i;
            continue;
        }
        // Stuffed FF 00, TEM and the restart markers D0 to D7 have no length and are stepped over.
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            i += 2;
            continue;
        }
        if (code == 0xD9 || size - i < 4)
            break;
        // The big-endian length counts itself but not the marker: FF DA 00 0C moves i on by 14.
        const size_t length = static_cast<size_t>(data[i + 2]) << 8 | data[i + 3];
        if (length < 2)
            break;
        // Past the limit the result is stop_after + 1, enough for a caller to see the limit
        // passed.
        if (code == 0xDA && ++scans > stop_after)
            break;
        // A length running past the end of the data ends the loop at the while test.
        i += 2 + length;
    }
    return scans;
}

bool jpeg_entropy_intact(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 4)
        return false;
    if (count_jpeg_scans(data, size) > kMaxJpegScans)
        return false;
    // Zeroed, so created starts false and damage starts at 0.
    auto* check = static_cast<Check*>(std::calloc(1, sizeof(Check)));
    if (check == nullptr)
        return false;
    check->cinfo.err = jpeg_std_error(&check->errors.pub);
    check->errors.pub.error_exit = on_check_error;
    check->errors.pub.emit_message = on_check_message;
    check->errors.pub.output_message = drop_output;
    const bool read = read_every_scan(check, data, size);
    // A stream cut short ends with the library's warning about a premature end.
    const bool intact = read && check->errors.damage == 0;
    if (check->created)
        jpeg_destroy_decompress(&check->cinfo);
    std::free(check);
    return intact;
}
