// APP2 segments: removing them from a stream, and JPEG files written with an ICC profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pages/jpeg_file_writer.h"
#include "pages/jpeg_probe.h"
#include "pages/jpeg_rewrap.h"
#include "support/jpeg_fixtures.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using Bytes = std::vector<uint8_t>;

// Joins byte pieces in order; used to build streams segment by segment.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One segment: FF code, length, payload.
Bytes segment(uint8_t code, const Bytes& payload)
{
    // A segment's length counts its own two length bytes but not the FF code pair: a 3-byte
    // payload gives 5, written high byte first.
    const size_t length = payload.size() + 2;
    return concat(
        {{0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, payload});
}

// Runs strip_app2_segments on a heap copy of exactly the input's size, so that a read past
// its end is caught by the address sanitizer.
int strip(const Bytes& input, Bytes& output)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() + (input.empty() ? 1 : 0)]);
    if (!input.empty())
        std::memcpy(copy.get(), input.data(), input.size());
    size_t size = input.size();
    // size goes in as the input length and comes back as the stripped length. The buffer is
    // changed in place, so only its first size bytes are kept.
    const int result = strip_app2_segments(copy.get(), &size);
    output.assign(copy.get(), copy.get() + size);
    return result;
}

// APP2 segments are expected to go only from the header. Segment lengths are followed, so FF E2
// inside a table stays, and everything from SOS on is kept, even an APP2 inside the scan data. The
// result is 1 once SOS is reached and 0 otherwise. APP2 segments before the point where parsing
// stops are still removed, while a malformed segment and what follows it stay as they were.
TEST(StripApp2Segments, RemovesEveryApp2SegmentBeforeTheScan)
{
    const Bytes soi = {0xFF, 0xD8};
    const Bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0});
    const Bytes app2a = segment(0xE2, {1, 2, 3});
    const Bytes app2b = segment(0xE2, {});
    const Bytes dqt = segment(0xDB, {0xFF, 0xE2, 0x00}); // FF E2 inside a segment is data
    const Bytes sos = segment(0xDA, {1, 2});
    const Bytes scan = concat({{0x11, 0xFF, 0x00, 0x22}, segment(0xE2, {9}), {0xFF, 0xD9}});
    const struct
    {
        const char* name;
        Bytes input;
        int result;
        Bytes expected;
    } cases[] = {
        {"segments before the scan", concat({soi, app0, app2a, dqt, app2b, sos, scan}), 1,
         concat({soi, app0, dqt, sos, scan})},
        {"two in a row", concat({soi, app2a, app2b, app2a, sos, scan}), 1,
         concat({soi, sos, scan})},
        {"fill bytes, stuffing, restart marks, junk",
         concat({{0x00, 0xFF, 0xFF}, soi, {0x37, 0xFF, 0x00, 0xFF, 0xD3, 0xFF, 0x01}, app2a, sos}),
         1, concat({{0x00, 0xFF, 0xFF}, soi, {0x37, 0xFF, 0x00, 0xFF, 0xD3, 0xFF, 0x01}, sos})},
        {"nothing to remove", concat({soi, app0, sos, scan}), 1, concat({soi, app0, sos, scan})},
        {"no scan header", concat({soi, app2a, dqt}), 0, concat({soi, dqt})},
        {"empty", {}, 0, {}},
        {"lone FF at the end", concat({soi, app2a, {0xFF}}), 0, concat({soi, {0xFF}})},
        {"length field cut", concat({soi, {0xFF, 0xE2, 0x00}}), 0,
         concat({soi, {0xFF, 0xE2, 0x00}})},
        {"length past the end", concat({soi, {0xFF, 0xE2, 0x00, 0x09, 1, 2}}), 0,
         concat({soi, {0xFF, 0xE2, 0x00, 0x09, 1, 2}})},
        {"length below 2", concat({soi, {0xFF, 0xE2, 0x00, 0x01}, sos}), 0,
         concat({soi, {0xFF, 0xE2, 0x00, 0x01}, sos})},
        {"other segment past the end", concat({soi, app2a, {0xFF, 0xDB, 0xFF, 0xFF, 0}}), 0,
         concat({soi, {0xFF, 0xDB, 0xFF, 0xFF, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes output;
        EXPECT_EQ(strip(c.input, output), c.result);
        EXPECT_EQ(output, c.expected);
    }
}

// The profile is 131000 bytes: two full chunks of 65490 make 130980, leaving 20 for a third
// segment.
TEST(WriteJpegWithIcc, PutsTheProfileBeforeTheFirstTableInSegmentsOf65490Bytes)
{
    JpegSpec fixture;
    fixture.density_unit = 1;
    fixture.x_density = fixture.y_density = 300;
    const Bytes stream = make_jpeg(fixture);
    // Offset of the first DQT, where the profile must be inserted; SIZE_MAX means it was not
    // found.
    const size_t dqt = find_jpeg_marker(stream, 0xDB);
    // The fixture's JFIF APP0 must sit right after SOI, at offset 2.
    ASSERT_EQ(find_jpeg_marker(stream, 0xE0), 2u);
    ASSERT_NE(dqt, SIZE_MAX);
    const Bytes profile = make_icc_bytes(131000);

    ScratchFolder folder;
    const std::wstring path = folder.wide_file("page.jpg");
    ASSERT_EQ(write_jpeg_with_icc(path, stream.data(), stream.size(), profile.data(),
                                  static_cast<uint32_t>(profile.size())),
              1);
    const Bytes file = read_file(path);

    // SOI and the JFIF segment, then the profile, then DQT and everything after it.
    ASSERT_GT(file.size(), dqt);
    // Everything before DQT is copied unchanged.
    EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + static_cast<long>(dqt), file.begin()));
    size_t position = dqt;
    Bytes assembled;
    const size_t expected_sizes[] = {65490, 65490, 20};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Each APP2 header is 18 bytes: FF E2, two length bytes, "ICC_PROFILE" with its zero byte,
        // then the sequence number and the segment count.
        ASSERT_LE(position + 18, file.size());
        EXPECT_EQ(file[position], 0xFF);
        EXPECT_EQ(file[position + 1], 0xE2);
        const size_t length = static_cast<size_t>(file[position + 2]) << 8 | file[position + 3];
        // The length adds 16 to the chunk: 2 length bytes, 12 for the name and 2 for the numbers.
        // So 65490 gives 65506, below the 65535 a length field can hold.
        EXPECT_EQ(length, expected_sizes[k] + 16);
        EXPECT_EQ(std::memcmp(&file[position + 4], "ICC_PROFILE", 12), 0);
        // Sequence numbers start at 1, and each segment states the total, 3.
        EXPECT_EQ(file[position + 16], k + 1);
        EXPECT_EQ(file[position + 17], 3);
        ASSERT_LE(position + 2 + length, file.size());
        assembled.insert(assembled.end(), file.begin() + static_cast<long>(position + 18),
                         file.begin() + static_cast<long>(position + 2 + length));
        // Moves past the FF E2 pair and the counted length to the next segment.
        position += 2 + length;
    }
    EXPECT_EQ(assembled, profile);
    // After the last profile segment, the file continues byte for byte with DQT and the rest of
    // the source stream.
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(position), file.end()),
              Bytes(stream.begin() + static_cast<long>(dqt), stream.end()));

    // libjpeg reads the same profile back.
    JpegStreamInfo info;
    EXPECT_EQ(probe_jpeg_stream(file.data(), file.size(), info), 1);
    EXPECT_EQ(info.icc, profile);
}

