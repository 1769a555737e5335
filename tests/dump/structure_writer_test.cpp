// The structure text: exact lines, their order, the page labels, and hostile files.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <tiffio.h>
#include <vector>

#include "dump/structure_writer.h"
#include "platform/text.h"
#include "support/dump_fixtures.h"

using namespace fixtures;

namespace {

// Builds a file holding one directory made of the entries and returns the structure text dumped
// from it.
std::string dump_directory_entries(const std::vector<Entry>& entries)
{
    return dump_bytes(build_tiff({Directory{entries}}));
}

// True when any whole line equals the given line, so neither position nor order is checked.
bool has_line(const std::string& text, const std::string& line)
{
    for (const std::string& candidate : split_lines(text))
        if (candidate == line)
            return true;
    return false;
}

// Every line ends in CRLF, and the tags sit two spaces in under the directory's header line.
TEST(StructureText, SinglePageWithoutCompressionAndPlanarTags)
{
    // The library reports Compression and PlanarConfiguration by their defaults; no page
    // header for a single directory; strip offsets are never listed.
    EXPECT_EQ(dump_directory_entries(minimal_image()),
              "TIFF Directory at offset 0x8\r\n"
              "  Image Width: 8 Image Length: 2\r\n"
              "  Bits/Sample: 1\r\n"
              "  Compression Scheme: None\r\n"
              "  Photometric Interpretation: min-is-black\r\n"
              "  Samples/Pixel: 1\r\n"
              "  Rows/Strip: 2\r\n"
              "  Planar Configuration: single image plane\r\n");
}

// The entries are listed in an order unlike the output. The expected text therefore shows the
// writer's own fixed order of lines, not the order of the tags in the file.
TEST(StructureText, FixedLinesInTheirOrder)
{
    // The packet holds a bare LF. The expected text keeps it unconverted, while every line end the
    // writer adds is CRLF.
    const std::string xmp = "<x:xmpmeta>\n</x:xmpmeta>";
    const std::vector<Entry> entries =
        with({longs(254, {2}),
              shorts(258, {8, 8, 8, 8}),
              shorts(262, {2}),
              shorts(277, {4}),
              shorts(338, {2}),
              rationals(282, {{300, 1}}),
              rationals(283, {{150, 1}}),
              shorts(296, {2}),
              rationals(286, {{1, 2}}),
              rationals(287, {{3, 4}}),
              shorts(339, {1, 1, 1, 1}),
              shorts(263, {1}),
              shorts(266, {1}),
              shorts(321, {10, 20}),
              ascii(315, "Artist A"),
              ascii(306, "2026:12:12 10:00:00"),
              ascii(316, "host"),
              ascii(33432, "(c)"),
              ascii(269, "doc"),
              ascii(270, "desc"),
              ascii(271, "make"),
              ascii(272, "model"),
              shorts(274, {1}),
              shorts(280, {0}),
              shorts(281, {255}),
              doubles(340, {0.5, 0.5, 0.5, 0.5}),
              doubles(341, {2.5, 2.5, 2.5, 2.5}),
              shorts(284, {1}),
              ascii(285, "page"),
              shorts(297, {1, 4}),
              rationals(318, {{3127, 10000}, {3290, 10000}}),
              rationals(319, {{64, 100}, {33, 100}, {3, 10}, {6, 10}, {15, 100}, {6, 100}}),
              rationals(532, {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}}),
              raw(34675, Undefined, "ICCDATA"),
              raw(34377, Byte, "PSD"),
              raw(33723, Undefined, "IPTC"),
              raw(700, Byte, xmp),
              ascii(305, "Plicora"),
              longs(65000, {2012})});
    // Several tags merge into one line: width with length, both resolutions with their unit, and
    // both positions. Rationals print as decimals, 1/2 as 0.5 and 3127/10000 as 0.3127. The six
    // reference black/white values come out as three rows of pairs, and binary blocks show only
    // their byte count, 7 for "ICCDATA". Software is unquoted while the other text tags are
    // quoted, and tag 65000 prints as "Tag 65000".
    EXPECT_EQ(dump_directory_entries(entries),
              "TIFF Directory at offset 0x8\r\n"
              "  Subfile Type: multi-page document (2 = 0x2)\r\n"
              "  Image Width: 8 Image Length: 2\r\n"
              "  Resolution: 300, 150 pixels/inch\r\n"
              "  Position: 0.5, 0.75\r\n"
              "  Bits/Sample: 8\r\n"
              "  Sample Format: unsigned integer\r\n"
              "  Compression Scheme: None\r\n"
              "  Photometric Interpretation: RGB color\r\n"
              "  Extra Samples: 1<unassoc-alpha>\r\n"
              "  Thresholding: bilevel art scan\r\n"
              "  FillOrder: msb-to-lsb\r\n"
              "  Halftone Hints: light 10 dark 20\r\n"
              "  Artist: \"Artist A\"\r\n"
              "  Date & Time: \"2026:12:12 10:00:00\"\r\n"
              "  Host Computer: \"host\"\r\n"
              "  Copyright: \"(c)\"\r\n"
              "  Document Name: \"doc\"\r\n"
              "  Image Description: \"desc\"\r\n"
              "  Make: \"make\"\r\n"
              "  Model: \"model\"\r\n"
              "  Orientation: row 0 top, col 0 lhs\r\n"
              "  Samples/Pixel: 4\r\n"
              "  Rows/Strip: 2\r\n"
              "  Min Sample Value: 0\r\n"
              "  Max Sample Value: 255\r\n"
              "  SMin Sample Value: 0.5\r\n"
              "  SMax Sample Value: 2.5\r\n"
              "  Planar Configuration: single image plane\r\n"
              "  Page Name: \"page\"\r\n"
              "  Page Number: 1-4\r\n"
              "  White Point: 0.3127-0.329\r\n"
              "  Primary Chromaticities: 0.64,0.33 0.3,0.6 0.15,0.06\r\n"
              "  Reference Black/White:\r\n"
              "     0:     0   255\r\n"
              "     1:   128   255\r\n"
              "     2:   128   255\r\n"
              "  ICC Profile: <present>, 7 bytes\r\n"
              "  Photoshop Data: <present>, 3 bytes\r\n"
              "  RichTIFFIPTC Data: <present>, 4 bytes\r\n"
              "  XMLPacket (XMP Metadata):\r\n" +
                  xmp +
                  "\r\n"
                  "  Software: Plicora\r\n"
                  "  Tag 65000: 2012\r\n");
}

