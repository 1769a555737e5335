#pragma once
// The program's version. CMake's project VERSION defines it, in one place for the command
// line, the about box and the package.

namespace platform {

// "2.04" and the like.
const char* program_version();

} // namespace platform
