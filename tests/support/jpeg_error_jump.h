#pragma once
// libjpeg errors for fixtures: an error unwinds to the caller's setjmp instead of ending the
// process, and libjpeg's messages are not printed.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace fixtures {

struct JpegErrorJump
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The error manager to put in `info.err`; setjmp(error.jump) before the first libjpeg call.
jpeg_error_mgr* jpeg_error_jump(JpegErrorJump& error);

} // namespace fixtures
