#include "platform/version.h"

#include "plicora_version_config.h"

namespace platform {

const char* program_version()
{
    return PLICORA_VERSION;
}

} // namespace platform
