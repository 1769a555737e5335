#include <mutex>

#include "images/decode_status.h"

namespace {

std::mutex g_status_lock;
int32_t g_status = 0;

}  // namespace

void decode_status_reset()
{
    std::lock_guard<std::mutex> hold(g_status_lock);
    g_status = 0;
}

void decode_status_set(int code)
{
    std::lock_guard<std::mutex> hold(g_status_lock);
    // The first damage reported since the last reset is the one that stays.
    if (code == 0 || g_status == 0)
        g_status = code;
}

int decode_status_get()
{
    std::lock_guard<std::mutex> hold(g_status_lock);
    return g_status;
}
