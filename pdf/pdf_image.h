#pragma once
// One page's image as the PDF writer places it: the XObject's dictionary entries and where
// its (already encoded) data lie in the spill file.
#include <cstdint>
#include <string>
#include <vector>

enum class PdfColours { Gray, Rgb, Cmyk, Indexed };

// A run of bytes in the spill file.
struct SpillExtent
{
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct PdfImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    int bits = 8; // per component
    PdfColours colours = PdfColours::Gray;
    std::vector<uint8_t> palette; // Indexed: red, green, blue per entry
    std::vector<uint8_t> icc;     // ICCBased profile, empty when none
    bool inverted = false;        // Decode [1 0 ...]
    // "/FlateDecode", "/DCTDecode", "/CCITTFaxDecode", "/LZWDecode", "/RunLengthDecode",
    // or empty for data stored as they are.
    std::string filter;
    int predictor = 1; // 2: the horizontal differencing of TIFF
    int ccitt_k = 0;   // CCITTFaxDecode: -1 two-dimensional (G4)
    bool black_is_1 = false;
    SpillExtent data;
    // Soft mask (alpha), Flate-compressed gray of `mask_bits`; length 0 when none.
    SpillExtent mask;
    int mask_bits = 8;
    bool mask_premultiplied = false; // the colours carry the alpha already (Matte 0)
    // Pixels per inch (0: none stated) and TIFF orientation 1 to 8.
    double xres = 0;
    double yres = 0;
    int orientation = 1;
};

// Components of the colour space (the Indexed base counts as one).
inline int pdf_colour_components(PdfColours colours)
{
    switch (colours) {
    case PdfColours::Rgb:
        return 3;
    case PdfColours::Cmyk:
        return 4;
    default:
        return 1;
    }
}
