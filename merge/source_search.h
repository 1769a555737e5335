#pragma once
// The folder search that finds the source files of a merge by their extensions.
#include "platform/directory.h"

#include <string>
#include <vector>

// The pattern string of the merge's file kinds: "*.tif;*.tiff", then ";*.jpg;*.jpeg",
// ";*.bmp;*.dib", ";*.png" and ";*.gif" for the kinds ticked.
std::wstring merge_source_pattern(bool jpg, bool bmp, bool png, bool gif);

// Reports every file of a folder whose extension is in its list, all files of a folder
// before any of its subfolders, in the order the file system lists them.
class CSrchDir
{
  public:
    virtual ~CSrchDir() = default;

    // Splits `pattern` into extensions at every blank, ';' and '*' ("*.tif;*.tiff" gives
    // ".tif" and ".tiff"); clears the stop flag. An empty `excluded_folder` means none.
    virtual void Init(const std::wstring& pattern, int user_value, int recurse,
                      const std::wstring& excluded_folder);
    virtual void OnFile(const std::wstring& path, const platform::DirectoryEntry& entry);
    virtual void OnEnterDir(const std::wstring& folder, const platform::DirectoryEntry& entry);
    virtual void OnLeaveDir(const std::wstring& folder, const platform::DirectoryEntry& entry);

    // Searches `folder`, a path ending in '/'.
    void SearchDir(const std::wstring& folder);

    const std::vector<std::wstring>& Extensions() const { return m_extensions; }

  protected:
    // Ends the search at the next entry.
    void Stop() { m_stop = 1; }

    std::wstring m_excluded_folder; // with a trailing '/'; empty: none
    int m_user_value = 0;
    int m_stop = 0;
    int m_recurse = 0;
    std::vector<std::wstring> m_extensions;

  private:
    bool matches(const std::wstring& name) const;
};

class CSrchDirCount : public CSrchDir
{
  public:
    // The number of matching files below `folder`; 0 when it is empty or unreadable.
    int Search(const std::wstring& folder, const std::wstring& pattern, int recurse,
               const std::wstring& excluded_folder);
    void OnFile(const std::wstring& path, const platform::DirectoryEntry& entry) override;

    int m_count = 0;
};

class CSrchDirCollect : public CSrchDir
{
  public:
    // Stores the bare names of the matching files into `names` from its first entry on, at
    // most names.size() of them, and returns how many were stored.
    int SearchInto(const std::wstring& folder, const std::wstring& pattern, int recurse,
                   const std::wstring& excluded_folder, std::vector<std::wstring>& names);
    void OnFile(const std::wstring& path, const platform::DirectoryEntry& entry) override;

  private:
    std::vector<std::wstring>* m_names = nullptr;
    size_t m_next = 0;
};
