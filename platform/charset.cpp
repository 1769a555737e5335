/*
 * Finds the current locale's character set and converts 8-bit text in a named set to UTF-16LE
 * through iconv. IconvHandle owns the conversion descriptor, so every early return in
 * convert_to_utf16le closes it. The converter grows its output buffer whenever iconv reports it
 * full, then makes a final call with no input to flush any shift state.
 */
#include "platform/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

class IconvHandle
{
  public:
    // iconv_open returns (iconv_t)-1 on failure, which valid() tests for.
    IconvHandle(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        // A failed handle is never passed to iconv_close.
        if (valid())
            iconv_close(m_handle);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_handle; }

  private:
    iconv_t m_handle;
};

} // namespace

std::string locale_charset()
{
    // Under the "C" locale, glibc reports "ANSI_X3.4-1968", its name for ASCII.
    const char* name = nl_langinfo(CODESET);
    if (name == nullptr || *name == '\0' || std::strcmp(name, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(name, "ASCII") == 0)
        return "UTF-8";
    return name;
}

bool convert_to_utf16le(std::string_view bytes, const char* charset, std::string& utf16le)
{
    // Cleared first, so every false return leaves the output empty.
    utf16le.clear();
    if (charset == nullptr)
        return false;
    IconvHandle converter("UTF-16LE", charset);
    if (!converter.valid())
        return false;

    // Every input byte yields at most one character, at most four bytes of UTF-16.
    std::string out(bytes.size() * 4 + 16, '\0');
    // iconv takes a non-const input pointer but does not write through it.
    char* in_pointer = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* out_pointer = out.data();
    size_t out_left = out.size();
    bool flushed = false;
    while (!flushed) {
        // The last call, with no input, flushes a stateful encoding's shift state.
        const bool flushing = in_left == 0;
        const size_t result =
            flushing ? iconv(converter.get(), nullptr, nullptr, &out_pointer, &out_left)
                     : iconv(converter.get(), &in_pointer, &in_left, &out_pointer, &out_left);
        if (result == static_cast<size_t>(-1)) {
            // EILSEQ or EINVAL (invalid or truncated input) ends the conversion with false.
            if (errno != E2BIG)
                return false;
            const size_t used = out.size() - out_left;
            out.resize(out.size() * 2);
            // The pointer is rebuilt because resize may move the buffer.
            out_pointer = out.data() + used;
            out_left = out.size() - used;
        } else if (flushing) {
            flushed = true;
        }
    }
    // For example, "abc" starts with 3*4+16 = 28 bytes, and 6 are used, so 22 are trimmed.
    out.resize(out.size() - out_left);
    utf16le = std::move(out);
    return true;
}

} // namespace platform
