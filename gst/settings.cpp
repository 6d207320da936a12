// The shared properties.
#include "settings.h"

#include <zaqoem.h>

namespace zaqgst {

// Declares the GObject properties that the streaming elements share and moves their values between
// GValue and Settings. An element installs them while its class is set up; afterwards the
// accessors run under the object lock and return false for an id they do not handle, so that the
// caller can warn.
void install_properties(GObjectClass *klass, int default_jack, bool input)
{
    // With G_PARAM_STATIC_STRINGS GObject keeps the pointers without copying, so the texts must
    // outlive the class. GST_PARAM_MUTABLE_READY only documents when a change is allowed;
    // set_setting() does not check the state.
    auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        klass, kPropSetup,
        g_param_spec_string("setup", "Setup",
                            "The board's setup string, e.g. \"PCI,card=0\" (empty: TARVEX, then "
                            "QUORBEX_CMD, else the first card)",
                            "", flags));
    // A default given here is not written into Settings, so the two must be kept equal by hand.
    g_object_class_install_property(klass, kPropJack,
                                    g_param_spec_int("jack", "Jack", "The jack to stream through", 0, KX_JACKS - 1,
                                                     default_jack, flags));
    // A 64-bit type holds every 32-bit mode word as well as -1, so 4294967295 stays distinct from
    // "the mode the jack has".
    g_object_class_install_property(klass, kPropMode,
                                    g_param_spec_int64("mode", "Video mode",
                                                       "The jack's video mode word (-1: the mode the jack has)", -1,
                                                       G_MAXUINT32, -1, flags));
    g_object_class_install_property(klass, kPropBuffers,
                                    g_param_spec_int("buffers", "Buffers", "Buffers of the jack's FIFO", 2,
                                                     KX_FIFO_MAXBUFFERS, 8, flags));
    // The get_property template answers this one itself, as get_setting() has no case for it.
    g_object_class_install_property(
        klass, kPropStats,
        g_param_spec_boxed("stats", "Statistics",
                           "The stream's statistics (a zaqoem-stats structure: jack, input, frames, dropped, repeated, "
                           "late, buffered, buffers, dma-bytes, dma-ns, last-dma-ns, tick); NULL while not streaming",
                           GST_TYPE_STRUCTURE, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    if (input)
        g_object_class_install_property(
            klass, kPropTimeout,
            g_param_spec_int("timeout", "Timeout",
                             "Milliseconds to wait for a lost signal before failing (0: wait for ever)", 0, G_MAXINT, 0,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

bool set_setting(GObject *object, Settings &settings, guint id, const GValue *value)
{
    GST_OBJECT_LOCK(object);
    bool known = true;
    switch (id) {
    case kPropSetup: {
        const char *setup = g_value_get_string(value);
        // A string property may be set to NULL, from which a std::string must not be built; it is
        // stored as empty.
        settings.setup = setup ? setup : "";
        break;
    }
    case kPropJack: settings.jack = g_value_get_int(value); break;
    case kPropMode: settings.mode = g_value_get_int64(value); break;
    case kPropBuffers: settings.buffers = g_value_get_int(value); break;
    case kPropTimeout: settings.timeout_ms = g_value_get_int(value); break;
    // Recording the result and not returning here makes sure the unlock below is reached.
    default: known = false;
    }
    GST_OBJECT_UNLOCK(object);
    return known;
}

bool get_setting(GObject *object, const Settings &settings, guint id, GValue *value)
{
    GST_OBJECT_LOCK(object);
    bool known = true;
    switch (id) {
    // The GValue takes its own copy, so it stays valid if the setting changes after the unlock.
    case kPropSetup: g_value_set_string(value, settings.setup.c_str()); break;
    case kPropJack: g_value_set_int(value, settings.jack); break;
    case kPropMode: g_value_set_int64(value, settings.mode); break;
    case kPropBuffers: g_value_set_int(value, settings.buffers); break;
    case kPropTimeout: g_value_set_int(value, settings.timeout_ms); break;
    default: known = false;
    }
    GST_OBJECT_UNLOCK(object);
    return known;
}

} // namespace zaqgst
