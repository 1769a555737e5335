/*
 * Decodes a JPEG with libjpeg into a bottom-up DecodedImage: 8-bit gray with an identity palette,
 * or 24-bit blue-green-red made from the library's RGB or from raw CMYK. Library errors leave by
 * longjmp. The state shared by start_run (header, colour space, size check, start of
 * decompression) and read_rows (scanlines) therefore lives in the plain JpegRun, and each phase
 * sets its own jump target. decode_jpeg runs them in order and takes resolution from JFIF or else
 * EXIF, and orientation from EXIF. destroy_run releases the library state and the profile on each
 * path after the run is zeroed.
 */
#include "images/jpeg_decoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "images/decode_status.h"
#include "images/exif_resolution.h"
#include "images/jpeg_stream_check.h"

namespace {

// pub comes first, so the library's error pointer can be cast back to the whole struct to reach
// the jump buffer.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Everything the two library phases share; plain data only, because a longjmp skips
// destructors.
struct JpegRun
{
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    // Set once the decompressor exists, so destroy_run only destroys what was made.
    bool created;
    bool rows_started;
    // Scanlines converted so far, counted from the top.
    uint32_t rows_done;
    bool cmyk;
    // CMYK from a stream with an Adobe marker, whose values are stored inverted.
    bool inverted_cmyk;
    JOCTET* icc; // malloc'd by the library
    unsigned int icc_length;
};

// The library expects error_exit not to return; jumping to the running phase's jmp_buf does that.
[[noreturn]] void on_error_exit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

void on_emit_message(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings; trace messages (level 0 and up) are dropped.
    if (level >= 0)
        return;
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    cinfo->err->num_warnings++;
    // A warning whose text starts with "Corrupt " marks the decode as damaged (status 2), and
    // decoding goes on.
    if (strncasecmp(text, "Corrupt ", 8) == 0)
        decode_status_set(2);
}

// Keeps the library from printing its messages.
void on_output_message(j_common_ptr) {}

// Header, colour space, size check and start of decompression. False on any failure.
bool start_run(JpegRun* run, const uint8_t* data, size_t size)
{
    jpeg_decompress_struct* cinfo = &run->cinfo;
    cinfo->err = jpeg_std_error(&run->errors.pub);
    run->errors.pub.error_exit = on_error_exit;
    run->errors.pub.emit_message = on_emit_message;
    run->errors.pub.output_message = on_output_message;
    // A library error anywhere in this function lands here with status 5; created then tells
    // destroy_run whether there is anything to release.
    if (setjmp(run->errors.jump)) {
        decode_status_set(5);
        return false;
    }
    jpeg_create_decompress(cinfo);
    run->created = true;
    // The library's working memory is capped at the same byte limit as decoded images.
    cinfo->mem->max_memory_to_use = static_cast<long>(decode_byte_limit());
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    // APP1 (EXIF) and APP2 (ICC) markers are kept whole, up to the largest marker length, for the
    // orientation, resolution and profile read later.
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    run->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // A CMYK profile does not describe the RGB pixels the decoder makes of it.
    if (!run->cmyk && !jpeg_read_icc_profile(cinfo, &run->icc, &run->icc_length)) {
        run->icc = nullptr;
        run->icc_length = 0;
    }
    run->inverted_cmyk = run->cmyk && cinfo->saw_Adobe_marker;
    // CMYK is asked for raw so that convert_row does the mixing; one component is gray; everything
    // else the library converts to RGB.
    if (run->cmyk)
        cinfo->out_color_space = JCS_CMYK;
    else if (cinfo->num_components == 1)
        cinfo->out_color_space = JCS_GRAYSCALE;
    else
        cinfo->out_color_space = JCS_RGB;
    const int bits = cinfo->out_color_space == JCS_GRAYSCALE ? 8 : 24;
    // The size check uses the decoded depth, and CMYK counts as 24 because it ends as three bytes
    // per pixel.
    if (!image_size_allowed(cinfo->image_width, cinfo->image_height, bits))
        return false;
    jpeg_start_decompress(cinfo);
    const int expected = cinfo->out_color_space == JCS_GRAYSCALE ? 1 : run->cmyk ? 4 : 3;
    // Output with other components or a scaled size is refused, since the row buffers are sized
    // from these values.
    return cinfo->output_components == expected && cinfo->output_width == cinfo->image_width &&
           cinfo->output_height == cinfo->image_height;
}

uint8_t scale_ink(unsigned ink, unsigned black)
{
    // Both arguments are amounts of light (255 = no ink), and the channel is their product over
    // 255, rounded: 255 and 128 give (32640 + 127) / 255 = 128.
    return static_cast<uint8_t>((ink * black + 127) / 255);
}

// One scanline in the library's order to a decoded row (blue, green, red for colour).
void convert_row(const JpegRun* run, const uint8_t* source, uint8_t* target, uint32_t width)
{
    if (run->cinfo.out_color_space == JCS_GRAYSCALE) {
        std::memcpy(target, source, width);
        return;
    }
    if (!run->cmyk) {
        for (uint32_t x = 0; x < width; ++x, source += 3, target += 3) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
        }
        return;
    }
    // Adobe writers store CMYK inverted (255 = no ink); others store plain ink values.
    for (uint32_t x = 0; x < width; ++x, source += 4, target += 3) {
        unsigned c = source[0], m = source[1], y = source[2], k = source[3];
        // Plain ink values are flipped to the inverted form first, so both kinds meet the same
        // formula: cyan 0 and black 0 give red 255.
        if (!run->inverted_cmyk) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Yellow takes away blue and cyan takes away red, so y fills the first (blue) byte and c
        // the third (red).
        target[0] = scale_ink(y, k);
        target[1] = scale_ink(m, k);
        target[2] = scale_ink(c, k);
    }
}