// Values for one page's page-number tag. write_pages treats a number of 65535 as no tag.
struct PageNumber
{
    // The page's own number as stored in the tag.
    uint16_t number;
    // The page count stored beside the number.
    uint16_t total;
};

// A file of one 4 x 4 gray page per entry, written by libtiff; a page number of
// {65535, 65535} stands for no PageNumber tag.
std::string write_pages(const std::vector<PageNumber>& pages)
{
    const std::string path = temp_path("pages.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return path;
    for (const PageNumber& page : pages) {
        // These fields are set again on every pass, because after TIFFWriteDirectory libtiff
        // starts the next directory without them.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        // The tag takes two values, the number and then the total. Only a number of 65535 counts
        // as absent, whatever the total.
        if (page.number != 65535)
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page.number, page.total);
        // A 4 x 4 image of single 8-bit samples is 16 bytes, so one strip of zeros holds the whole
        // page.
        uint8_t pixels[16] = {};
        TIFFWriteEncodedStrip(tiff, 0, pixels, sizeof pixels);
        // Writing the directory closes this page, so the next loop pass fills a new one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return path;
}

// The directory header lines ("Page N TIFF Directory at offset 0x...") without the offsets.
std::vector<std::string> block_heads(const std::string& text)
{
    std::vector<std::string> heads;
    for (const std::string& line : split_lines(text)) {
        // The part before the marker is the page label, such as "Page 2 ", or empty when the block
        // has no label.
        const auto at = line.find("TIFF Directory at offset 0x");
        if (at != std::string::npos)
            heads.push_back(line.substr(0, at));
    }
    return heads;
}

// The label is the total when it is not 0, else the number when it is not 0, else the page's
// 1-based position. So {7,0}, {0,0} and none give 7, then 2, then 3. A single directory gets no
// label, even with a total of 5.
TEST(StructureText, PageLabelsTakeTheTotalFirst)
{
    // Written as no PageNumber tag at all by write_pages.
    constexpr PageNumber none{65535, 65535};
    const struct
    {
        std::vector<PageNumber> pages;
        std::vector<std::string> heads;
    } cases[] = {
        {{none, none, none}, {"Page 1 ", "Page 2 ", "Page 3 "}},
        {{{0, 3}, {1, 3}, {2, 3}}, {"Page 3 ", "Page 3 ", "Page 3 "}},
        {{{1, 0}, {2, 0}, {3, 0}}, {"Page 1 ", "Page 2 ", "Page 3 "}},
        {{{7, 0}, {0, 0}, none}, {"Page 7 ", "Page 2 ", "Page 3 "}},
        {{{0, 5}}, {""}},
    };
    for (const auto& c : cases) {
        const std::string path = write_pages(c.pages);
        const std::string text = dump_path(path);
        EXPECT_EQ(block_heads(text), c.heads) << text;
        // rfind at position 0 asks whether the text begins with "Page ". It should do so only for
        // files of more than one page.
        EXPECT_EQ(text.rfind("Page ", 0), c.pages.size() > 1 ? 0 : std::string::npos);
        // Each case's file is removed once it has been checked.
        std::remove(path.c_str());
    }
}

// Each row looks for one line anywhere in its block. Rows that add other tags, such as a
// compression before a predictor or before fax data, check the line with those tags present.
// Values without a name print as the number and its hex, 12345 as "12345 (0x3039)". Flag fields
// list the names of their set bits joined by "/" and end with the value, so 7 lists three names
// and 0 lists none.
TEST(StructureText, ValueNames)
{
    // The rgb, cmyk and palette sets supply matching sample counts for the colour interpretations
    // tested below.
    const std::vector<Entry> rgb =
        with({shorts(258, {8, 8, 8}), shorts(262, {2}), shorts(277, {3})});
    const std::vector<Entry> cmyk =
        with({shorts(258, {8, 8, 8, 8}), shorts(262, {5}), shorts(277, {4})});
    const std::vector<Entry> palette =
        with({shorts(258, {1}), shorts(262, {3}), shorts(320, {0, 65535, 0, 65535, 0, 65535})});
    const struct
    {
        std::vector<Entry> entries;
        const char* line;
    } cases[] = {
        {with({longs(254, {0})}), "  Subfile Type: (0 = 0x0)"},
        {with({longs(254, {1})}), "  Subfile Type: reduced-resolution image (1 = 0x1)"},
        {with({longs(254, {7})}),
         "  Subfile Type: reduced-resolution image/multi-page document/transparency mask "
         "(7 = 0x7)"},
        {with({rationals(282, {{72, 1}}), rationals(283, {{72, 1}}), shorts(296, {1})}),
         "  Resolution: 72, 72 (unitless)"},
        {with({rationals(282, {{72, 1}}), rationals(283, {{72, 1}}), shorts(296, {2})}),
         "  Resolution: 72, 72 pixels/inch"},
        {with({rationals(282, {{72, 1}}), rationals(283, {{72, 1}}), shorts(296, {3})}),
         "  Resolution: 72, 72 pixels/cm"},
        {with({rationals(282, {{72, 1}})}), "  Resolution: 72, 0"},
        {with({shorts(258, {8}), shorts(339, {1})}), "  Sample Format: unsigned integer"},
        {with({shorts(258, {8}), shorts(339, {2})}), "  Sample Format: signed integer"},
        {with({shorts(258, {32}), shorts(339, {3})}), "  Sample Format: IEEE floating point"},
        {with({shorts(258, {8}), shorts(339, {4})}), "  Sample Format: void"},
        {with({shorts(258, {16}), shorts(339, {5})}), "  Sample Format: complex signed integer"},
        {with({shorts(258, {64}), shorts(339, {6})}),
         "  Sample Format: complex IEEE floating point"},
        {with({shorts(262, {0})}), "  Photometric Interpretation: min-is-white"},
        {with({shorts(262, {1})}), "  Photometric Interpretation: min-is-black"},
        {rgb, "  Photometric Interpretation: RGB color"},
        {palette, "  Photometric Interpretation: palette color (RGB from colormap)"},
        {palette, "  Color Map: (present)"},
        {with({shorts(301, {0, 65535})}), "  Transfer Function: (present)"},
        {with({shorts(262, {4})}), "  Photometric Interpretation: transparency mask"},
        {cmyk, "  Photometric Interpretation: separated"},
        {with(rgb, {shorts(262, {6})}), "  Photometric Interpretation: YCbCr"},
        {with({shorts(262, {7})}), "  Photometric Interpretation: 7 (0x7)"},
        {with(rgb, {shorts(262, {8})}), "  Photometric Interpretation: CIE L*a*b*"},
        {with({shorts(262, {9})}), "  Photometric Interpretation: 9 (0x9)"},
        {with({shorts(262, {32844})}), "  Photometric Interpretation: CIE Log2(L)"},
        {with({shorts(262, {32845})}), "  Photometric Interpretation: CIE Log2(L) (u',v')"},
        {with({shorts(274, {1})}), "  Orientation: row 0 top, col 0 lhs"},
        {with({shorts(274, {2})}), "  Orientation: row 0 top, col 0 rhs"},
        {with({shorts(274, {3})}), "  Orientation: row 0 bottom, col 0 rhs"},
        {with({shorts(274, {4})}), "  Orientation: row 0 bottom, col 0 lhs"},
        {with({shorts(274, {5})}), "  Orientation: row 0 lhs, col 0 top"},
        {with({shorts(274, {6})}), "  Orientation: row 0 rhs, col 0 top"},
        {with({shorts(274, {7})}), "  Orientation: row 0 rhs, col 0 bottom"},
        {with({shorts(274, {8})}), "  Orientation: row 0 lhs, col 0 bottom"},
        {with(cmyk, {shorts(277, {6}), shorts(258, {8, 8, 8, 8, 8, 8}), shorts(338, {0, 1})}),
         "  Extra Samples: 2<unspecified, assoc-alpha>"},
        {with(cmyk, {shorts(332, {1})}), "  Ink Set: CMYK"},
        {with(cmyk, {shorts(332, {2})}), "  Ink Set: 2 (0x2)"},
        {with({shorts(263, {1})}), "  Thresholding: bilevel art scan"},
        {with({shorts(263, {2})}), "  Thresholding: halftone or dithered scan"},
        {with({shorts(263, {3})}), "  Thresholding: error diffused"},
        {with({shorts(263, {4})}), "  Thresholding: 4 (0x4)"},
        {with({shorts(266, {1})}), "  FillOrder: msb-to-lsb"},
        {with({shorts(266, {2})}), "  FillOrder: lsb-to-msb"},
        {with({shorts(531, {1})}), "  YCbCr Positioning: centered"},
        {with({shorts(531, {2})}), "  YCbCr Positioning: cosited"},
        {with({shorts(531, {3})}), "  YCbCr Positioning: 3 (0x3)"},
        {with({shorts(284, {1})}), "  Planar Configuration: single image plane"},
        {with(rgb, {shorts(284, {2})}), "  Planar Configuration: separate image planes"},
        {with({shorts(259, {1})}), "  Compression Scheme: None"},
        {with({shorts(259, {2})}), "  Compression Scheme: CCITT RLE"},
        {with({shorts(259, {3})}), "  Compression Scheme: CCITT Group 3"},
        {with({shorts(259, {4})}), "  Compression Scheme: CCITT Group 4"},
        {with({shorts(259, {5})}), "  Compression Scheme: LZW"},
        {with({shorts(259, {6})}), "  Compression Scheme: Old-style JPEG"},
        {with({shorts(259, {7})}), "  Compression Scheme: JPEG"},
        {with({shorts(259, {8})}), "  Compression Scheme: AdobeDeflate"},
        {with({shorts(259, {32766})}), "  Compression Scheme: NeXT"},
        {with({shorts(259, {32771})}), "  Compression Scheme: CCITT RLE/W"},
        {with({shorts(259, {32773})}), "  Compression Scheme: PackBits"},
        {with({shorts(259, {32809})}), "  Compression Scheme: ThunderScan"},
        {with({shorts(259, {32946})}), "  Compression Scheme: Deflate"},
        {with({shorts(259, {12345})}), "  Compression Scheme: 12345 (0x3039)"},
        {with({shorts(259, {5}), shorts(317, {1})}), "  Predictor: none 1 (0x1)"},
        {with({shorts(259, {5}), shorts(317, {2})}),
         "  Predictor: horizontal differencing 2 (0x2)"},
        {with({shorts(259, {32946}), shorts(258, {32}), shorts(339, {3}), shorts(317, {3})}),
         "  Predictor: 3 (0x3)"},
        {with({shorts(259, {3}), shorts(327, {0})}), "  Fax Data: clean (0 = 0x0)"},
        {with({shorts(259, {3}), shorts(327, {1})}), "  Fax Data: receiver regenerated (1 = 0x1)"},
        {with({shorts(259, {4}), shorts(327, {2})}), "  Fax Data: uncorrected errors (2 = 0x2)"},
        {with({shorts(259, {4}), shorts(327, {3})}), "  Fax Data: (3 = 0x3)"},
    };
    for (const auto& c : cases) {
        // Each row's entries become a file of their own, so rows cannot affect one another.
        const std::string text = dump_directory_entries(c.entries);
        EXPECT_TRUE(has_line(text, c.line)) << c.line << "\n" << text;
    }
}

// Tags rare in ordinary files, checked as a whole block. The depth joins the width line, and the
// tile sizes share one line. The full image length is not in the file and prints as 0. A strip
// height of UINT32_MAX prints as "(infinite)", the nits factor prints in exponent form, and each
// SubIFD offset follows two spaces.
TEST(StructureText, RarelySeenTagsInTheirOrder)
{
    const std::vector<Entry> entries =
        with({longs(32997, {1}),
              longs(33300, {800}),
              ascii(33302, "Shadow"),
              ascii(33303, "clamp clamp"),
              floats(33304, {0.5f}),
              floats(33305, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
              floats(33306, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2}),
              longs(322, {16}),
              longs(323, {16}),
              longs(32998, {1}),
              longs(324, {200}),
              longs(325, {2}),
              shorts(258, {8, 8, 8, 8}),
              shorts(262, {5}),
              shorts(277, {4}),
              doubles(37439, {123.25}),
              shorts(332, {1}),
              raw(333, Ascii, std::string("C\tx\0M\0Y\0K\0", 10)),
              shorts(336, {1, 254}),
              ascii(337, "printer"),
              shorts(530, {2, 1}),
              rationals(529, {{299, 1000}, {587, 1000}, {114, 1000}}),
              longs(278, {UINT32_MAX}),
              longs(330, {4096, 8192})});
    // The ink names are NUL-separated in the value and come out joined by ", ", with the tab in
    // the first name escaped as \t. Number of Inks shows 4, though no entry in the list above has
    // a line by that name.
    EXPECT_EQ(dump_directory_entries(entries),
              "TIFF Directory at offset 0x8\r\n"
              "  Image Width: 8 Image Length: 2 Image Depth: 1\r\n"
              "  Pixar Full Image Width: 800 Full Image Length: 0\r\n"
              "  Texture Format: \"Shadow\"\r\n"
              "  Texture Wrap Modes: \"clamp clamp\"\r\n"
              "  Field of View Cotangent: 0.5\r\n"
              "  Matrix NP:\r\n"
              "\t1 0 0 0\r\n\t0 1 0 0\r\n\t0 0 1 0\r\n\t0 0 0 1\r\n"
              "  Matrix Nl:\r\n"
              "\t2 0 0 0\r\n\t0 2 0 0\r\n\t0 0 2 0\r\n\t0 0 0 2\r\n"
              "  Tile Width: 16 Tile Length: 16 Tile Depth: 1\r\n"
              "  Bits/Sample: 8\r\n"
              "  Compression Scheme: None\r\n"
              "  Photometric Interpretation: separated\r\n"
              "  Sample to Nits conversion factor: 1.2325e+02\r\n"
              "  Ink Set: CMYK\r\n"
              "  Ink Names: C\\tx, M, Y, K\r\n"
              "  Number of Inks: 4\r\n"
              "  Dot Range: 1-254\r\n"
              "  Target Printer: \"printer\"\r\n"
              "  YCbCr Subsampling: 2, 1\r\n"
              "  YCbCr Coefficients: 0.299, 0.587, 0.114\r\n"
              "  Samples/Pixel: 4\r\n"
              "  Rows/Strip: (infinite)\r\n"
              "  Planar Configuration: single image plane\r\n"
              "  SubIFD Offsets:  4096  8192\r\n");
}

// Ink names stop at whichever comes first, the sample count or the end of the value. Five names
// against four samples print four, and two names print two. A byte outside ASCII prints as a
// backslash and three octal digits.
TEST(StructureText, InkNamesStopAtTheSampleCountAndTheValue)
{
    const std::vector<Entry> cmyk =
        with({shorts(258, {8, 8, 8, 8}), shorts(262, {5}), shorts(277, {4})});
    const struct
    {
        std::string names;
        uint16_t samples;
        const char* line;
    } cases[] = {
        {std::string("A\0B\0C\0D\0E\0", 10), 4, "  Ink Names: A, B, C, D"},
        {std::string("A\0B\0", 4), 4, "  Ink Names: A, B"},
        {std::string("\xB5\0", 2), 4, "  Ink Names: \\265"},
    };
    for (const auto& c : cases) {
        const std::string text = dump_directory_entries(with(cmyk, {raw(333, Ascii, c.names)}));
        EXPECT_TRUE(has_line(text, c.line)) << text;
    }
}

// Control and non-ASCII bytes become escapes: named ones such as \t, and the rest as three-digit
// octal, 0x01 as \001 and 0x7F as \177. Double quotes and backslashes inside the value are left as
// they are.
TEST(StructureText, TextTagsAreQuotedAndEscaped)
{
    const struct
    {
        std::string text;
        const char* line;
    } cases[] = {
        {"a\tb", "  Image Description: \"a\\tb\""},
        {"\b\r\n\v", "  Image Description: \"\\b\\r\\n\\v\""},
        // GBK for two Chinese characters, then a byte below blank and DEL.
        {"\xD6\xD0\xCE\xC4\x01\x7F", "  Image Description: \"\\326\\320\\316\\304\\001\\177\""},
        {"say \"hi\" \\ ~", "  Image Description: \"say \"hi\" \\ ~\""},
    };
    for (const auto& c : cases) {
        const std::string text = dump_directory_entries(with({ascii(270, c.text)}));
        EXPECT_TRUE(has_line(text, c.line)) << text;
    }
}

// Tags the writer prints in a general form. List values are joined by commas without spaces, and
// signed and byte values print in decimal. Rationals and doubles get six decimals, and a type the
// printer cannot show gets a placeholder. Software is printed as it stands, tab and non-ASCII
// bytes included.
TEST(StructureText, GenericTags)
{
    const struct
    {
        Entry entry;
        std::string line;
    } cases[] = {
        // Unquoted and unescaped, non-ASCII bytes included.
        {ascii(305, "Plicora \xE6\xB5\x8B\tv1"), "  Software: Plicora \xE6\xB5\x8B\tv1"},
        {longs(65000, {2012}), "  Tag 65000: 2012"},
        {longs(65000, {4000000000u, 7}), "  Tag 65000: 4000000000,7"},
        {shorts(65001, {1, 2, 65535}), "  Tag 65001: 1,2,65535"},
        {sshorts(65002, {-5, 7}), "  Tag 65002: -5,7"},
        {raw(65003, Byte, "\x01\xC8"), "  Tag 65003: 1,200"},
        {rationals(65004, {{1, 2}, {3, 4}}), "  Tag 65004: 0.500000,0.750000"},
        {doubles(65005, {1.25}), "  Tag 65005: 1.250000"},
        {ascii(65006, "free text"), "  Tag 65006: free text"},
        {raw(65007, Undefined, "\x01\x02"), "  Tag 65007: <unsupported data type in TIFFPrint>"},
        // Known to the library by name: the EXIF directory pointer.
        {longs(34665, {2012}), "  EXIFIFDOffset: 2012"},
        {longs(34853, {4242}), "  GPSIFDOffset: 4242"},
    };
    for (const auto& c : cases) {
        // Each entry is dumped alone, so its line is the only one beyond the defaults.
        const std::string text = dump_directory_entries(with({c.entry}));
        EXPECT_TRUE(has_line(text, c.line)) << c.line << "\n" << text;
    }
}

// Codec lines close the block, so each row compares only its last lines. In the fax row, Software
// comes before the codec's own lines. Fax Receive Parameters prints 0x1234 as eight hex digits,
// while outside a fax directory the same value is the decimal 4660.
TEST(StructureText, CodecLines)
{
    const struct
    {
        std::vector<Entry> entries;
        std::vector<std::string> lines; // the block's last lines
    } cases[] = {
        {with({shorts(259, {5}), shorts(317, {2})}),
         {"  Predictor: horizontal differencing 2 (0x2)"}},
        {with({shorts(259, {8}), shorts(317, {1})}), {"  Predictor: none 1 (0x1)"}},
        {with({shorts(259, {32909}), shorts(258, {8}), shorts(317, {2})}),
         {"  Predictor: horizontal differencing 2 (0x2)"}},
        {with({shorts(259, {7}), shorts(262, {1}), shorts(258, {8}),
               raw(347, Undefined, std::string("\xFF\xD8\xFF\xDB\x00\x04\x00\x00\xFF\xD9", 10))}),
         {"  JPEG Tables: (10 bytes)"}},
        {with({shorts(259, {4}), longs(293, {2})}),
         {"  Group 4 Options: uncompressed data (2 = 0x2)"}},
        {with({shorts(259, {4}), longs(293, {0})}), {"  Group 4 Options: (0 = 0x0)"}},
        {with({shorts(259, {3}), longs(292, {5})}),
         {"  Group 3 Options: 2-d encoding+EOL padding (5 = 0x5)"}},
        {with({shorts(259, {3}), longs(292, {7})}),
         {"  Group 3 Options: 2-d encoding+EOL padding+uncompressed data (7 = 0x7)"}},
        {with({shorts(259, {3}), longs(292, {0}), shorts(327, {1}), longs(326, {5}),
               longs(328, {2}), longs(34908, {0x1234}), ascii(34909, "12#34"), longs(34910, {77}),
               ascii(305, "fax")}),
         {"  Software: fax", "  Group 3 Options: (0 = 0x0)",
          "  Fax Data: receiver regenerated (1 = 0x1)", "  Bad Fax Lines: 5",
          "  Consecutive Bad Fax Lines: 2", "  Fax Receive Parameters: 00001234",
          "  Fax SubAddress: 12#34", "  Fax Receive Time: 77 secs"}},
        // Outside a fax directory the same tags are ordinary generic lines.
        {with({longs(34908, {0x1234}), ascii(34909, "12#34")}),
         {"  FaxRecvParams: 4660", "  FaxSubAddress: 12#34"}},
        {with({shorts(259, {2}), shorts(327, {0})}), {"  Fax Data: clean (0 = 0x0)"}},
        {with({shorts(259, {32771}), longs(326, {9})}), {"  Bad Fax Lines: 9"}},
        // No predictor line for a codec without one (the library drops the tag).
        {with({shorts(259, {32773}), shorts(317, {2})}),
         {"  Rows/Strip: 2", "  Planar Configuration: single image plane"}},
    };
    for (const auto& c : cases) {
        // All lines of the block in order, without their CRLF ends.
        const std::vector<std::string> lines = split_lines(dump_directory_entries(c.entries));
        // Checked first so the tail below never starts before the first line.
        ASSERT_GE(lines.size(), c.lines.size());
        const std::vector<std::string> tail(lines.end() - c.lines.size(), lines.end());
        EXPECT_EQ(tail, c.lines);
    }
}

TEST(StructureText, LargeXmpPacketIsWrittenWhole)
{
    // 70000 bytes, more than a 16-bit length could hold.
    std::string packet(70000, 'x');
    packet[0] = '<';
    packet[69999] = '>';
    // A bare LF in the middle must survive unconverted, just like the '<' and '>' at the ends.
    packet[35000] = '\n';
    const std::string text = dump_directory_entries(with({raw(700, Byte, packet)}));
    // The packet must appear whole, between its header line and one closing CRLF.
    EXPECT_NE(text.find("  XMLPacket (XMP Metadata):\r\n" + packet + "\r\n"), std::string::npos);
}

// In each case the last directory points back to itself or an earlier one. {0} is a self-loop,
// {-1, 0} returns to the first, and {-1, -1, 1} returns to the second. Every directory must still
// be printed exactly once.
TEST(StructureText, LoopingChainPrintsEachDirectoryOnce)
{
    const struct
    {
        std::vector<int> next; // next index per directory
        size_t blocks;
    } cases[] = {{{0}, 1}, {{-1, 0}, 2}, {{-1, -1, 1}, 3}};
    for (const auto& c : cases) {
        std::vector<Directory> directories;
        for (int next : c.next)
            directories.push_back(Directory{minimal_image(), next});
        const std::string text = dump_bytes(build_tiff(directories));
        // The offsets of all directories, whether or not the loop reaches them again.
        const std::vector<uint32_t> offsets = directory_offsets(directories);
        EXPECT_EQ(block_heads(text).size(), c.blocks) << text;
        for (uint32_t offset : offsets) {
            char head[64];
            // The header is formatted in lowercase hex with no padding, matching the writer's
            // "0x8".
            std::snprintf(head, sizeof head, "TIFF Directory at offset 0x%x\r\n", offset);
            const auto first = text.find(head);
            EXPECT_NE(first, std::string::npos) << head;
            // A second search from just after the first hit must find nothing.
            EXPECT_EQ(text.find(head, first + 1), std::string::npos) << head;
        }
    }
}

// A file cut inside the third directory still gives the first two blocks in full, the second with
// its own description.
TEST(StructureText, DamagedFilesGiveWhatCanBeRead)
{
    std::vector<Directory> three(3, Directory{minimal_image()});
    // Only the middle directory carries a description, which proves the second block was read from
    // its own entries.
    three[1].entries = with({ascii(270, "second")});
    const Bytes whole = build_tiff(three);
    const std::vector<uint32_t> offsets = directory_offsets(three);
    const std::string first_two = dump_bytes(Bytes(whole.begin(), whole.begin() + offsets[2] + 7));
    ASSERT_EQ(block_heads(first_two).size(), 2u) << first_two;
    EXPECT_TRUE(has_line(first_two, "  Image Description: \"second\""));

    const struct
    {
        const char* what;
        Bytes bytes;
    } refused[] = {
        {"empty", {}},
        {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}},
        {"header only", Bytes(whole.begin(), whole.begin() + 8)},
        {"first directory cut", Bytes(whole.begin(), whole.begin() + 20)},
        {"first directory beyond the end", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    // Every refused file gives empty text. This covers an 8-byte header alone, a cut at 20 bytes
    // inside the first directory, and a first offset of 0x7FFFFFFF from the little-endian bytes FF
    // FF FF 7F, far past the end.
    for (const auto& c : refused)
        EXPECT_EQ(dump_bytes(c.bytes), "") << c.what;
}

TEST(StructureText, MissingFileWritesNothing)
{
    // A path with no file behind it gives empty text.
    EXPECT_EQ(dump_path(temp_path("missing.tif")), "");
}
// What dump_file reports to its caller: the end of the chain, a file that is not TIFF, and a
// chain that breaks off (a next offset past the end, or back to a directory already written).
TEST(StructureText, ResultTellsTheEndOfTheChainFromABreak)
{
    // open_memstream collects the output in a growing buffer. Buffer and size are read only after
    // fclose, and the buffer is then freed here.
    auto result_of = [](const std::string& path, std::string* text) {
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        // dump_file writes the text and returns how the chain ended, which this test checks apart
        // from the text itself.
        const DumpResult result = dump_file(platform::from_utf8(path), out);
        std::fclose(out);
        if (text != nullptr)
            *text = std::string(buffer, size);
        std::free(buffer);
        return result;
    };
    auto file_of = [](const Bytes& bytes) {
        const std::string path = temp_path("result.tif");
        write_file(path, bytes);
        return path;
    };
    const std::vector<Directory> two = {Directory{minimal_image()}, Directory{minimal_image()}};
    Bytes cut = build_tiff(two);
    const uint32_t second = directory_offsets(two)[1];
    // The second directory's entry count is read little-endian at its offset. Its next offset
    // follows the 2-byte count and the 12-byte entries.
    const size_t next = second + 2 + 12 * size_t(cut[second] | cut[second + 1] << 8);
    // The four bytes set the next offset to 0x00FFFFF0, past the end, so the chain breaks after
    // two pages.
    cut[next] = 0xF0, cut[next + 1] = 0xFF, cut[next + 2] = 0xFF, cut[next + 3] = 0x00;
    // A folder path, used as an input that cannot be read as a file.
    const std::string folder = temp_path("folder");
    std::filesystem::create_directories(folder);
    const struct
    {
        std::string path;
        DumpResult result;
        size_t blocks;
    } cases[] = {
        {file_of(build_tiff(two)), DumpResult::Complete, 2},
        {file_of(cut), DumpResult::ChainBroken, 2},
        {file_of(build_tiff({Directory{minimal_image(), -1}, Directory{minimal_image(), 0}})),
         DumpResult::ChainBroken, 2},
        {file_of({}), DumpResult::NotTiff, 0},
        {file_of(Bytes(100, 'x')), DumpResult::NotTiff, 0},
        {folder, DumpResult::NotTiff, 0},
        {"/dev/zero", DumpResult::NotTiff, 0},
        {temp_path("missing.tif"), DumpResult::NotTiff, 0},
    };
    // A chain cut by a bad offset and one looping back both report ChainBroken after two blocks.
    // An empty file, 100 bytes of 'x', a folder, /dev/zero and a missing path all report NotTiff
    // with no block.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text;
        EXPECT_EQ(result_of(c.path, &text), c.result);
        EXPECT_EQ(block_heads(text).size(), c.blocks);
    }
    // The folder is removed, along with anything in it, once every case has run.
    std::filesystem::remove_all(folder);
}

} // namespace
