#include "images/decode_status.h"

#include <cstdint>

namespace {

// One value per thread: books merged side by side each reset and read their own status.
thread_local int32_t t_status = 0;

} // namespace

void decode_status_reset()
{
    t_status = 0;
}

void decode_status_set(int code)
{
    // The first damage reported since the last reset is the one that stays.
    if (code == 0 || t_status == 0)
        t_status = code;
}

int decode_status_get()
{
    return t_status;
}
