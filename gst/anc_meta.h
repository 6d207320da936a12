// A frame's ancillary packets between the FIFO and GStreamer metas:
// CEA-708 caption data packets as GstVideoCaptionMeta (CEA-708 CDP), AFD
// and bar data as GstVideoAFDMeta and GstVideoBarMeta, every other packet
// as a custom meta named kAncMetaName whose structure holds "did",
// "sdid" (guint), "line" (guint), "field" (gint, 0 or 1), "vanc"
// (gboolean) and "data" (GBytes).
#pragma once

#include <zaqoem.h>

#include <gst/gst.h>

#include <string>

namespace zaqgst {

constexpr const char *kAncMetaName = "ZaqoemAncMeta";
// Registers the custom meta; once, at plugin load.
void register_anc_meta();

// Appends the packets of `buffer`'s metas to an output FIFO buffer.
// `interlaced`: the jack carries two fields; `wide`: its picture is 16:9.
// Returns the packets that did not fit (too long, or the list was full).
unsigned write_anc(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *fifo_buffer, GstBuffer *buffer, bool interlaced,
                   bool wide);
// Attaches the packets of a captured FIFO buffer to `buffer` as metas.
void read_anc(kx_handle kx, kx_fifo *fifo, const kx_fifo_buffer *fifo_buffer, GstBuffer *buffer, bool interlaced);

} // namespace zaqgst
