/*
 * Collects images from TIFF, JPEG and decoded BMP, GIF and PNG files as the pages of one PDF built
 * with qpdf, then writes that PDF to a pending file. Image bytes are appended to a spill file as
 * each page is prepared; qpdf's stream objects carry only an extent, and SpillProvider reads those
 * bytes back while QPDFWriter writes. PdfBook::State owns the spill file, the qpdf document and
 * the caches that let pages share names, numbers, boxes, profiles, colour spaces and content
 * streams. The calls run in this order: open, then any of set_log, begin_source and the add calls,
 * then finish or discard. Both of those drop the state, so later calls return 0 or EINVAL until
 * open is called again.
 */
#include "pdf/pdf_book.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "images/decode_status.h"
#include "images/decoded_image.h"
#include "images/image_import.h"
#include "pages/jpeg_stream.h"
#include "pages/page_analysis.h"
#include "pdf/page_images.h"
#include "pdf/spill_file.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"
#include "platform/version.h"
#include "tiffio/buffered_input.h"

namespace {

// These codes go to the log callback set with set_log, one for each way a file can fail.
constexpr int log_read_failed = 3;
constexpr int log_unknown_kind = 5;
constexpr int log_corrupt = 7;
constexpr int log_empty = 17;
// Passed to decode_status_set when a page went into the book but its source was damaged.
constexpr int decode_corrupt = 5;

// Pages without a stated resolution are taken at 72 pixels per inch: one pixel a point.
constexpr double default_resolution = 72.0;

using Handle = QPDFObjectHandle;

// Streams the page data back from the spill file while qpdf writes.
class SpillProvider : public QPDFObjectHandle::StreamDataProvider
{
  public:
    explicit SpillProvider(const SpillFile& spill) : m_spill(spill) {}

    // Called for every stream that data_stream makes, before qpdf can ask for its data.
    void add(QPDFObjGen id, SpillExtent extent) { m_extents[id] = extent; }

    void provideStreamData(QPDFObjGen const& id, Pipeline* pipeline) override
    {
        const auto found = m_extents.find(id);
        if (found == m_extents.end())
            throw std::runtime_error("no data for a stream");
        // One buffer for every stream: fresh memory per stream costs more than the copy.
        std::vector<unsigned char>& buffer = m_buffer;
        // The data are read in pieces of 256 KiB: an extent of 600 KiB is read as 256, 256 and 88
        // KiB.
        buffer.resize(256 * 1024);
        uint64_t offset = found->second.offset;
        uint64_t left = found->second.length;
        while (left > 0) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            if (!m_spill.read(offset, buffer.data(), piece))
                throw std::runtime_error("spill file read failed");
            pipeline->write(buffer.data(), piece);
            offset += piece;
            left -= piece;
        }
        // finish tells qpdf's pipeline that the stream is complete.
        pipeline->finish();
    }

  private:
    // This is the State's spill file, so the provider must not outlive it.
    const SpillFile& m_spill;
    std::map<QPDFObjGen, SpillExtent> m_extents;
    std::vector<unsigned char> m_buffer;
};

struct OutlineEntry
{
    std::string title; // UTF-8
    Handle first_page;
};

std::string number_text(double value)
{
    char text[32];
    // "%.4f" keeps four decimals, then trailing zeros and the point are cut: 612.0 gives "612",
    // 595.2756 stays as it is, and -0.00001 becomes "-0.0000", then "-", then "0".
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string result = text;
    while (!result.empty() && result.back() == '0')
        result.pop_back();
    if (!result.empty() && result.back() == '.')
        result.pop_back();
    return result.empty() || result == "-" ? "0" : result;
}

