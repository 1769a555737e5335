#pragma once
// What a page carries beside its pixels: the XMP, IPTC and Photoshop blobs of its directory,
// and its EXIF and GPS directories, which libtiff reads and writes as custom directories.
#include <cstdint>
#include <tiffio.h>
#include <vector>

// Copies the XMP packet (700), IPTC (33723) and Photoshop (34377) blobs of the current
// directory of `input` into the directory under construction of `output`.
void copy_metadata_blobs(TIFF* input, TIFF* output);

// One tag of an EXIF or GPS directory, its value held apart from the input.
struct MetadataField
{
    uint32_t tag = 0;
    uint32_t count = 0;         // values in `bytes` (characters with the zero for text)
    std::vector<uint8_t> bytes; // as libtiff hands the value out
};

// The EXIF and GPS directories of one page.
class PageDirectories
{
  public:
    // Reads the directories the current page of `input` points to, then selects that page
    // again (which re-reads it: pointers into the page's directory taken before are stale).
    // Nothing is read, and the page stays selected as it is, when it points to none.
    static PageDirectories read(TIFF* input);

    bool empty() const { return m_exif.empty() && m_gps.empty(); }
    // False when the page could not be selected again after reading: the input then stands
    // on another directory and must not be copied from.
    bool page_reselected() const { return m_page_reselected; }

    // Writes the directories into `output` and starts a fresh directory under construction
    // that points to them. Call it before any tag of the page is set. False when libtiff
    // refused; the directory under construction is fresh either way.
    bool write(TIFF* output) const;

  private:
    std::vector<MetadataField> m_exif;
    std::vector<MetadataField> m_gps;
    bool m_page_reselected = true;
};
