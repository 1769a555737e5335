#pragma once
// The variable-length LZW code stream of one GIF frame, decoded incrementally.
#include <array>
#include <cstddef>
#include <cstdint>

class GifLzwDecoder
{
  public:
    enum class State { Running, EndCode, DataEnded, BadCode };

    // `data` holds the frame's sub-block contents joined; `min_code_size` is 1 to 11.
    GifLzwDecoder(const uint8_t* data, size_t size, int min_code_size);

    // Delivers up to `count` palette indices into `out`; fewer once the stream stops
    // (see state()).
    size_t read(uint16_t* out, size_t count);
    State state() const { return m_state; }

  private:
    static constexpr int kMaxCodes = 4096;

    bool next_code(unsigned& code);
    void reset_table();
    // Pushes the string of `code` onto the pending stack (reversed) and returns its first
    // index.
    uint16_t push_string(unsigned code);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    uint32_t m_bit_buffer = 0;
    int m_bit_count = 0;

    int m_min_code_size;
    unsigned m_clear_code;
    unsigned m_end_code;
    unsigned m_next_free = 0;
    int m_code_size = 0;
    int m_previous = -1;
    State m_state = State::Running;

    std::array<uint16_t, kMaxCodes> m_prefix{};
    std::array<uint16_t, kMaxCodes> m_suffix{};
    std::array<uint16_t, kMaxCodes> m_first{};
    std::array<uint16_t, kMaxCodes + 1> m_stack{};
    size_t m_stack_size = 0;
};
