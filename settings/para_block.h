#pragma once
// The process-wide store of the user's options: ten integers kept in memory, loaded once
// from the INI file and written back key by key when a value changes.
#include <cstdint>
#include <mutex>
#include <string>

enum ParamIndex : int {
    PARA_MERGE_SORT = 0,
    PARA_MERGE_LIMIT_PAGE = 1,
    PARA_MERGE_LIMIT_PAGE_N = 2,
    PARA_MERGE_ADD_JPG = 3,
    PARA_MERGE_ADD_BMP = 4,
    PARA_MERGE_ADD_PNG = 5,
    PARA_MERGE_ADD_GIF = 6,
    PARA_SPLIT_DIGITS = 7,
    PARA_SPLIT_JPG2JPG = 8,
    PARA_MERGE_VERIFY = 9,
    PARAM_COUNT = 10
};

// The INI key of each ParamIndex, in index order.
extern const wchar_t* const param_keys[PARAM_COUNT];

// The INI section of the options.
inline constexpr const wchar_t* para_block_section = L"ParaBlock";

class CParaBlock
{
  public:
    // −1: no value loaded and none reported yet.
    static constexpr int32_t unset = -1;

    // Reads every option from the settings file (platform::settings_file_path()).
    void Load();
    // The same with an explicit INI file.
    void Load(const std::wstring& ini_path);

    // `value` holds the caller's default on entry. An unset option takes it as its value and
    // leaves it alone; otherwise `value` becomes the option, clamped to [min, max] unless the
    // two are equal. The remembered option is never clamped.
    void GetInt(int32_t& value, ParamIndex index, int32_t min, int32_t max);
    // Remembers `value` and writes it to the INI file only if it differs from the remembered
    // one.
    void SetInt(int32_t value, ParamIndex index);
    // Every option unset, the text value empty; touches no file.
    void ResetAll();

    std::wstring IniPath() const;
    std::wstring GetText() const;

  private:
    // Lock order: integer block first, then text block.
    struct IntBlock
    {
        mutable std::mutex lock;
        std::wstring section;
        int32_t values[PARAM_COUNT] = {unset, unset, unset, unset, unset,
                                       unset, unset, unset, unset, unset};
    };
    struct TextBlock
    {
        mutable std::mutex lock;
        std::wstring section;
        std::wstring value;
    };

    IntBlock m_ints;
    TextBlock m_text;
    // Shared by both blocks; set once by Load.
    std::wstring m_ini_path;
};

// The one store of the process.
CParaBlock& para_block();

// Decimal text to integer: leading blanks and a sign accepted, stops at the first non-digit,
// 0 without digits, saturated to the 32-bit range.
int32_t parse_decimal(const std::wstring& text);
