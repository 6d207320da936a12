// The device provider: each card's jacks as devices, a video and an audio
// device a jack, with the caps of the jack's current mode; a device makes
// the element that streams through its jack (zaqsink, zaqsrc, zaqaudiosink
// or zaqaudiosrc, its setup and jack set).
#include "board.h"
#include "elements.h"

#include <gst/gst.h>

#include <string>

namespace zaqgst {

namespace {

// Cards are numbered from 0 without gaps; a virtual board has at most 8.
constexpr int kMaxCards = 8;

struct ZaqDevice {
    GstDevice parent;
    gchar *factory; // of the element it makes
    gchar *setup;
    int jack;
};

struct ZaqDeviceClass {
    GstDeviceClass parent_class;
};

G_DEFINE_TYPE(ZaqDevice, zaq_device, GST_TYPE_DEVICE)

GstElement *zaq_device_create_element(GstDevice *device, const gchar *name)
{
    auto *self = reinterpret_cast<ZaqDevice *>(device);
    GstElement *element = gst_element_factory_make(self->factory, name);
    if (element)
        g_object_set(element, "setup", self->setup, "jack", self->jack, nullptr);
    return element;
}

void zaq_device_finalize(GObject *object)
{
    auto *self = reinterpret_cast<ZaqDevice *>(object);
    g_free(self->factory);
    g_free(self->setup);
    G_OBJECT_CLASS(zaq_device_parent_class)->finalize(object);
}

void zaq_device_class_init(ZaqDeviceClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = zaq_device_finalize;
    GST_DEVICE_CLASS(klass)->create_element = zaq_device_create_element;
}

void zaq_device_init(ZaqDevice *self)
{
    self->factory = self->setup = nullptr;
    self->jack = 0;
}

GstDevice *device_new(const std::string &setup, int card, const JackFormat &format, const char *jack_name, bool audio)
{
    GstCaps *caps = audio ? audio_template_caps() : format.caps();
    const char *kind = audio ? "Audio" : "Video";
    std::string klass = std::string(kind) + (format.output ? "/Sink" : "/Source");
    gchar *display = g_strdup_printf("zaqoem card %d jack %d %s (%s %s)", card, format.jack, jack_name,
                                     audio ? "audio" : "video", format.output ? "output" : "input");
    GstStructure *properties = gst_structure_new("zaqoem-device", "setup", G_TYPE_STRING, setup.c_str(), "card",
                                                 G_TYPE_INT, card, "jack", G_TYPE_INT, format.jack, "jack-name",
                                                 G_TYPE_STRING, jack_name, "mode", G_TYPE_UINT, format.mode, nullptr);
    auto *device =
        static_cast<ZaqDevice *>(g_object_new(zaq_device_get_type(), "display-name", display, "device-class",
                                              klass.c_str(), "caps", caps, "properties", properties, nullptr));
    device->factory =
        g_strdup(audio ? (format.output ? "zaqaudiosink" : "zaqaudiosrc") : (format.output ? "zaqsink" : "zaqsrc"));
    device->setup = g_strdup(setup.c_str());
    device->jack = format.jack;
    g_free(display);
    gst_structure_free(properties);
    gst_caps_unref(caps);
    return GST_DEVICE(device);
}

struct ZaqDeviceProvider {
    GstDeviceProvider parent;
};

struct ZaqDeviceProviderClass {
    GstDeviceProviderClass parent_class;
};

G_DEFINE_TYPE(ZaqDeviceProvider, zaq_device_provider, GST_TYPE_DEVICE_PROVIDER)

// The jacks of every card that opens; a card another process holds is
// left out (it cannot be asked).
GList *zaq_device_provider_probe(GstDeviceProvider *)
{
    GList *devices = nullptr;
    for (int card = 0; card < kMaxCards; ++card) {
        std::string setup = "PCI,card=" + std::to_string(card);
        int result = KX_OK;
        std::shared_ptr<Board> board = Board::open(setup, &result);
        if (result == KX_ERROR_DEVICENOTFOUND)
            break;
        if (!board)
            continue;
        for (int jack = 0; jack < KX_JACKS; ++jack) {
            char name[32] = {};
            if (kx_jack_find(board->kx(), jack, name, sizeof name, nullptr) != KX_OK)
                break; // the jacks are numbered from 0 without gaps
            JackFormat format;
            std::string why;
            if (describe_jack(board->kx(), jack, -1, format, why) != KX_OK)
                continue; // a mode the FIFO cannot carry
            devices = g_list_append(devices, device_new(setup, card, format, name, false));
            devices = g_list_append(devices, device_new(setup, card, format, name, true));
        }
    }
    return devices;
}

void zaq_device_provider_class_init(ZaqDeviceProviderClass *klass)
{
    GstDeviceProviderClass *provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = zaq_device_provider_probe;
    gst_device_provider_class_set_static_metadata(provider, "zaqoem device provider", "Source/Sink/Audio/Video",
                                                  "The input and output jacks of zaqoem boards", "zaqoem developers");
}

void zaq_device_provider_init(ZaqDeviceProvider *) {}

} // namespace

GType device_provider_get_type() { return zaq_device_provider_get_type(); }

} // namespace zaqgst
