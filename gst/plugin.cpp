// SPDX-License-Identifier: MIT
// The zaqoem plugin: zaqsink, zaqsrc, zaqaudiosink and zaqaudiosrc, and a
// device provider of the jacks.
#include "anc_meta.h"
#include "elements.h"

#include <gst/video/video.h>

namespace zaqgst {

// Registers the plugin's ancillary metadata, its four elements and its device provider when
// GStreamer loads it, and builds the caps that describe what a jack can carry. Both caps functions
// return a new reference that the caller must release.
GstCaps *template_caps()
{
    return gst_caps_from_string("video/x-raw, format = (string) { UYVY, v210 }, width = (int) [ 1, max ], "
                                "height = (int) [ 1, max ], framerate = (fraction) [ 0/1, max ]");
}

GstCaps *audio_template_caps()
{
    return gst_caps_from_string("audio/x-raw, format = (string) S32LE, layout = (string) interleaved, "
                                "rate = (int) 48000, channels = (int) [ 1, 16 ]");
}

} // namespace zaqgst

namespace {

gboolean plugin_init(GstPlugin *plugin)
{
    zaqgst::register_anc_meta();
    // The chain stops at the first registration that fails, and the plugin then fails to load.
    // GST_RANK_NONE keeps the elements out of automatic selection, so a pipeline has to name them.
    return gst_element_register(plugin, "zaqsink", GST_RANK_NONE, zaqgst::sink_get_type()) &&
           gst_element_register(plugin, "zaqsrc", GST_RANK_NONE, zaqgst::src_get_type()) &&
           gst_element_register(plugin, "zaqaudiosink", GST_RANK_NONE, zaqgst::audio_sink_get_type()) &&
           gst_element_register(plugin, "zaqaudiosrc", GST_RANK_NONE, zaqgst::audio_src_get_type()) &&
           gst_device_provider_register(plugin, "zaqdeviceprovider", GST_RANK_PRIMARY,
                                        zaqgst::device_provider_get_type());
}

} // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zaqoem, "Video through the jacks of zaqoem boards", plugin_init,
                  ZAQOEM_VERSION, "MIT", "zaqoem", "zaqoem")