// Reads every scanline into the rows of `pixels` (bottom row first). False on a fatal
// error, with `rows_done` telling how far it came.
bool read_rows(JpegRun* run, uint8_t* scanline, uint8_t* pixels, size_t row_bytes)
{
    // start_run's jump target ended with its frame, so this phase sets its own; a jump here keeps
    // the rows already converted.
    if (setjmp(run->errors.jump)) {
        decode_status_set(5);
        return false;
    }
    jpeg_decompress_struct* cinfo = &run->cinfo;
    const uint32_t height = cinfo->output_height;
    while (cinfo->output_scanline < height) {
        JSAMPROW rows[1] = {scanline};
        // One scanline at a time through the single buffer; a short read ends the loop and the
        // remaining rows stay white.
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1)
            break;
        const uint32_t top_index = run->rows_done++;
        // Top scanline 0 goes to stored row height − 1, so the pixels are bottom-up like the rest
        // of DecodedImage.
        convert_row(run, scanline, pixels + row_bytes * (height - 1 - top_index),
                    cinfo->output_width);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

void destroy_run(JpegRun* run)
{
    // Can run more than once: created and icc are cleared, so a second call does nothing further.
    if (run->created)
        jpeg_destroy_decompress(&run->cinfo);
    run->created = false;
    std::free(run->icc);
    run->icc = nullptr;
    run->icc_length = 0;
}

int density_to_dpi(unsigned unit, unsigned density)
{
    // Density 0 means not stated, and 96 is taken then.
    if (density == 0)
        return 96;
    if (unit == 2)
        return static_cast<int>(density * 2.54 + 0.5);
    return static_cast<int>(density);
}

int exif_orientation(const jpeg_decompress_struct& cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            if (const int orientation = read_exif_orientation(m->data, m->data_length))
                return orientation;
    // The first APP1 marker giving a non-zero orientation wins; with none, 1 (top-left) is used.
    return 1;
}

// A resolution stated only in the EXIF data, in whole dots per inch.
void take_exif_resolution(const jpeg_decompress_struct& cinfo, DecodedImage& image)
{
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        ExifResolution exif;
        if (m->marker != JPEG_APP0 + 1 || !read_exif_resolution(m->data, m->data_length, exif))
            continue;
        // The first readable EXIF resolution decides: if it is out of range, the defaults stay and
        // no later marker is tried.
        if (exif.x >= 1 && exif.y >= 1 && exif.x <= 65535 && exif.y <= 65535) {
            image.xres = static_cast<int>(exif.x + 0.5);
            image.yres = static_cast<int>(exif.y + 0.5);
        }
        return;
    }
}

} // namespace

bool decode_jpeg(const uint8_t* data, size_t size, DecodedImage& image)
{
    // Cleared first, so a failure returns an empty image.
    image = DecodedImage{};
    if (!data || size < 2)
        return false;
    // Each scan is a pass over the whole picture: thousands of them take minutes.
    if (count_jpeg_scans(data, size) > kMaxJpegScans) {
        decode_status_set(5);
        return false;
    }
    JpegRun run;
    // Zeroed so that created, the flags and the profile pointer start empty for destroy_run.
    std::memset(&run, 0, sizeof(run));
    if (!start_run(&run, data, size)) {
        destroy_run(&run);
        return false;
    }
    const jpeg_decompress_struct& cinfo = run.cinfo;
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    const bool gray = cinfo.out_color_space == JCS_GRAYSCALE;
    image.bits_per_pixel = gray ? 8 : 24;
    // JFIF unit 1 is dots per inch and 2 dots per centimetre; unit 0, which gives only the aspect
    // ratio, falls to EXIF.
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
        image.xres = density_to_dpi(cinfo.density_unit, cinfo.X_density);
        image.yres = density_to_dpi(cinfo.density_unit, cinfo.Y_density);
    } else {
        take_exif_resolution(cinfo, image);
    }
    image.orientation = exif_orientation(cinfo);
    std::vector<uint8_t> scanline;
    // No alpha is allocated: JPEG carries none.
    if (!allocate_image(image, false)) {
        destroy_run(&run);
        image = DecodedImage{};
        return false;
    }
    try {
        scanline.resize(size_t{cinfo.output_width} * static_cast<size_t>(cinfo.output_components));
    } catch (const std::bad_alloc&) {
        destroy_run(&run);
        image = DecodedImage{};
        return false;
    }
    if (run.icc != nullptr && run.icc_length > 0) {
        try {
            image.icc.assign(run.icc, run.icc + run.icc_length);
        } catch (const std::bad_alloc&) {
            destroy_run(&run);
            image = DecodedImage{};
            return false;
        }
    }
    if (gray) {
        // An identity gray ramp, so choose_photometric finds it and the page is written
        // BlackIsZero with no colour map.
        for (size_t i = 0; i < 256; ++i)
            image.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                static_cast<uint8_t>(i)};
    }
    // Rows the decoder never reaches stay white.
    std::memset(image.pixels.data(), 255, image.pixels.size());
    // Its result is not looked at: a fatal error part way still leaves a picture, with status 5
    // set.
    read_rows(&run, scanline.data(), image.pixels.data(), image.row_bytes());
    destroy_run(&run);
    image.frame_count = 1;
    return true;
}
