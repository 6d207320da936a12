// Ancillary packets and metas.
#include "anc_meta.h"

#include "ancillary.h"

#include <gst/video/video.h>

#include <cstring>
#include <vector>

namespace zaqgst {

namespace {

// Carries ancillary data both ways between GStreamer buffer metas and a FIFO buffer's packet list.
// On output, write_anc has packets_of turn the metas into one sorted list of AncPacket values,
// then passes them singly to kx_fifo_anc; on capture, read_anc draws packets from that same call
// until it stops returning KX_OK and lets kind_of choose the meta for each. Fields are 0 and 1 in
// the metas and AncPacket, but 0 (progressive), 1 and 2 in the FIFO's packets, so both directions
// convert. register_anc_meta must have run before custom metas can be attached.
AncPacket packet_of(uint8_t did, uint8_t sdid, uint32_t line, int field, const uint8_t *data, size_t size)
{
    AncPacket packet;
    packet.did = did;
    packet.sdid = sdid;
    packet.line = line;
    packet.field = field;
    packet.data.assign(data, data + size);
    return packet;
}

// The packets `buffer`'s metas describe. AFD and bar data share one
// packet per field.
std::vector<AncPacket> packets_of(GstBuffer *buffer, bool interlaced, bool wide)
{
    std::vector<AncPacket> packets;
    // Collected over the whole walk and packed after it, because a field's AFD and bar data come
    // as separate metas in either order. has_afd_bar is set by either one, so a bar meta alone
    // still gives a packet, with AFD code 0.
    AfdBar afd_bar[2];
    bool has_afd_bar[2] = {};
    gpointer state = nullptr;
    while (GstMeta *meta = gst_buffer_iterate_meta(buffer, &state)) {
        GType api = meta->info->api;
        if (api == GST_VIDEO_CAPTION_META_API_TYPE) {
            auto *caption = reinterpret_cast<GstVideoCaptionMeta *>(meta);
            // Captions in other forms are passed over without being counted as lost.
            if (caption->caption_type == GST_VIDEO_CAPTION_TYPE_CEA708_CDP)
                packets.push_back(
                    packet_of(kDidCaption, kSdidCaption708, kLineCaption, 0, caption->data, caption->size));
        } else if (api == GST_VIDEO_AFD_META_API_TYPE) {
            auto *afd = reinterpret_cast<GstVideoAFDMeta *>(meta);
            // On a progressive jack everything lands in field 0, whatever the meta says.
            int field = interlaced && afd->field ? 1 : 0;
            afd_bar[field].afd = static_cast<uint8_t>(afd->afd);
            has_afd_bar[field] = true;
        } else if (api == GST_VIDEO_BAR_META_API_TYPE) {
            auto *bar = reinterpret_cast<GstVideoBarMeta *>(meta);
            int field = interlaced && bar->field ? 1 : 0;
            afd_bar[field].bars = true;
            afd_bar[field].letterbox = bar->is_letterbox;
            afd_bar[field].bar1 = static_cast<uint16_t>(bar->bar_data1);
            afd_bar[field].bar2 = static_cast<uint16_t>(bar->bar_data2);
            has_afd_bar[field] = true;
        } else if (gst_meta_info_is_custom(meta->info) &&
                   gst_custom_meta_has_name(reinterpret_cast<GstCustomMeta *>(meta), kAncMetaName)) {
            const GstStructure *s = gst_custom_meta_get_structure(reinterpret_cast<GstCustomMeta *>(meta));
            guint did = 0, sdid = 0, line = 0;
            gint field = 0;
            gboolean vanc = TRUE;
            GBytes *bytes = nullptr;
            // The bytes are fetched last: if an earlier field is absent or of the wrong type, no
            // reference has been taken and the continue leaks nothing. "field" and "vanc" are
            // optional and keep the defaults above.
            if (!gst_structure_get_uint(s, "did", &did) || !gst_structure_get_uint(s, "sdid", &sdid) ||
                !gst_structure_get_uint(s, "line", &line) ||
                !gst_structure_get(s, "data", G_TYPE_BYTES, &bytes, nullptr))
                continue;
            gst_structure_get_int(s, "field", &field);
            gst_structure_get_boolean(s, "vanc", &vanc);
            gsize size = 0;
            const auto *data = static_cast<const uint8_t *>(g_bytes_get_data(bytes, &size));
            AncPacket packet = packet_of(static_cast<uint8_t>(did), static_cast<uint8_t>(sdid), line,
                                         interlaced && field ? 1 : 0, data, size);
            packet.vanc = vanc;
            packets.push_back(std::move(packet));
            // gst_structure_get handed out a reference of its own; packet_of has copied the bytes
            // by now, so it can go.
            g_bytes_unref(bytes);
        }
    }
    for (int field = 0; field < 2; ++field)
        if (has_afd_bar[field]) {
            // Neither meta carries the picture's aspect, so it comes from the caller.
            afd_bar[field].wide = wide;
            std::vector<uint8_t> data = pack_afd_bar(afd_bar[field]);
            packets.push_back(packet_of(kDidAfdBar, kSdidAfdBar, kLineAfdBar, field, data.data(), data.size()));
        }
    order_for_fifo(packets);
    return packets;
}

} // namespace

void register_anc_meta()
{
    // An empty, null-terminated list: the meta declares no dependence on properties such as size
    // or colour.
    static const gchar *tags[] = {nullptr};
    gst_meta_register_custom(kAncMetaName, tags, nullptr, nullptr, nullptr);
}

unsigned write_anc(kx_handle kx, kx_fifo *fifo, kx_fifo_buffer *fifo_buffer, GstBuffer *buffer, bool interlaced,
                   bool wide)
{
    unsigned lost = 0;
    std::vector<AncPacket> packets = packets_of(buffer, interlaced, wide);
    for (const AncPacket &packet : packets) {
        kx_fifo_ancpacket anc{};
        // Checked before the memcpy below, since anc.data has a fixed size. An oversized packet is
        // counted and the rest still go out.
        if (packet.data.size() > KX_FIFO_ANC_MAXDATA) {
            ++lost;
            continue;
        }
        anc.linenr = static_cast<int32_t>(packet.line);
        anc.did = packet.did;
        anc.sdid = packet.sdid;
        anc.datacount = static_cast<int32_t>(packet.data.size());
        anc.vanc = packet.vanc;
        // A progressive frame's packets name no field.
        anc.field = interlaced ? packet.field + 1 : 0;
        std::memcpy(anc.data, packet.data.data(), packet.data.size());
        // packets_of yields field 1 only for interlaced jacks, so a progressive frame never sets
        // this flag here.
        if (packet.field)
            fifo_buffer->flags |= KX_FIFO_FLAG_ANC2;
        // A refused packet does not end the loop; the later ones are still tried and each failure
        // is counted.
        if (kx_fifo_anc(kx, fifo, fifo_buffer, &anc) != KX_OK)
            ++lost;
    }
    return lost;
}

void read_anc(kx_handle kx, kx_fifo *fifo, const kx_fifo_buffer *fifo_buffer, GstBuffer *buffer, bool interlaced)
{
    kx_fifo_ancpacket anc{};
    // Any result but KX_OK ends the loop, an error just as much as the end of the list.
    while (kx_fifo_anc(kx, fifo, fifo_buffer, &anc) == KX_OK) {
        auto did = static_cast<uint8_t>(anc.did), sdid = static_cast<uint8_t>(anc.sdid);
        auto size = static_cast<size_t>(anc.datacount);
        // The reverse of the numbering in write_anc: 2 becomes 1, while 0 and 1 both become 0.
        guint8 field = interlaced && anc.field == 2 ? 1 : 0;
        AfdBar afd_bar;
        switch (kind_of(did, sdid)) {
        case AncKind::kCaption708:
            // GStreamer copies the bytes into the meta, so anc can be reused. The meta has no
            // place for the line, and write_anc would send the caption on kLineCaption.
            gst_buffer_add_video_caption_meta(buffer, GST_VIDEO_CAPTION_TYPE_CEA708_CDP, anc.data, size);
            break;
        case AncKind::kAfdBar:
            // A payload too short to parse is dropped; it does not fall back to a custom meta.
            if (!parse_afd_bar(anc.data, size, afd_bar))
                break;
            gst_buffer_add_video_afd_meta(buffer, field, GST_VIDEO_AFD_SPEC_SMPTE_ST2016_1,
                                          static_cast<GstVideoAFDValue>(afd_bar.afd));
            if (afd_bar.bars)
                gst_buffer_add_video_bar_meta(buffer, field, afd_bar.letterbox, afd_bar.bar1, afd_bar.bar2);
            break;
        case AncKind::kOther: {
            GstCustomMeta *meta = gst_buffer_add_custom_meta(buffer, kAncMetaName);
            if (!meta)
                break;
            GBytes *bytes = g_bytes_new(anc.data, size);
            gst_structure_set(gst_custom_meta_get_structure(meta), "did", G_TYPE_UINT, guint{did}, "sdid", G_TYPE_UINT,
                              guint{sdid}, "line", G_TYPE_UINT, static_cast<guint>(anc.linenr), "field", G_TYPE_INT,
                              gint{field}, "vanc", G_TYPE_BOOLEAN, anc.vanc != 0, "data", G_TYPE_BYTES, bytes, nullptr);
            // The structure holds its own reference to the bytes, so the local one is released.
            g_bytes_unref(bytes);
            break;
        }
        }
        // Cleared before the next call so that nothing of this packet carries over into it.
        anc = kx_fifo_ancpacket{};
    }
}

} // namespace zaqgst
