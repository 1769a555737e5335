// The structure text's outcome: not TIFF, a chain cut short or looping, and the result file.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dump/dump_outcome.h"
#include "platform/text.h"
#include "support/dump_fixtures.h"

using namespace fixtures;

namespace {

// Writes the bytes to a temporary file and dumps it into a throwaway temporary stream. Only the
// returned outcome is kept.
DumpOutcome outcome_of(const Bytes& bytes)
{
    const std::string path = temp_path("outcome.tif");
    write_file(path, bytes);
    std::FILE* sink = std::tmpfile();
    const DumpOutcome outcome = dump_file_reporting(platform::from_utf8(path), sink);
    std::fclose(sink);
    return outcome;
}

std::wstring wide(const std::string& path)
{
    return platform::from_utf8(path);
}

TEST(DumpOutcome, TellsCompleteRefusedAndDamagedFilesApart)
{
    // Three identical one-image directories. The cut case below keeps the first two whole and ends
    // inside the third.
    std::vector<Directory> three(3, Directory{minimal_image()});
    const Bytes whole = build_tiff(three);
    // directory_offsets gives each directory's position in the built file. It is used below to cut
    // the file inside the third directory.
    const std::vector<uint32_t> offsets = directory_offsets(three);
    // The second directory's next index is 0, so the chain returns to the first after two pages.
    std::vector<Directory> looping{Directory{minimal_image()}, Directory{minimal_image(), 0}};
    // The last directory's next offset pointing far past the end of the file.
    Bytes past_end = build_tiff({Directory{minimal_image()}});
    // The first directory starts at offset 8, right after the header. Its entry count is a
    // little-endian 16-bit value.
    const uint16_t entry_count = uint16_t(past_end[8] | past_end[9] << 8);
    // The next offset follows the 2-byte count and the 12-byte entries. With 8 entries it would
    // sit at 8 + 2 + 96 = 106.
    const size_t next_at = 8 + 2 + 12 * size_t(entry_count);
    // Byte 3 is the offset's most significant byte, so the next offset becomes at least
    // 0x70000000.
    past_end[next_at + 3] = 0x70;

    const struct
    {
        const char* what;
        Bytes bytes;
        DumpStatus status;
        uint32_t pages;
    } cases[] = {
        {"one page", build_tiff({Directory{minimal_image()}}), DumpStatus::Complete, 1},
        {"three pages", whole, DumpStatus::Complete, 3},
        {"empty", {}, DumpStatus::NotTiff, 0},
        {"PNG signature",
         {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0},
         DumpStatus::NotTiff,
         0},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, DumpStatus::NotTiff, 0},
        {"third directory cut", Bytes(whole.begin(), whole.begin() + offsets[2] + 7),
         DumpStatus::Damaged, 2},
        {"next directory past the end", past_end, DumpStatus::Damaged, 1},
        {"chain looping back", build_tiff(looping), DumpStatus::Damaged, 2},
    };
    // Each case checks the status and the number of pages written before the dump stopped. The cut
    // at offsets[2] + 7 keeps the third directory's count and only 5 bytes of its first entry, so
    // two pages come out.
    for (const auto& c : cases) {
        const DumpOutcome outcome = outcome_of(c.bytes);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.pages_written, c.pages) << c.what;
    }
}

// The result path lies in folders that do not exist yet, so dump_to_text_file has to create them.
// Two pages give text that opens with a "Page " label.
TEST(DumpOutcome, ResultFileInNewFoldersWithCrLf)
{
    const std::string tiff = temp_path("in.tif");
    write_file(tiff, build_tiff({Directory{minimal_image()}, Directory{minimal_image()}}));
    const std::string result = temp_path("made") + "/deeper/in.txt";
    const DumpOutcome outcome = dump_to_text_file(wide(tiff), wide(result));
    EXPECT_EQ(outcome.status, DumpStatus::Complete);
    EXPECT_EQ(outcome.pages_written, 2u);
    const std::string text = read_text(result);
    EXPECT_EQ(text.rfind("Page ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Every LF must follow a CR. The text starts with "Page ", so the first LF is never at index
    // 0.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << at;
}

TEST(DumpOutcome, RefusedInputsLeaveTheResultAlone)
{
    // Four bytes that are not a TIFF header.
    const std::string not_tiff = temp_path("fake.tif");
    write_file(not_tiff, {'P', 'K', 3, 4});
    const std::string old_result = temp_path("old.txt");
    write_file(old_result, {'k', 'e', 'e', 'p'});
    // A refused input must leave an existing result file exactly as it was.
    EXPECT_EQ(dump_to_text_file(wide(not_tiff), wide(old_result)).status, DumpStatus::NotTiff);
    EXPECT_EQ(read_text(old_result), "keep");

    const std::string missing_result = temp_path("never.txt");
    // A refused input must also not create a result file that was absent.
    EXPECT_EQ(dump_to_text_file(wide(not_tiff), wide(missing_result)).status, DumpStatus::NotTiff);
    EXPECT_FALSE(std::filesystem::exists(missing_result));

    // The text written over the TIFF itself would destroy it before it is read.
    const std::string tiff = temp_path("self.tif");
    const Bytes bytes = build_tiff({Directory{minimal_image()}});
    write_file(tiff, bytes);
    // Input and result naming the same file is refused as CannotCreate. The TIFF bytes then read
    // back unchanged.
    EXPECT_EQ(dump_to_text_file(wide(tiff), wide(tiff)).status, DumpStatus::CannotCreate);
    EXPECT_EQ(read_text(tiff), std::string(bytes.begin(), bytes.end()));
}

} // namespace