// The content matrix that shows the image's rows and columns as `orientation` says, on a
// page `width` by `height` points.
std::string placement(int orientation, double width, double height)
{
    const std::string w = number_text(width);
    const std::string h = number_text(height);
    const std::string nw = number_text(-width);
    const std::string nh = number_text(-height);
    // Each case is a cm matrix a b c d e f that maps the image's unit square onto the page; width
    // and height are the page's, already swapped for orientations 5 to 8. For 6 the matrix is 0 -h
    // w 0 0 h, so the image's first row runs down the right edge and its first pixel lands at the
    // top right corner (w, h).
    switch (orientation) {
    case 2:
        return nw + " 0 0 " + h + " " + w + " 0";
    case 3:
        return nw + " 0 0 " + nh + " " + w + " " + h;
    case 4:
        return w + " 0 0 " + nh + " 0 " + h;
    case 5:
        return "0 " + nh + " " + nw + " 0 " + w + " " + h;
    case 6:
        return "0 " + nh + " " + w + " 0 0 " + h;
    case 7:
        return "0 " + h + " " + w + " 0 0 0";
    case 8:
        return "0 " + h + " " + nw + " 0 " + w + " 0";
    default:
        // Orientation 1, and any value outside 2 to 8, scales the image upright.
        return w + " 0 0 " + h + " 0 0";
    }
}

std::string xml_escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters are not allowed in XML 1.0.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += c;
        }
    }
    return out;
}

} // namespace

struct PdfBook::State
{
    // The PDF's path; write_metadata takes the title from its last component.
    std::wstring output_path;
    // Declared before provider and pdf, so the spill file is built before the provider that refers
    // to it and destroyed after the qpdf document that holds copies of the provider.
    SpillFile spill;
    QPDF pdf;
    std::shared_ptr<SpillProvider> provider;
    std::vector<OutlineEntry> outline;
    // The outline title for the next page added. title_pending is cleared once a page takes the
    // title, and a later begin_source replaces a title no page took.
    std::string pending_title;
    bool title_pending = false;
    int pages = 0;
    // Set once any page has 16-bit samples or a 16-bit mask; finish then asks for PDF 1.5.
    bool sixteen_bit = false;
    PdfLog log;
    // The bytes of the image file being added, kept between files so that its memory is
    // not mapped and zeroed afresh for every file.
    std::vector<uint8_t> file_data;
    // qpdf holds every object until the file is written: what pages have in common is
    // made once.
    std::map<std::string, Handle> contents;
    std::map<std::string, Handle> shared_objects;
    std::map<std::string, Handle> names;
    std::map<long long, Handle> integers;
    // Profile streams, bucketed by a hash of their bytes. Each bucket lists extents and streams,
    // compared byte for byte on lookup, so a hash collision cannot share the wrong profile.
    std::unordered_map<size_t, std::vector<std::pair<SpillExtent, Handle>>> profiles;

    // The provider gets a reference to spill, which is built first as an earlier member.
    explicit State() : provider(std::make_shared<SpillProvider>(spill)) {}

    Handle data_stream(const SpillExtent& extent)
    {
        // The stream has no data until replaceStreamData hands it the provider, and every caller
        // does that next.
        Handle stream = Handle::newStream(&pdf);
        provider->add(stream.getObjGen(), extent);
        return stream;
    }

    // A profile goes into the book once, however many pages carry it; its bytes wait in the
    // spill file like the images'.
    Handle profile_stream(const std::vector<uint8_t>& icc, int components)
    {
        const std::string_view bytes(reinterpret_cast<const char*>(icc.data()), icc.size());
        auto& candidates = profiles[std::hash<std::string_view>{}(bytes)];
        std::vector<uint8_t> stored;
        for (const auto& [extent, stream] : candidates) {
            if (extent.length != icc.size())
                continue;
            stored.resize(icc.size());
            // The stored copy is read back from the spill file rather than kept in memory.
            if (spill.read(extent.offset, stored.data(), stored.size()) && stored == icc)
                return stream;
        }
        const SpillExtent extent{spill.size(), icc.size()};
        if (!spill.append(icc.data(), icc.size()))
            throw std::runtime_error("spill file write failed");
        Handle stream = data_stream(extent);
        // With no filter, the profile bytes are written raw.
        stream.replaceStreamData(provider, Handle::newNull(), Handle::newNull());
        // /N is the profile's component count: 1, 3 or 4.
        stream.getDict().replaceKey("/N", Handle::newInteger(components));
        candidates.emplace_back(extent, stream);
        return stream;
    }

    // Page boxes and decode parameters, as indirect objects shared by the pages that have the
    // same ones, under a key naming their values.
    template <typename Make> Handle shared(const std::string& key, Make&& make)
    {
        const auto found = shared_objects.find(key);
        if (found != shared_objects.end())
            return found->second;
        // make runs only on the first request for a key, so every page asking with that key shares
        // one indirect object: all pages of 612 by 792 points share the media box keyed "M612
        // 792".
        Handle made = pdf.makeIndirectObject(make());
        shared_objects.emplace(key, made);
        return made;
    }

