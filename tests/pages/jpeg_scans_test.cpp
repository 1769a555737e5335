// JPEG streams checked without decoding pixels: the scan count that bounds the work on a
// progressive stream, and the entropy check that finds damage inside a scan.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/jpeg_decoder.h"
#include "images/jpeg_stream_check.h"
#include "pages/jpeg_probe.h"
#include "pages/jpeg_rewrap.h"
#include "support/jpeg_encoder.h"
#include "support/scratch_files.h"

using namespace fixtures;

namespace {

using Bytes = std::vector<uint8_t>;

// Pixels of gray or colour noise, so that every block carries data.
Bytes noisy_pixels(uint32_t width, uint32_t height, int components)
{
    // The product is taken in size_t, so width × height × components cannot wrap in 32 bits.
    Bytes pixels(size_t{width} * height * static_cast<size_t>(components));
    // A fixed seed makes each call with the same size return the same bytes, so the encoded
    // streams are identical from run to run.
    uint32_t state = 12345;
    for (uint8_t& pixel : pixels) {
        state = state * 1103515245u + 12345u;
        // Only the top byte of the 32-bit state is kept; the state wraps modulo 2^32 through
        // unsigned arithmetic.
        pixel = static_cast<uint8_t>(state >> 24);
    }
    return pixels;
}

// Keeps the compressor, its error manager and the jump target together. cinfo must stay the first
// member, because jump_out casts the j_common_ptr it receives back to a ScriptEncoder.
struct ScriptEncoder
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};

// Installed as error_exit, which libjpeg expects never to return. It jumps back to the setjmp in
// progressive_with_refinements, which skips to the cleanup and returns an empty stream.
[[noreturn]] void jump_out(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ScriptEncoder*>(cinfo)->jump, 1);
}

// A progressive gray stream whose every band is sent in successive approximation: one
// first scan and `refinements` refining scans for the DC band and for each of the 63 AC
// bands, 64 x (refinements + 1) scans in all.
Bytes progressive_with_refinements(uint32_t width, uint32_t height, int refinements)
{
    std::vector<jpeg_scan_info> script;
    // Each band is one coefficient (Ss = Se), band 0 being DC, and every scan carries the single
    // gray component.
    for (int band = 0; band < 64; ++band) {
        for (int pass = 0; pass <= refinements; ++pass) {
            jpeg_scan_info scan{};
            scan.comps_in_scan = 1;
            scan.component_index[0] = 0;
            scan.Ss = band;
            scan.Se = band;
            // Successive approximation: the first pass sends the band with Al = refinements low
            // bits dropped, and each refining pass sets Ah to the previous Al and lowers Al by
            // one. With refinements 5 the (Ah, Al) pairs are (0,5), (5,4), (4,3), (3,2), (2,1),
            // (1,0); with refinements 0 each band gets one pass, (0,0).
            scan.Ah = pass == 0 ? 0 : refinements - pass + 1;
            scan.Al = refinements - pass;
            script.push_back(scan);
        }
    }
    const Bytes pixels = noisy_pixels(width, height, 1);
    // calloc returns zeroed memory, so cinfo and errors start cleared before jpeg_std_error and
    // jpeg_create_compress fill them in.
    auto* encoder = static_cast<ScriptEncoder*>(std::calloc(1, sizeof(ScriptEncoder)));
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    Bytes stream;
    // The error hook is in place before jpeg_create_compress, so a failure during creation already
    // jumps out instead of ending the process.
    encoder->cinfo.err = jpeg_std_error(&encoder->errors);
    encoder->errors.error_exit = jump_out;
    // setjmp returns 0 on the direct call. After jump_out it returns 1, the encoding block is
    // skipped and stream stays empty.
    if (!setjmp(encoder->jump)) {
        jpeg_create_compress(&encoder->cinfo);
        jpeg_mem_dest(&encoder->cinfo, &out, &out_size);
        encoder->cinfo.image_width = width;
        encoder->cinfo.image_height = height;
        encoder->cinfo.input_components = 1;
        encoder->cinfo.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&encoder->cinfo);
        // The script is set after jpeg_set_defaults, which clears scan_info and num_scans; set any
        // earlier, it would be lost and the default scans used.
        encoder->cinfo.scan_info = script.data();
        encoder->cinfo.num_scans = static_cast<int>(script.size());
        jpeg_start_compress(&encoder->cinfo, TRUE);
        while (encoder->cinfo.next_scanline < height) {
            // With one gray sample per pixel, row y starts at y × width. The const_cast only
            // satisfies libjpeg's non-const JSAMPROW.
            JSAMPROW row =
                const_cast<uint8_t*>(pixels.data()) + size_t{encoder->cinfo.next_scanline} * width;
            jpeg_write_scanlines(&encoder->cinfo, &row, 1);
        }
        jpeg_finish_compress(&encoder->cinfo);
        // The bytes are copied out before out is freed below.
        stream.assign(out, out + out_size);
    }
    // Runs on both the normal and the error path. If the failure came before jpeg_mem_dest, out is
    // still null, and freeing null does nothing.
    jpeg_destroy_compress(&encoder->cinfo);
    std::free(out);
    std::free(encoder);
    return stream;
}

