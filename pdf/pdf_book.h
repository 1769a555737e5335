#pragma once
// A PDF book: pages added source by source, each page's image data kept byte for byte
// where PDF has the filter, the file written at the end under a temporary name beside the
// output and renamed into place.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tiffio.h>

namespace platform {
struct PendingFile;
}
struct t2p_context;
struct DecodedImage;

// Told a source path and a reason code of the merge's error log (3 unreadable, 5 not an
// image, 7 damaged, 17 no pages) when add_file meets such a source.
using PdfLog = std::function<void(const std::wstring& path, int code)>;

class PdfBook
{
  public:
    PdfBook();
    ~PdfBook(); // discards an unfinished book
    PdfBook(const PdfBook&) = delete;
    PdfBook& operator=(const PdfBook&) = delete;

    // Starts a book that will replace `path`. False (errno set) when the temporary beside
    // it cannot be created.
    bool open(const std::wstring& path);
    void set_log(PdfLog log);

    // Pages added from here on come under an outline entry named `title`.
    void begin_source(const std::wstring& title);
    // Adds every page of the file, recognised by its first bytes (TIFF, JPEG, BMP, PNG,
    // GIF), under an outline entry named by the file. 1 when the whole file went in. Logs
    // unrecognised (5), unreadable (3) and empty (17) files itself; damaged data that still
    // went in set the decode status (images/decode_status.h), as in the TIFF merge.
    // When `page_chosen` is given, only the pages (TIFF pages, GIF frames, from 1) it accepts
    // are added.
    int add_file(const std::wstring& source, const std::function<bool(int page)>& page_chosen = {});
    // The current page of `input` as t2p_read_tiff_image analysed it.
    int add_tiff_page(TIFF* input, t2p_context* context);
    // A JPEG file's bytes as one page.
    int add_jpeg_data(const uint8_t* data, size_t size);
    int add_decoded_image(const DecodedImage& image);

    int page_count() const;
    // errno of a failed write of the temporary data, 0 when none failed.
    int write_error() const;
    // Writes the PDF and renames it into place. False when it could not be written (no
    // page, a failed write); nothing of the book stays then.
    bool finish();
    // Writes the PDF into a temporary beside the output, named in `file`, and leaves the
    // rename to the caller (a series of outputs is put in place together). 0, or the errno of
    // the failure (ENODATA when no page went in); nothing of the book stays then.
    int finish(platform::PendingFile& file);
    // Removes everything written so far; a file of the output's name stays as it was.
    void discard();

    struct State;

  private:
    std::unique_ptr<State> m_state;
};
