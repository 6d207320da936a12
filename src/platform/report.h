// Diagnostic services: the debugger output and the modal error and
// assertion boxes, all delivered to the installed report handler.
#pragma once

namespace kx::platform {

// One line for the debugger output.
void debug_output(const char *text);
// A modal box with a title; here, one report to the handler.
void message_box(int kind, const char *title, const char *text);

} // namespace kx::platform
