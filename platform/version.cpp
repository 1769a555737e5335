/*
 * Returns the PLICORA_VERSION string from plicora_build_config.h.
 */
#include "platform/version.h"

#include "plicora_build_config.h"

namespace platform {

const char* program_version()
{
    return PLICORA_VERSION;
}

} // namespace platform
