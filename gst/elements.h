// The plugin's elements.
#pragma once

#include <gst/gst.h>

namespace zaqgst {

GType sink_get_type();
GType src_get_type();

// The caps a jack's FIFO can carry at all (before a board is open).
GstCaps *template_caps();

} // namespace zaqgst
