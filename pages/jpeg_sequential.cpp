#include "pages/jpeg_sequential.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "images/decoded_image.h"

// libjpeg returns from its errors by longjmp: the frame holding the setjmp and everything it
// passes over hold plain data only.

namespace {

struct JumpErrors
{
    jpeg_error_mgr pub;
    std::jmp_buf* jump;
};

[[noreturn]] void jump_on_error(j_common_ptr codec)
{
    std::longjmp(*reinterpret_cast<JumpErrors*>(codec->err)->jump, 1);
}

void drop_message(j_common_ptr) {}

void set_up_errors(JumpErrors& errors, std::jmp_buf* jump)
{
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jump_on_error;
    errors.pub.output_message = drop_message;
    errors.jump = jump;
}

// A JFIF APP0 or Adobe APP14 that the writer makes itself from the copied parameters.
bool written_by_encoder(const jpeg_saved_marker_ptr marker, const jpeg_compress_struct& writer)
{
    if (writer.write_JFIF_header && marker->marker == JPEG_APP0 && marker->data_length >= 5 &&
        std::memcmp(marker->data, "JFIF", 5) == 0)
        return true;
    return writer.write_Adobe_marker && marker->marker == JPEG_APP0 + 14 &&
           marker->data_length >= 5 && std::memcmp(marker->data, "Adobe", 5) == 0;
}

// The writer's output, in a buffer this code owns at every moment: libjpeg's own memory
// destination frees a buffer it has outgrown and tells the new one only at the end, so that
// after an error half way the caller would hold (and free again) a freed buffer.
struct GrowingDestination
{
    jpeg_destination_mgr pub;
    unsigned char* buffer;
    size_t capacity;
    size_t size;
};

[[noreturn]] void out_of_memory(j_compress_ptr writer)
{
    writer->err->msg_code = JERR_OUT_OF_MEMORY;
    writer->err->error_exit(reinterpret_cast<j_common_ptr>(writer));
    std::abort(); // error_exit does not return
}

void start_output(j_compress_ptr writer)
{
    auto* dest = reinterpret_cast<GrowingDestination*>(writer->dest);
    constexpr size_t first_capacity = 64 * 1024;
    dest->buffer = static_cast<unsigned char*>(std::malloc(first_capacity));
    if (dest->buffer == nullptr)
        out_of_memory(writer);
    dest->capacity = first_capacity;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = first_capacity;
}

boolean grow_output(j_compress_ptr writer)
{
    auto* dest = reinterpret_cast<GrowingDestination*>(writer->dest);
    if (dest->capacity > SIZE_MAX / 2)
        out_of_memory(writer);
    const size_t capacity = dest->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, capacity));
    if (grown == nullptr)
        out_of_memory(writer);
    dest->buffer = grown;
    dest->pub.next_output_byte = grown + dest->capacity;
    dest->pub.free_in_buffer = capacity - dest->capacity;
    dest->capacity = capacity;
    return TRUE;
}

void end_output(j_compress_ptr writer)
{
    auto* dest = reinterpret_cast<GrowingDestination*>(writer->dest);
    dest->size = dest->capacity - dest->pub.free_in_buffer;
}

struct Transcode
{
    jpeg_decompress_struct reader;
    jpeg_compress_struct writer;
    JumpErrors reader_errors;
    JumpErrors writer_errors;
    std::jmp_buf jump;
    bool reader_made;
    bool writer_made;
    GrowingDestination output;
};

bool run(Transcode* t, const uint8_t* data, size_t size)
{
    if (setjmp(t->jump))
        return false;
    jpeg_create_decompress(&t->reader);
    t->reader_made = true;
    // Every coefficient of a progressive picture is held at once: bounded like a decode.
    t->reader.mem->max_memory_to_use = static_cast<long>(decode_byte_limit());
    jpeg_mem_src(&t->reader, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&t->reader, JPEG_COM, 0xFFFF);
    for (int n = 0; n < 16; ++n)
        jpeg_save_markers(&t->reader, JPEG_APP0 + n, 0xFFFF);
    jpeg_read_header(&t->reader, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&t->reader);

    jpeg_create_compress(&t->writer);
    t->writer_made = true;
    t->output.pub.init_destination = start_output;
    t->output.pub.empty_output_buffer = grow_output;
    t->output.pub.term_destination = end_output;
    t->writer.dest = &t->output.pub;
    jpeg_copy_critical_parameters(&t->reader, &t->writer);
    // Baseline order and Huffman coding, whatever the source used.
    t->writer.arith_code = FALSE;
    t->writer.optimize_coding = TRUE;
    t->writer.num_scans = 0;
    t->writer.scan_info = nullptr;
    jpeg_write_coefficients(&t->writer, coefficients);
    for (jpeg_saved_marker_ptr m = t->reader.marker_list; m != nullptr; m = m->next)
        if (!written_by_encoder(m, t->writer))
            jpeg_write_marker(&t->writer, m->marker, m->data, m->data_length);
    jpeg_finish_compress(&t->writer);
    jpeg_finish_decompress(&t->reader);
    return true;
}

// Frame type of the first SOFn marker in the header, or 0.
int frame_marker(const uint8_t* data, size_t size)
{
    size_t i = 2;
    while (i + 4 <= size) {
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t code = data[i + 1];
        if (code == 0xFF) {
            ++i;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            i += 2;
            continue;
        }
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
            return code;
        if (code == 0xDA || code == 0xD9)
            return 0;
        const size_t length = static_cast<size_t>(data[i + 2]) << 8 | data[i + 3];
        if (length < 2)
            return 0;
        i += 2 + length;
    }
    return 0;
}

} // namespace

bool jpeg_needs_sequential(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    const int code = frame_marker(data, size);
    // SOF2 and SOF6 are progressive; SOF9 to SOF15 arithmetic-coded (SOF3/7/11/15 are
    // lossless, which the library cannot turn into DCT data and which stays as it is).
    return code == 0xC2 || code == 0xC6 || code == 0xC9 || code == 0xCA || code == 0xCD ||
           code == 0xCE;
}

bool rewrite_jpeg_sequential(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    out.clear();
    if (data == nullptr || size < 4)
        return false;
    auto* t = static_cast<Transcode*>(std::calloc(1, sizeof(Transcode)));
    if (t == nullptr)
        return false;
    set_up_errors(t->reader_errors, &t->jump);
    set_up_errors(t->writer_errors, &t->jump);
    t->reader.err = &t->reader_errors.pub;
    t->writer.err = &t->writer_errors.pub;
    const bool ok = run(t, data, size);
    if (t->writer_made)
        jpeg_destroy_compress(&t->writer);
    if (t->reader_made)
        jpeg_destroy_decompress(&t->reader);
    bool copied = false;
    if (ok && t->output.buffer != nullptr && t->output.size > 0) {
        try {
            out.assign(t->output.buffer, t->output.buffer + t->output.size);
            copied = true;
        } catch (const std::bad_alloc&) {
            out.clear();
        }
    }
    std::free(t->output.buffer);
    std::free(t);
    return copied;
}