    // Names and numbers that recur on every page are made once and shared: they are never
    // changed, and each of qpdf's objects costs far more memory than its value.
    Handle name(const std::string& text)
    {
        const auto found = names.find(text);
        if (found != names.end())
            return found->second;
        return names.emplace(text, Handle::newName(text)).first->second;
    }

    Handle integer(long long value)
    {
        const auto found = integers.find(value);
        if (found != integers.end())
            return found->second;
        return integers.emplace(value, Handle::newInteger(value)).first->second;
    }

    // Pages of one size share one content stream.
    Handle content_stream(const std::string& content)
    {
        const auto found = contents.find(content);
        if (found != contents.end())
            return found->second;
        // The content names only /Im0 and the placement, so pages of one orientation and size
        // repeat the same text and get the same stream.
        Handle stream = Handle::newStream(&pdf, content);
        contents.emplace(content, stream);
        return stream;
    }

    // Colour spaces with a profile or a palette are shared by the pages that have the same.
    Handle colour_space(const PdfImage& image)
    {
        Handle base;
        std::string key;
        if (!image.icc.empty()) {
            const Handle profile = profile_stream(image.icc, pdf_colour_components(image.colours));
            // The key uses the profile's object id, and profile_stream gives equal profiles the
            // same stream, so equal profiles share one colour space.
            key = "I" + std::to_string(profile.getObjectID());
            base = shared(key, [&] { return Handle::newArray({name("/ICCBased"), profile}); });
        } else if (image.colours == PdfColours::Rgb || image.colours == PdfColours::Indexed) {
            // An Indexed image without a profile takes DeviceRGB as its base, because its palette
            // holds three bytes per entry.
            base = name("/DeviceRGB");
        } else if (image.colours == PdfColours::Cmyk) {
            base = name("/DeviceCMYK");
        } else {
            base = name("/DeviceGray");
        }
        if (image.colours != PdfColours::Indexed)
            return base;
        // Trailing bytes short of a full entry are left out: a palette of 2 entries gives a 6-byte
        // lookup and a highest index of 1.
        const size_t entries = image.palette.size() / 3;
        const std::string lookup(image.palette.begin(),
                                 image.palette.begin() + static_cast<std::ptrdiff_t>(entries * 3));
        // The key holds the base's key and the palette bytes themselves. Device bases have an
        // empty key, which gives "X " followed by the bytes.
        return shared("X" + key + " " + lookup, [&] {
            return Handle::newArray({name("/Indexed"), base,
                                     Handle::newInteger(static_cast<long long>(entries) - 1),
                                     Handle::newString(lookup)});
        });
    }

