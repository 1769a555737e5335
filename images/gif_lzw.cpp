/*
 * Decodes one frame's LZW codes into palette indices on demand. read pulls codes through next_code
 * and grows the prefix and suffix table. It unpacks each code's string through push_string onto a
 * stack, which it drains into the caller's buffer, so a string can straddle two calls. reset_table
 * restarts the dictionary on a clear code and keeps the root entries the constructor set.
 */
#include "images/gif_lzw.h"

// With min_code_size 2: clear code 4, end code 5, first free entry 6, and codes 3 bits wide.
GifLzwDecoder::GifLzwDecoder(const uint8_t* data, size_t size, int min_code_size)
    : m_data(data), m_size(size), m_min_code_size(min_code_size), m_clear_code(1u << min_code_size),
      m_end_code((1u << min_code_size) + 1)
{
    for (unsigned i = 0; i < m_clear_code && i < kMaxCodes; ++i) {
        m_suffix[i] = static_cast<uint16_t>(i);
        m_first[i] = static_cast<uint16_t>(i);
    }
    reset_table();
}

void GifLzwDecoder::reset_table()
{
    m_next_free = m_end_code + 1;
    m_code_size = m_min_code_size + 1;
    m_previous = -1;
}

bool GifLzwDecoder::next_code(unsigned& code)
{
    // Codes are packed least significant bit first; the buffer holds at most 19 bits, since a byte
    // is added only while fewer than 12 bits are held.
    while (m_bit_count < m_code_size) {
        if (m_position >= m_size)
            return false;
        m_bit_buffer |= static_cast<uint32_t>(m_data[m_position++]) << m_bit_count;
        m_bit_count += 8;
    }
    code = m_bit_buffer & ((1u << m_code_size) - 1);
    m_bit_buffer >>= m_code_size;
    m_bit_count -= m_code_size;
    return true;
}

uint16_t GifLzwDecoder::push_string(unsigned code)
{
    // Table strings are at most kMaxCodes long, so the stack cannot overflow.
    while (code >= m_clear_code && m_stack_size < m_stack.size()) {
        m_stack[m_stack_size++] = m_suffix[code];
        code = m_prefix[code];
    }
    if (m_stack_size < m_stack.size())
        m_stack[m_stack_size++] = static_cast<uint16_t>(code);
    return static_cast<uint16_t>(code);
}

size_t GifLzwDecoder::read(uint16_t* out, size_t count)
{
    size_t produced = 0;
    while (produced < count) {
        if (m_stack_size > 0) {
            out[produced++] = m_stack[--m_stack_size];
            continue;
        }
        if (m_state != State::Running)
            break;
        unsigned code = 0;
        if (!next_code(code)) {
            m_state = State::DataEnded;
            break;
        }
        if (code == m_clear_code) {
            reset_table();
            continue;
        }
        if (code == m_end_code) {
            m_state = State::EndCode;
            break;
        }
        // A code past the next free entry cannot be decoded: the frame ends here.
        if (code > m_next_free || (m_previous < 0 && code >= m_clear_code)) {
            m_state = State::BadCode;
            break;
        }
        // After a clear code, the first code must be a root and adds no entry.
        if (m_previous < 0) {
            push_string(code);
            m_previous = static_cast<int>(code);
            continue;
        }
        uint16_t first = 0;
        if (code < m_next_free) {
            first = push_string(code);
        } else {
            // The code being defined right now: previous string plus its own first index.
            first = m_first[m_previous];
            m_stack[m_stack_size++] = first;
            push_string(static_cast<unsigned>(m_previous));
        }
        // The width grows once the next entry needs another bit, e.g. from 3 to 4 bits when entry
        // 8 is reached; at 4096 entries the table stops growing and codes stay 12 bits wide.
        if (m_next_free < kMaxCodes) {
            m_prefix[m_next_free] = static_cast<uint16_t>(m_previous);
            m_suffix[m_next_free] = first;
            m_first[m_next_free] = m_first[m_previous];
            ++m_next_free;
            if (m_next_free == (1u << m_code_size) && m_code_size < 12)
                ++m_code_size;
        }
        m_previous = static_cast<int>(code);
    }
    return produced;
}
