#include "platform/linux/dbus/portal_accent_linux.h"

#include <gio/gio.h>

#include <cmath>

namespace orlato {

namespace {

constexpr const char* k_portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* k_portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* k_settings_interface = "org.freedesktop.portal.Settings";

// ReadOne answers (v) holding the value; the older Read answers (v) holding
// a variant that holds it. Either way the colour is (ddd) inside.
std::optional<RgbColour> colour_of(GVariant* reply) {
    if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
    GVariant* value = g_variant_get_child_value(reply, 0);
    for (int depth = 0; depth < 3 && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT); ++depth) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    const bool is_colour = g_variant_is_of_type(value, G_VARIANT_TYPE("(ddd)"));
    double channels[3] = {};
    if (is_colour) g_variant_get(value, "(ddd)", &channels[0], &channels[1], &channels[2]);
    g_variant_unref(value);
    if (!is_colour) return std::nullopt;
    std::uint8_t bytes[3] = {};
    for (int i = 0; i < 3; ++i) {
        // Portals say "no accent" with values outside the range, such as -1.
        if (!(channels[i] >= 0.0 && channels[i] <= 1.0)) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(std::lround(channels[i] * 255.0));
    }
    return RgbColour{bytes[0], bytes[1], bytes[2]};
}

// The reply, owned by the caller, or null.
GVariant* call_settings(GDBusConnection* bus, const char* method, GError** error) {
    // No auto-start: a portal that is not running stays so, and the answer
    // "no owner" comes at once.
    return g_dbus_connection_call_sync(bus, k_portal_name, k_portal_path, k_settings_interface, method,
                                       g_variant_new("(ss)", "org.freedesktop.appearance", "accent-color"),
                                       nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       static_cast<int>(k_portal_timeout.count()), nullptr, error);
}

}  // namespace

std::optional<RgbColour> read_portal_accent_colour() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return std::nullopt;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (bus == nullptr) return std::nullopt;
    std::optional<RgbColour> colour;
    GError* error = nullptr;
    GVariant* reply = call_settings(bus, "ReadOne", &error);
    // Portals before version 2 know only Read.
    if (reply == nullptr && error != nullptr &&
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
        g_clear_error(&error);
        reply = call_settings(bus, "Read", &error);
    }
    if (error != nullptr) g_error_free(error);
    if (reply != nullptr) {
        colour = colour_of(reply);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return colour;
}

}  // namespace orlato