    Handle image_object(const PdfImage& image)
    {
        Handle stream = data_stream(image.data);
        Handle parms = Handle::newNull();
        // CCITT parameters depend on K, the width, the height and BlackIs1, and are shared by
        // pages that agree on all four.
        if (image.filter == "/CCITTFaxDecode") {
            parms =
                shared("K" + std::to_string(image.ccitt_k) + " " + std::to_string(image.width) +
                           " " + std::to_string(image.height) + (image.black_is_1 ? " 1" : " 0"),
                       [&] {
                           Handle made = Handle::newDictionary();
                           made.replaceKey("/K", Handle::newInteger(image.ccitt_k));
                           made.replaceKey("/Columns", integer(image.width));
                           made.replaceKey("/Rows", integer(image.height));
                           if (image.black_is_1)
                               made.replaceKey("/BlackIs1", Handle::newBool(true));
                           return made;
                       });
        } else if (image.predictor == 2) {
            const int colours = pdf_colour_components(image.colours);
            parms = shared("P" + std::to_string(colours) + " " + std::to_string(image.bits) + " " +
                               std::to_string(image.width),
                           [&] {
                               Handle made = Handle::newDictionary();
                               made.replaceKey("/Predictor", Handle::newInteger(2));
                               made.replaceKey("/Colors", Handle::newInteger(colours));
                               made.replaceKey("/BitsPerComponent", integer(image.bits));
                               made.replaceKey("/Columns", integer(image.width));
                               return made;
                           });
        }
        stream.replaceStreamData(
            provider, image.filter.empty() ? Handle::newNull() : name(image.filter), parms);
        Handle dict = stream.getDict();
        dict.replaceKey("/Type", name("/XObject"));
        dict.replaceKey("/Subtype", name("/Image"));
        dict.replaceKey("/Width", integer(image.width));
        dict.replaceKey("/Height", integer(image.height));
        dict.replaceKey("/BitsPerComponent", integer(image.bits));
        dict.replaceKey("/ColorSpace", colour_space(image));
        // A Decode range of 1 0 for each component inverts every sample. Indexed images get no
        // Decode array, because components is 0 for them.
        if (image.inverted) {
            std::vector<Handle> decode;
            const int components =
                image.colours == PdfColours::Indexed ? 0 : pdf_colour_components(image.colours);
            for (int i = 0; i < components; ++i) {
                decode.push_back(Handle::newInteger(1));
                decode.push_back(Handle::newInteger(0));
            }
            if (!decode.empty())
                dict.replaceKey("/Decode", Handle::newArray(decode));
        }
        // The mask is a separate DeviceGray image stream of mask_bits bits per sample, linked from
        // the image as /SMask.
        if (image.mask.length != 0) {
            Handle mask = data_stream(image.mask);
            mask.replaceStreamData(provider, name("/FlateDecode"), Handle::newNull());
            Handle mask_dict = mask.getDict();
            mask_dict.replaceKey("/Type", name("/XObject"));
            mask_dict.replaceKey("/Subtype", name("/Image"));
            mask_dict.replaceKey("/Width", integer(image.width));
            mask_dict.replaceKey("/Height", integer(image.height));
            mask_dict.replaceKey("/BitsPerComponent", integer(image.mask_bits));
            mask_dict.replaceKey("/ColorSpace", name("/DeviceGray"));
            // /Matte holds one zero for each colour component and tells a reader that the colours
            // were premultiplied by alpha.
            if (image.mask_premultiplied) {
                std::vector<Handle> matte(static_cast<size_t>(pdf_colour_components(image.colours)),
                                          Handle::newInteger(0));
                mask_dict.replaceKey("/Matte", Handle::newArray(matte));
            }
            dict.replaceKey("/SMask", mask);
        }
        return stream;
    }

    bool add_page(const PdfImage& image)
    {
        // The size in points is pixels times 72 over pixels per inch: 2550 pixels at 300 give 612
        // points. Without a resolution, one pixel is one point.
        const double xres = image.xres > 0 ? image.xres : default_resolution;
        const double yres = image.yres > 0 ? image.yres : default_resolution;
        double width = image.width * 72.0 / xres;
        double height = image.height * 72.0 / yres;
        // Orientations 5 to 8 turn rows into columns.
        if (image.orientation >= 5)
            std::swap(width, height);
        // Each side is at least one point, so a tiny image at a high resolution still yields a
        // valid page.
        width = std::max(width, 1.0);
        height = std::max(height, 1.0);
        Handle xobject = image_object(image);
        sixteen_bit =
            sixteen_bit || image.bits == 16 || (image.mask.length != 0 && image.mask_bits == 16);
        Handle resources = Handle::newDictionary();
        Handle xobjects = Handle::newDictionary();
        xobjects.replaceKey("/Im0", xobject);
        resources.replaceKey("/XObject", xobjects);
        const std::string content =
            "q " + placement(image.orientation, width, height) + " cm /Im0 Do Q\n";
        Handle page = Handle::newDictionary();
        page.replaceKey("/Type", name("/Page"));
        page.replaceKey("/MediaBox",
                        shared("M" + number_text(width) + " " + number_text(height), [&] {
                            return Handle::newArray({Handle::newInteger(0), Handle::newInteger(0),
                                                     Handle::newReal(number_text(width)),
                                                     Handle::newReal(number_text(height))});
                        }));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", content_stream(content));
        page = pdf.makeIndirectObject(page);
        // false appends the page after the pages already added.
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
        ++pages;
        // Only the first page added after begin_source takes the outline entry, so the entry
        // points at the start of its source.
        if (title_pending) {
            outline.push_back({pending_title, page});
            title_pending = false;
        }
        return true;
    }

