#pragma once
// Small helpers shared by the GDBus adapters (the tray, its menu, the
// notices): the plain reason of a GError and an owning GVariant handle.

#include <gio/gio.h>

#include "base/error.h"

#include <string>
#include <utility>

namespace orlato {

// The reason given when the host has no session bus to show anything on.
inline constexpr const char* k_no_session_bus = "there is no session bus";

// The error's message without GDBus's "GDBus.Error:name: " prefix; frees it.
inline std::string take_gerror_reason(GError* error) {
    if (error == nullptr) return "unknown error";
    g_dbus_error_strip_remote_error(error);
    std::string reason = error->message;
    g_error_free(error);
    return reason;
}

// Owns one reference to a GVariant (a floating one is sunk on taking it).
class VariantRef {
public:
    VariantRef() = default;
    explicit VariantRef(GVariant* value) : m_value(value != nullptr ? g_variant_ref_sink(value) : nullptr) {}
    ~VariantRef() {
        if (m_value != nullptr) g_variant_unref(m_value);
    }
    VariantRef(VariantRef&& other) noexcept : m_value(std::exchange(other.m_value, nullptr)) {}
    VariantRef& operator=(VariantRef&& other) noexcept {
        std::swap(m_value, other.m_value);
        return *this;
    }
    VariantRef(const VariantRef&) = delete;
    VariantRef& operator=(const VariantRef&) = delete;

    GVariant* get() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    GVariant* m_value = nullptr;
};

// Parses an introspection document of ours; it is a constant of the source,
// so a failure is a programming error and aborts through GLib.
inline GDBusNodeInfo* parse_interface_xml(const char* xml) {
    GError* error = nullptr;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &error);
    if (info == nullptr) g_error("bad introspection document: %s", error->message);
    return info;
}

// Exports `self` at `path` on the calling thread's default main context:
// method calls go to self->handle_call(method, parameters, invocation) and
// property reads to self->read_property(name). The registration id, or the
// reason it failed.
template <class Object>
Result<guint> export_object(GDBusConnection* bus, const char* path, GDBusInterfaceInfo* interface,
                            Object* self) {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation,
           gpointer user) { static_cast<Object*>(user)->handle_call(method, parameters, invocation); },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer user) -> GVariant* { return static_cast<Object*>(user)->read_property(property); },
        nullptr,
        {}};
    GError* error = nullptr;
    const guint id = g_dbus_connection_register_object(bus, path, interface, &vtable, self, nullptr, &error);
    if (id == 0) return fail(take_gerror_reason(error));
    return id;
}

}  // namespace orlato
