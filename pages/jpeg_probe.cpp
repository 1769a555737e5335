#include "pages/jpeg_probe.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "images/exif_resolution.h"
#include "images/jpeg_stream_check.h"
#include "pages/jpeg_icc.h"

// libjpeg is C built without exception support, so its error exit returns to the probe by
// longjmp. Nothing with a destructor lives in the frame that calls setjmp or in any frame
// that the jump passes over.

namespace {

constexpr size_t kChunkSize = 4096;
constexpr size_t kMinimumStreamSize = 10;
// A progressive stream makes the decoder hold every coefficient at start; beyond this the
// probe fails cleanly instead of allocating without bound.
constexpr long kDecoderMemoryLimit = 64L * 1024 * 1024;

struct ProbeErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

struct MemorySource
{
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    size_t position;
    JOCTET fake_eoi[2];
};

[[noreturn]] void probe_error_exit(j_common_ptr decoder)
{
    std::longjmp(reinterpret_cast<ProbeErrorManager*>(decoder->err)->jump, 1);
}

void probe_output_message(j_common_ptr decoder)
{
    char text[JMSG_LENGTH_MAX];
    (*decoder->err->format_message)(decoder, text);
}

void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr decoder)
{
    auto* source = reinterpret_cast<MemorySource*>(decoder->src);
    if (source->position >= source->size) {
        if (source->position == 0)
            ERREXIT(decoder, JERR_INPUT_EMPTY);
        // Let the decoder finish what it has, as if the stream ended properly.
        WARNMS(decoder, JWRN_JPEG_EOF);
        source->fake_eoi[0] = 0xFF;
        source->fake_eoi[1] = JPEG_EOI;
        source->pub.next_input_byte = source->fake_eoi;
        source->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    const size_t chunk = std::min(kChunkSize, source->size - source->position);
    source->pub.next_input_byte = source->data + source->position;
    source->pub.bytes_in_buffer = chunk;
    source->position += chunk;
    return TRUE;
}

void source_skip(j_decompress_ptr decoder, long count)
{
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<MemorySource*>(decoder->src);
    size_t remaining = static_cast<size_t>(count);
    while (remaining > source->pub.bytes_in_buffer) {
        remaining -= source->pub.bytes_in_buffer;
        const bool at_end = source->position >= source->size;
        source_fill(decoder);
        // Skipping past the end leaves the fake EOI for the decoder to find.
        if (at_end)
            return;
    }
    source->pub.next_input_byte += remaining;
    source->pub.bytes_in_buffer -= remaining;
}

int kind_of(const jpeg_decompress_struct& decoder)
{
    if (decoder.num_components == 4 && decoder.out_color_space == JCS_CMYK)
        return JpegCmyk;
    if (decoder.out_color_space == JCS_GRAYSCALE)
        return JpegGray;
    return JpegColour;
}

void take_density(const jpeg_decompress_struct& decoder, JpegStreamInfo& info)
{
    if (decoder.density_unit == 1) {
        info.xres = decoder.X_density;
        info.yres = decoder.Y_density;
    } else if (decoder.density_unit == 2) {
        info.xres = static_cast<float>(decoder.X_density * 2.54);
        info.yres = static_cast<float>(decoder.Y_density * 2.54);
    } else if (info.xres == 0 && info.yres == 0) {
        // Neither the JFIF header nor the caller gives one: cameras and scanners often state
        // it only in their EXIF data.
        for (jpeg_saved_marker_ptr m = decoder.marker_list; m != nullptr; m = m->next) {
            ExifResolution exif;
            if (m->marker == JPEG_APP0 + 1 && read_exif_resolution(m->data, m->data_length, exif)) {
                info.xres = static_cast<float>(exif.x);
                info.yres = static_cast<float>(exif.y);
                break;
            }
        }
    }
}

// Holds the setjmp; every object it touches after the jump point lives in the caller.
int run_probe(jpeg_decompress_struct* decoder, ProbeErrorManager* errors, MemorySource* source,
              JpegStreamInfo* info)
{
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(decoder);
        return 0;
    }
    jpeg_create_decompress(decoder);
    decoder->mem->max_memory_to_use = kDecoderMemoryLimit;
    decoder->src = &source->pub;
    jpeg_save_markers(decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(decoder, JPEG_APP0 + 2, 0xFFFF);

    jpeg_read_header(decoder, TRUE);
    info->width = decoder->image_width;
    info->height = decoder->image_height;
    info->components = decoder->num_components;
    info->colour_space = decoder->jpeg_color_space;
    for (int c = 0; c < decoder->num_components && c < 4; ++c) {
        info->h_sampling[c] = decoder->comp_info[c].h_samp_factor;
        info->v_sampling[c] = decoder->comp_info[c].v_samp_factor;
    }
    info->progressive = decoder->progressive_mode || decoder->arith_code;
    read_icc_from_jpeg(decoder, info->icc);
    // Kind and density come from the header alone, so that a stream the decoder cannot
    // start still reports them.
    info->kind = kind_of(*decoder);
    take_density(*decoder, *info);
    for (jpeg_saved_marker_ptr m = decoder->marker_list; m != nullptr && info->orientation == 0;
         m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            info->orientation = read_exif_orientation(m->data, m->data_length);

    // Starting a progressive stream reads every one of its scans: past the bound that takes
    // minutes, so such a stream is refused with its header told.
    if (info->progressive && count_jpeg_scans(source->data, source->size) > kMaxJpegScans) {
        jpeg_destroy_decompress(decoder);
        return 0;
    }
    jpeg_start_decompress(decoder);
    info->kind = kind_of(*decoder);
    // No scan line is wanted: abort rather than finish, which would insist on all of them.
    jpeg_abort_decompress(decoder);
    jpeg_destroy_decompress(decoder);
    return 1;
}

} // namespace

int probe_jpeg_stream(const uint8_t* data, size_t size, JpegStreamInfo& info)
{
    if (data == nullptr || size < kMinimumStreamSize)
        return 0;

    jpeg_decompress_struct decoder{};
    ProbeErrorManager errors{};
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = probe_error_exit;
    errors.pub.output_message = probe_output_message;
    decoder.err = &errors.pub;

    MemorySource source{};
    source.pub.init_source = source_init;
    source.pub.fill_input_buffer = source_fill;
    source.pub.skip_input_data = source_skip;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = source_term;
    source.data = data;
    source.size = size;

    return run_probe(&decoder, &errors, &source, &info);
}

int probe_jpeg_stream(const uint8_t* data, size_t size, int* kind, uint32_t* width,
                      uint32_t* height, float* xres, float* yres, std::vector<uint8_t>& icc)
{
    JpegStreamInfo info;
    info.xres = xres ? *xres : 0.0f;
    info.yres = yres ? *yres : 0.0f;
    const int result = probe_jpeg_stream(data, size, info);
    if (kind)
        *kind = info.kind;
    if (width)
        *width = info.width;
    if (height)
        *height = info.height;
    if (xres)
        *xres = info.xres;
    if (yres)
        *yres = info.yres;
    icc = std::move(info.icc);
    return result;
}