Bytes baseline(uint32_t width, uint32_t height, int components)
{
    fixtures::JpegSpec spec;
    spec.width = width;
    spec.height = height;
    // One component gives a gray stream; any other count gives YCbCr.
    spec.colour = components == 1 ? fixtures::JpegCoding::Gray : fixtures::JpegCoding::YCbCr;
    spec.quality = 95;
    spec.samples = noisy_pixels(width, height, components);
    return fixtures::make_jpeg(spec);
}

// Offset of the first byte after the first scan header.
size_t scan_data_start(const Bytes& stream)
{
    // Walks the segments from just after SOI: each is FF, a marker byte and a big-endian length
    // that counts itself but not the two marker bytes. With SOS at i and length 12, the result is
    // i + 14. The walk assumes segments follow back to back with no fill bytes, and it returns 0
    // when no SOS marker is reached.
    for (size_t i = 2; i + 4 < stream.size();) {
        const size_t length = size_t{stream[i + 2]} << 8 | stream[i + 3];
        if (stream[i + 1] == 0xDA)
            return i + 2 + length;
        i += 2 + length;
    }
    return 0;
}

// The first page's strip and whether its frame is progressive (SOF2), after the stream went
// through the file rewrap.
struct WrappedPage
{
    // Return value of jpeg_file_to_tiff_page.
    int result = 0;
    Bytes strip;
    // Taken from the first SOF0 or SOF2 marker found in the strip; it stays false when neither is
    // found.
    bool progressive = false;
};

WrappedPage wrap_file(const Bytes& stream)
{
    fixtures::ScratchFolder folder;
    const std::string path = folder.file("page.tif");
    WrappedPage page;
    // The handle is closed before the file is reopened, so the page is on disk when it is read
    // back.
    TIFF* output = TIFFOpen(path.c_str(), "w");
    page.result = jpeg_file_to_tiff_page(output, stream.data(), stream.size());
    TIFFClose(output);
    TIFF* input = TIFFOpen(path.c_str(), "r");
    // If the reopen fails, the page keeps its result with an empty strip and progressive false.
    if (input == nullptr)
        return page;
    // Only strip 0 is read back, as raw JPEG bytes with no decoding.
    const tmsize_t size = TIFFRawStripSize(input, 0);
    if (size > 0) {
        page.strip.resize(static_cast<size_t>(size));
        TIFFReadRawStrip(input, 0, page.strip.data(), size);
    }
    TIFFClose(input);
    // Byte scan for FF C0 or FF C2 that stops at the first hit.
    for (size_t i = 0; i + 1 < page.strip.size(); ++i)
        if (page.strip[i] == 0xFF && (page.strip[i + 1] == 0xC0 || page.strip[i + 1] == 0xC2)) {
            page.progressive = page.strip[i + 1] == 0xC2;
            break;
        }
    return page;
}

} // namespace

TEST(JpegScans, CountedWithoutDecoding)
{
    // plain has one scan; sixty_four one per band, 64 in all; many six per band, 64 × 6 = 384.
    const Bytes plain = baseline(40, 24, 3);
    const Bytes sixty_four = progressive_with_refinements(32, 16, 0);
    const Bytes many = progressive_with_refinements(32, 16, 5);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(many.empty());
    // Counting ends once stop_after is passed. "stops once past the bound" expects 101 for a limit
    // of 100, so any result above stop_after means the stream has more scans than allowed. The
    // first two cases require kMaxJpegScans to be at least 64.
    const struct
    {
        const char* name;
        Bytes stream;
        size_t stop_after;
        size_t scans;
    } cases[] = {
        {"baseline", plain, kMaxJpegScans, 1},
        {"one scan per band", sixty_four, kMaxJpegScans, 64},
        {"six per band", many, 1000, 384},
        {"stops once past the bound", many, 100, 101},
        {"not a JPEG stream", Bytes(64, 0xFF), 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count_jpeg_scans(c.stream.data(), c.stream.size(), c.stop_after), c.scans);
    }
    // A cut stream counts the scans before the cut.
    const size_t half = count_jpeg_scans(many.data(), many.size() / 2, 1000);
    // A cut after half the bytes still counts more than one scan but fewer than all 384.
    EXPECT_GT(half, 1u);
    EXPECT_LT(half, 384u);
}

