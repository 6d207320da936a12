// The plugin's elements.
#pragma once

#include <gst/gst.h>

namespace zaqgst {

GType sink_get_type();
GType src_get_type();
GType audio_sink_get_type();
GType audio_src_get_type();
GType device_provider_get_type();

// The caps a jack's FIFO can carry at all (before a board is open).
GstCaps *template_caps();
// The sound of a jack: 48 kHz, 32-bit, 1 to 16 channels.
GstCaps *audio_template_caps();

} // namespace zaqgst
