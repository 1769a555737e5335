/*
 * Sets up a libjpeg error manager that jumps back to the caller's setjmp and prints nothing.
 */
#include "support/jpeg_error_jump.h"

namespace fixtures {

namespace {

void jump_to_caller(j_common_ptr info)
{
    // This is valid because info->err points at manager, the first member of JpegErrorJump.
    std::longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1);
}

void no_output(j_common_ptr) {}

} // namespace

jpeg_error_mgr* jpeg_error_jump(JpegErrorJump& error)
{
    jpeg_error_mgr* manager = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_to_caller;
    error.manager.output_message = no_output;
    return manager;
}

} // namespace fixtures