TEST(JpegScans, StreamsPastTheBoundAreKeptNotReadScanByScan)
{
    const Bytes sixty_four = progressive_with_refinements(32, 16, 0);
    const Bytes many = progressive_with_refinements(32, 16, 5);
    // Ensures many is past the bound, so the checks below take the past-bound path. Together with
    // the cases above, this puts kMaxJpegScans between 64 and 383.
    ASSERT_GT(count_jpeg_scans(many.data(), many.size(), 1000), kMaxJpegScans);

    // Within the bound the page is rewritten as a sequential stream; past it the stream is
    // wrapped as it is.
    const WrappedPage rewritten = wrap_file(sixty_four);
    // Result 1 means the page was written. The rewritten frame is SOF0, so progressive is false.
    EXPECT_EQ(rewritten.result, 1);
    EXPECT_FALSE(rewritten.progressive);
    const WrappedPage kept = wrap_file(many);
    EXPECT_EQ(kept.result, 1);
    EXPECT_TRUE(kept.progressive);
    // Past the bound, the strip is the input byte for byte.
    EXPECT_EQ(kept.strip, many);

    // The header is still told, the scans are not read.
    JpegStreamInfo info;
    EXPECT_EQ(probe_jpeg_stream(many.data(), many.size(), info), 0);
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.kind, JpegGray);

    // Decoding refuses the stream and reports it damaged.
    decode_status_reset();
    DecodedImage image;
    EXPECT_FALSE(decode_jpeg(many.data(), many.size(), image));
    EXPECT_EQ(decode_status_get(), 5);
    // The status is reset again, so the 0 below comes from this decode alone.
    decode_status_reset();
    EXPECT_TRUE(decode_jpeg(sixty_four.data(), sixty_four.size(), image));
    EXPECT_EQ(decode_status_get(), 0);
}

TEST(JpegEntropyCheck, FindsDamageInsideTheScans)
{
    const Bytes colour = baseline(256, 192, 3);
    const Bytes progressive = progressive_with_refinements(64, 48, 1);
    // Offset where the baseline's entropy-coded data begin.
    const size_t scan = scan_data_start(colour);
    // Requires at least 6000 bytes of scan data, so the zeroed run (scan + 2000 to scan + 4000)
    // and the cut at scan + 3000 both fall inside the scan.
    ASSERT_GT(colour.size(), scan + 6000);
    Bytes zeroed = colour;
    std::fill_n(zeroed.begin() + static_cast<long>(scan + 2000), 2000, 0);
    Bytes flipped_progressive = progressive;
    // With one refinement the stream holds 64 × 2 = 128 scans; the damage begins three quarters of
    // the way through its bytes.
    const size_t late_scan = progressive.size() * 3 / 4;
    // 0xFF bytes keep their value, so every marker prefix stays in place; each of the other 40
    // bytes is XORed with 0x5A.
    for (size_t i = late_scan; i < late_scan + 40; ++i)
        flipped_progressive[i] = flipped_progressive[i] == 0xFF
                                     ? 0xFF
                                     : static_cast<uint8_t>(flipped_progressive[i] ^ 0x5A);
    // Besides damaged data, a cut stream, a missing EOI, a stream with no scan and one past the
    // scan bound all count as not intact.
    const struct
    {
        const char* name;
        Bytes stream;
        bool intact;
    } cases[] = {
        {"whole baseline", colour, true},
        {"whole progressive", progressive, true},
        {"whole, gray", baseline(33, 17, 1), true},
        {"2000 bytes zeroed mid-scan", zeroed, false},
        {"cut inside the scan",
         Bytes(colour.begin(), colour.begin() + static_cast<long>(scan + 3000)), false},
        {"cut before the end marker", Bytes(colour.begin(), colour.end() - 2), false},
        {"a late progressive scan damaged", flipped_progressive, false},
        {"more scans than the bound", progressive_with_refinements(32, 16, 5), false},
        {"no scan", Bytes(colour.begin(), colour.begin() + static_cast<long>(scan - 20)), false},
        {"not a JPEG stream", Bytes(100, 0x42), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpeg_entropy_intact(c.stream.data(), c.stream.size()), c.intact);
    }
}
