#pragma once
// A scratch folder that disappears with the test, and whole-file helpers for byte checks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

// A fresh folder under the temporary folder ($TMPDIR, else /tmp), removed with everything in
// it when the object goes.
class ScratchFolder
{
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path file(const std::string& name) const { return m_path / name; }
    // The same as UTF-8 text and as the wide path the platform layer takes.
    std::string text_file(const std::string& name) const { return file(name).string(); }
    std::wstring wide_file(const std::string& name) const;

  private:
    std::filesystem::path m_path;
};

// Empty when the file is missing.
std::vector<uint8_t> read_file(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The same with the bytes held in a string.
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& bytes);
bool file_exists(const std::filesystem::path& path);
// UTF-16LE bytes of a UTF-8 text, without a byte-order mark.
std::string utf16le(const std::string& utf8);

} // namespace fixtures
