/*
 * Implements the scratch folder and the whole-file helpers. The constructor makes a uniquely named
 * folder with mkdtemp and the destructor removes it recursively. The read and write helpers move
 * whole files as raw bytes, through a vector or a std::string.
 */
#include "support/scratch_files.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fixtures {

ScratchFolder::ScratchFolder()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp rewrites the trailing XXXXXX in place, which is why
    // the string's own buffer is passed.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/plicora-test-XXXXXX";
    // On failure the test is marked failed but carries on, and m_path stays empty, so the
    // destructor removes nothing.
    if (mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "cannot create a scratch folder under " << pattern;
    else
        m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::wstring ScratchFolder::wide_file(const std::string& name) const
{
    return platform::from_utf8(text_file(name));
}

std::vector<uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector, as read_text yields an empty string.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The stream state after the write reports both open and write failures.
    return static_cast<bool>(out);
}

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::string utf16le(const std::string& utf8)
{
    // The text is decoded from UTF-8 to wide text, then re-encoded as UTF-16LE bytes by the
    // platform layer.
    return platform::to_utf16le(platform::from_utf8(utf8));
}

} // namespace fixtures