    // Adds a page built by `fill`; the spill data of a failed page stay unused.
    template <typename Fill> int add(Fill&& fill)
    {
        // A book whose spill file is not open adds no page.
        if (!spill.is_open())
            return 0;
        PdfImage image;
        try {
            if (!fill(image))
                return 0;
            return add_page(image) ? 1 : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }

    void write_metadata()
    {
        // The title is the output file's name after the last slash, without its extension.
        const std::wstring name = platform::remove_extension(
            output_path.substr(output_path.find_last_of(L'/') == std::wstring::npos
                                   ? 0
                                   : output_path.find_last_of(L'/') + 1));
        const std::string title = platform::to_utf8(name);
        const std::string producer = std::string("Plicora ") + platform::program_version();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // tm_gmtoff is the local offset from UTC in seconds, east positive.
        localtime_r(&now, &local);
        const long offset = local.tm_gmtoff;
        // An offset of 19800 seconds is 330 minutes, written "+05'30'" in the PDF date and
        // "+05:30" in the XMP date.
        const long offset_minutes = (offset < 0 ? -offset : offset) / 60;
        const char sign = offset < 0 ? '-' : '+';
        char pdf_date[64];
        // Both strings name the same moment: one in the Info dictionary's date form, the other in
        // XMP's ISO 8601 form.
        std::snprintf(pdf_date, sizeof pdf_date, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, sign, offset_minutes / 60, offset_minutes % 60);
        char xmp_date[64];
        std::snprintf(xmp_date, sizeof xmp_date, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, sign, offset_minutes / 60, offset_minutes % 60);

        Handle info = Handle::newDictionary();
        info.replaceKey("/Title", Handle::newUnicodeString(title));
        info.replaceKey("/Producer", Handle::newUnicodeString(producer));
        info.replaceKey("/CreationDate", Handle::newString(pdf_date));
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

        // The XMP packet repeats the Info dictionary's title and producer, escaped for XML.
        const std::string xmp =
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
            " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
            "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
            "<dc:format>application/pdf</dc:format>\n"
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
            xml_escaped(title) +
            "</rdf:li></rdf:Alt></dc:title>\n"
            "<xmp:CreateDate>" +
            std::string(xmp_date) + "</xmp:CreateDate>\n<xmp:CreatorTool>" + xml_escaped(producer) +
            "</xmp:CreatorTool>\n<pdf:Producer>" + xml_escaped(producer) +
            "</pdf:Producer>\n"
            "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
        // Stored without a filter, since finish turns stream compression off.
        Handle metadata = Handle::newStream(&pdf, xmp);
        metadata.getDict().replaceKey("/Type", Handle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", Handle::newName("/XML"));
        pdf.getRoot().replaceKey("/Metadata", metadata);
    }

    void write_outline()
    {
        if (outline.empty())
            return;
        // The outline is flat: one item for each source that added a page, in order, each linked
        // to its neighbours.
        Handle root = pdf.makeIndirectObject(Handle::newDictionary());
        root.replaceKey("/Type", Handle::newName("/Outlines"));
        std::vector<Handle> items;
        for (const OutlineEntry& entry : outline) {
            Handle item = pdf.makeIndirectObject(Handle::newDictionary());
            item.replaceKey("/Title", Handle::newUnicodeString(entry.title));
            item.replaceKey("/Parent", root);
            // /Fit shows the whole first page of the source.
            item.replaceKey("/Dest", Handle::newArray({entry.first_page, Handle::newName("/Fit")}));
            if (!items.empty()) {
                item.replaceKey("/Prev", items.back());
                items.back().replaceKey("/Next", item);
            }
            items.push_back(item);
        }
        root.replaceKey("/First", items.front());
        root.replaceKey("/Last", items.back());
        // /Count is the number of items, all on one level.
        root.replaceKey("/Count", Handle::newInteger(static_cast<long long>(items.size())));
        pdf.getRoot().replaceKey("/Outlines", root);
        // Makes a viewer open the document with the outline shown.
        pdf.getRoot().replaceKey("/PageMode", Handle::newName("/UseOutlines"));
    }
};

PdfBook::PdfBook() = default;

PdfBook::~PdfBook()
{
    discard();
}

bool PdfBook::open(const std::wstring& path)
{
    // Any earlier book is dropped unfinished.
    discard();
    try {
        auto state = std::make_unique<State>();
        state->output_path = path;
        // emptyPDF gives qpdf a fresh document to add pages to.
        state->pdf.emptyPDF();
        if (!state->spill.create(platform::to_utf8(path)))
            return false;
        // The state is kept only once the spill file exists, so a failed open leaves the book
        // closed.
        m_state = std::move(state);
        return true;
    } catch (const std::exception&) {
        // An exception while building the state is reported as ENOMEM.
        errno = ENOMEM;
        return false;
    }
}

void PdfBook::set_log(PdfLog log)
{
    // Before open there is no state, and the log is dropped.
    if (m_state)
        m_state->log = std::move(log);
}

void PdfBook::begin_source(const std::wstring& title)
{
    if (!m_state)
        return;
    // The title is kept as UTF-8 for the outline, and the next page added takes it.
    m_state->pending_title = platform::to_utf8(title);
    m_state->title_pending = true;
}

int PdfBook::add_tiff_page(TIFF* input, t2p_context* context)
{
    if (!m_state)
        return 0;
    State& state = *m_state;
    return state.add(
        [&](PdfImage& image) { return tiff_page_image(input, context, state.spill, image); });
}

int PdfBook::add_jpeg_data(const uint8_t* data, size_t size)
{
    if (!m_state)
        return 0;
    State& state = *m_state;
    const int added = state.add(
        [&](PdfImage& image) { return jpeg_stream_image(data, size, state.spill, image); });
    // A stream without its end marker goes in all the same, reported as damaged.
    if (added && !jpeg_stream_has_end(data, size))
        decode_status_set(decode_corrupt);
    return added;
}

int PdfBook::add_decoded_image(const DecodedImage& decoded)
{
    if (!m_state)
        return 0;
    State& state = *m_state;
    return state.add(
        [&](PdfImage& image) { return decoded_image_to_pdf(decoded, state.spill, image); });
}

int PdfBook::add_file(const std::wstring& path, const std::function<bool(int page)>& page_chosen)
{
    if (!m_state)
        return 0;
    State& state = *m_state;
    const auto log = [&](int code) {
        if (state.log)
            state.log(path, code);
    };
    const size_t slash = path.find_last_of(L'/');
    // The outline title is the file's name. It is set before any check, so each file starts its
    // own entry.
    begin_source(slash == std::wstring::npos ? path : path.substr(slash + 1));

    InputSourceStatus status = InputSourceStatus::CannotOpen;
    InputSource* source = open_input_source(path, &status);
    if (source == nullptr) {
        // A CannotOpen status is not logged.
        if (status == InputSourceStatus::NotRegular)
            log(log_unknown_kind);
        else if (status == InputSourceStatus::ReadFailed)
            log(log_read_failed);
        return 0;
    }
    size_t head_length = 0;
    const uint8_t* head = input_source_head(source, &head_length);
    // A source too short to identify is returned with no log entry.
    if (head_length < 4) {
        close_input_source(source);
        return 0;
    }
    // The kind is told by the first bytes: II or MM for TIFF, FF D8 for JPEG, BM, GIF, and PNG at
    // bytes 1 to 3.
    const bool tiff = (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
    const bool jpeg = head[0] == 0xFF && head[1] == 0xD8;
    const bool image = (head[0] == 'B' && head[1] == 'M') ||
                       (head[0] == 'G' && head[1] == 'I' && head[2] == 'F') ||
                       (head[1] == 'P' && head[2] == 'N' && head[3] == 'G');
    if (tiff) {
        int page_count = 0;
        t2p_context* context = nullptr;
        // From here on the TIFF handle owns source, so the paths below do not close it themselves.
        TIFF* input = t2p_open_source(source, path, &page_count, &context);
        if (input == nullptr) {
            log(log_read_failed);
            return 0;
        }
        if (page_count <= 0) {
            // With no pages, a broken directory chain is logged as corrupt, and anything else as
            // empty.
            log(context->chain_broken ? log_corrupt : log_empty);
            t2p_close_input(input, context);
            return 0;
        }
        int added = 1;
        // Page numbers given to page_chosen are 1-based, and the loop stops at the first page that
        // fails.
        for (int page = 0; page < page_count && added; ++page) {
            if (page_chosen && !page_chosen(page + 1))
                continue;
            context->current_page = static_cast<decltype(context->current_page)>(page);
            // This must come before add_tiff_page, which reads the page as this call analysed it.
            t2p_read_tiff_image(context, input);
            // The counter is read before and after the page, so only failures during this page
            // count.
            const uint64_t read_failures = buffered_input_read_failures(input);
            added = add_tiff_page(input, context);
            // A read that came back short (the file shrank) is a read failure, not the page's.
            if (buffered_input_read_failures(input) != read_failures) {
                log(log_read_failed);
                added = 0;
            }
        }
        // The pages before a broken chain went in, but the file is still reported as damaged.
        if (added && context->chain_broken)
            decode_status_set(decode_corrupt);
        t2p_close_input(input, context);
        return added;
    }
    if (!jpeg && !image) {
        close_input_source(source);
        log(log_unknown_kind);
        return 0;
    }
    // The buffer kept in State is reused for each file.
    std::vector<uint8_t>& data = state.file_data;
    const bool read = read_input_source(source, data);
    close_input_source(source);
    if (!read) {
        log(log_read_failed);
        return 0;
    }
    if (jpeg)
        return add_jpeg_data(data.data(), data.size());
    int result = 0;
    int number = 0;
    for_each_image_frame(data.data(), data.size(), [&](DecodedImage& frame) {
        // Frames are numbered from 1; a frame not chosen returns 1 and adds nothing.
        if (page_chosen && !page_chosen(++number))
            return 1;
        result = add_decoded_image(frame);
        return result;
    });
    // The result of the last frame handled, or 0 when no frame was added.
    return result;
}

int PdfBook::page_count() const
{
    // 0 once the book is finished or discarded.
    return m_state ? m_state->pages : 0;
}

int PdfBook::write_error() const
{
    // The spill file's error code; finish returns it and writes nothing.
    return m_state ? m_state->spill.error() : 0;
}

bool PdfBook::finish()
{
    platform::PendingFile output;
    if (finish(output) != 0)
        return false;
    // Only a fully written file is committed to the output path.
    return platform::commit_pending_file(output);
}

int PdfBook::finish(platform::PendingFile& output)
{
    if (!m_state)
        return EINVAL;
    State& state = *m_state;
    // A book without pages gives ENODATA. In both cases the state is dropped and nothing is
    // written.
    if (state.pages == 0 || state.spill.error() != 0) {
        const int error = state.pages == 0 ? ENODATA : state.spill.error();
        discard();
        return error;
    }
    if (!platform::create_pending_file(platform::to_utf8(state.output_path), output)) {
        // The errno left by creating the pending file, or EIO when it left none.
        const int error = errno != 0 ? errno : EIO;
        discard();
        return error;
    }
    // qpdf writes in small pieces; a large stream buffer keeps that to a few system calls.
    FILE* file = std::fopen(output.temporary_path.c_str(), "wb");
    if (file == nullptr) {
        const int error = errno != 0 ? errno : EIO;
        platform::discard_pending_file(output);
        discard();
        return error;
    }
    // The buffer is declared before the write and used until fclose, so the stdio buffer never
    // outlives its memory.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    int error = 0;
    // errno is cleared so that a value set during the write can be told from an older one.
    errno = 0;
    try {
        // Metadata and outline go in before write(), which writes only the objects the document
        // holds at that point.
        state.write_metadata();
        state.write_outline();
        // false means the writer does not close the file; fclose below closes it, so its flush
        // error can be seen.
        QPDFWriter writer(state.pdf, output.temporary_path.c_str(), file, false);
        // The image data go out exactly as they were prepared.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        // Soft masks need PDF 1.4, 16-bit samples 1.5.
        writer.setMinimumPDFVersion(state.sixteen_bit ? "1.5" : "1.4");
        writer.write();
    } catch (const std::exception&) {
        // qpdf reports a failed write as an exception; errno still tells why.
        error = errno != 0 ? errno : EIO;
    }
    // fclose flushes the last buffered bytes, so a full disk can first show up here.
    if (std::fclose(file) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    // The pending file is dropped only on error; on success the caller commits it.
    if (error != 0)
        platform::discard_pending_file(output);
    // The state is dropped on success too, so the book must be opened again before more use.
    m_state.reset();
    return error;
}

void PdfBook::discard()
{
    // Drops the spill file, the qpdf document and the caches without writing anything.
    m_state.reset();
}
