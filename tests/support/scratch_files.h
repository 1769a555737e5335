#pragma once
// A scratch folder that disappears with the test, and whole-file helpers for byte checks.
#include <string>

namespace scratch_files {

class ScratchFolder
{
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, without a trailing '/'.
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::wstring wide_file(const std::string& name) const;

  private:
    std::string m_path;
};

// Empty string when the file is missing.
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// UTF-16LE bytes of a UTF-8 text, without a byte-order mark.
std::string utf16le(const std::string& utf8);

} // namespace scratch_files