// The header is copied marker by marker: junk before SOI, fill bytes and stuffed FF 00 pairs are
// dropped, and restart marks are kept. The profile goes right before the first table or frame
// marker, here DHT, SOF0 or DRI. From that marker on the input is copied as it is, even a stream
// cut short after DRI.
TEST(WriteJpegWithIcc, FollowsTheMarkersByteByByte)
{
    const Bytes icc = {7, 8, 9};
    // The one segment the writer must produce for the three-byte profile.
    const Bytes icc_segment = concat({segment(0xE2, icc_segment_payload(1, 1, icc))});
    const Bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0});
    const Bytes tail = {0xFF, 0xC4, 0x00, 0x03, 0x01, 0xAB, 0xFF, 0xD9};
    const struct
    {
        const char* name;
        Bytes input;
        Bytes profile;
        int result;
        Bytes expected;
    } cases[] = {
        {"junk, fill, stuffing and restart marks",
         concat({{0x00, 0x11, 0xFF, 0xD8, 0xFF, 0xFF}, app0, {0x22, 0xFF, 0x00, 0xFF, 0xD0}, tail}),
         icc, 1, concat({{0xFF, 0xD8}, app0, {0xFF, 0xD0}, icc_segment, tail})},
        {"without a profile",
         concat({{0xFF, 0xD8}, app0, tail}),
         {},
         1,
         concat({{0xFF, 0xD8}, app0, tail})},
        {"before SOF0", concat({{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02}}), icc, 1,
         concat({{0xFF, 0xD8}, icc_segment, {0xFF, 0xC0, 0x00, 0x02}})},
        {"before DRI", concat({{0xFF, 0xD8, 0xFF, 0xDD, 0x00}}), icc, 1,
         concat({{0xFF, 0xD8}, icc_segment, {0xFF, 0xDD, 0x00}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::wstring path = folder.wide_file("out.jpg");
        // A null profile with size 0 must add no segment.
        EXPECT_EQ(write_jpeg_with_icc(path, c.input.data(), c.input.size(),
                                      c.profile.empty() ? nullptr : c.profile.data(),
                                      static_cast<uint32_t>(c.profile.size())),
                  c.result);
        EXPECT_EQ(read_file(path), c.expected);
    }
}

// Any input the writer cannot walk to a table, frame or scan marker must return 0 and leave no
// file afterwards, not even an empty one.
TEST(WriteJpegWithIcc, LeavesNoFileBehindWhenItFails)
{
    const Bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0});
    const Bytes icc = {1, 2, 3};
    const struct
    {
        const char* name;
        Bytes input;
    } cases[] = {
        {"no table, frame or scan marker", concat({{0xFF, 0xD8}, app0, {0xFF, 0xD9}})},
        {"segment past the end", concat({{0xFF, 0xD8}, {0xFF, 0xE1, 0x40, 0x00, 1, 2}})},
        {"length below 2", concat({{0xFF, 0xD8}, {0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xDB}})},
        {"lone FF", {0xFF, 0xD8, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::wstring path = folder.wide_file("out.jpg");
        EXPECT_EQ(write_jpeg_with_icc(path, c.input.data(), c.input.size(), icc.data(), 3), 0);
        EXPECT_FALSE(fs::exists(fs::path(path)));
    }
    const Bytes good = make_jpeg(JpegSpec{});
    ScratchFolder folder;
    // A valid stream still fails when the target folder does not exist.
    EXPECT_EQ(write_jpeg_with_icc(folder.wide_file("missing/out.jpg"), good.data(), good.size(),
                                  icc.data(), 3),
              0);
}

// write_bytes_to_file returns 1 on success and 0 when the file cannot be created.
TEST(WriteBytesToFile, WritesExactlyTheBytes)
{
    ScratchFolder folder;
    const Bytes bytes = make_icc_bytes(10000, 5);
    const std::wstring path = folder.wide_file("bytes.bin");
    EXPECT_EQ(write_bytes_to_file(path, bytes.data(), bytes.size()), 1);
    EXPECT_EQ(read_file(path), bytes);
    // An existing file is replaced, not appended to.
    EXPECT_EQ(write_bytes_to_file(path, bytes.data(), 3), 1);
    EXPECT_EQ(read_file(path), Bytes(bytes.begin(), bytes.begin() + 3));
    EXPECT_EQ(
        write_bytes_to_file(folder.wide_file("missing/bytes.bin"), bytes.data(), bytes.size()), 0);
}

} // namespace
