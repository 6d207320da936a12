// The properties zaqsink and zaqsrc share: the setup string, the jack, its
// video mode and the FIFO's buffer count.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace zaqgst {

enum Property : guint { kPropSetup = 1, kPropJack, kPropMode, kPropBuffers, kPropStats, kPropTimeout, kPropLast };

struct Settings {
    std::string setup;
    int jack = 0;
    int64_t mode = -1; // -1: the jack's current mode
    int buffers = 8;
    int timeout_ms = 0; // an input's wait for a lost signal; 0: for ever
};

// `input`: the element records, and waits for a signal (property timeout).
void install_properties(GObjectClass *klass, int default_jack, bool input);
// The stream property's value; false for a property that is not one of them.
bool set_setting(GObject *object, Settings &settings, guint id, const GValue *value);
bool get_setting(GObject *object, const Settings &settings, guint id, GValue *value);

// The set_property and get_property of an element whose instance has
// `stream` (a Stream *), whose settings they are.
template <typename Element>
void set_property(GObject *object, guint id, const GValue *value, GParamSpec *param)
{
    if (!set_setting(object, reinterpret_cast<Element *>(object)->stream->settings, id, value))
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
}
template <typename Element>
void get_property(GObject *object, guint id, GValue *value, GParamSpec *param)
{
    auto *stream = reinterpret_cast<Element *>(object)->stream;
    if (id == kPropStats)
        g_value_take_boxed(value, stream->stats());
    else if (!get_setting(object, stream->settings, id, value))
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
}

// The provide_clock of such an element: the clock of its stream, if any.
template <typename Element>
GstClock *provide_clock(GstElement *element)
{
    GstClock *clock = reinterpret_cast<Element *>(element)->stream->clock();
    return clock ? GST_CLOCK(gst_object_ref(clock)) : nullptr;
}

} // namespace zaqgst
