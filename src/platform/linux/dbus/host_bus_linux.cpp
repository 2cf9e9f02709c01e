#include "platform/linux/dbus/host_bus_linux.h"

#include <memory>

namespace orlato::host_bus {

namespace {

constexpr const char* k_introspection =
    "<node>"
    "  <interface name='org.orlato.Orlato'>"
    "    <method name='Show'/>"
    "    <method name='Quit'/>"
    "  </interface>"
    "</node>";

// The bus answers a call to a name nobody owns at once; the limit is for a
// host that is alive but does not answer.
constexpr int k_call_timeout_ms = 5000;

// RequestName's flag and answers, as D-Bus numbers them.
constexpr unsigned int k_do_not_queue = 4;
constexpr unsigned int k_primary_owner = 1;
constexpr unsigned int k_already_owner = 4;

std::string take_message(GError* error) {
    std::string text = error != nullptr ? error->message : "no reason given";
    if (error != nullptr) g_error_free(error);
    return text;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer data) {
    auto& post = *static_cast<std::function<void(HostMessage)>*>(data);
    const std::string name = method;
    if (name == "Show") post(HostMessage::ShowWindow);
    if (name == "Quit") post(HostMessage::Quit);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

constexpr GDBusInterfaceVTable k_vtable = {on_method_call, nullptr, nullptr, {}};

bool valid_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string bus_name(const HostIdentity& identity) {
    std::string name = "org.orlato.Orlato";
    if (!identity.separate_copy()) return name;
    name += '_';
    for (const char c : identity.instance) name += valid_name_character(c) ? c : '_';
    // A bus name holds at most 255 characters.
    if (name.size() > 255) name.resize(255);
    return name;
}

Result<GDBusConnection*> connect() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return fail("connecting to the session bus failed: " + take_message(error));
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) return fail("connecting to the session bus failed: " + take_message(error));
    // The host reports a lost bus as a failure of its loop instead.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

void disconnect(GDBusConnection* bus) {
    if (bus == nullptr) return;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

Result<unsigned int> export_object(GDBusConnection* bus, std::function<void(HostMessage)> post) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_introspection, &error);
    if (node == nullptr) return fail("exporting the host's bus object failed: " + take_message(error));
    const unsigned int registration = g_dbus_connection_register_object(
        bus, k_object_path, node->interfaces[0], &k_vtable, new std::function<void(HostMessage)>(std::move(post)),
        [](gpointer data) { delete static_cast<std::function<void(HostMessage)>*>(data); }, &error);
    g_dbus_node_info_unref(node);
    if (registration == 0) return fail("exporting the host's bus object failed: " + take_message(error));
    return registration;
}

void unexport_object(GDBusConnection* bus, unsigned int registration) {
    if (bus != nullptr && registration != 0) g_dbus_connection_unregister_object(bus, registration);
}

Result<InstanceClaim> claim_name(GDBusConnection* bus, const std::string& name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), k_do_not_queue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        k_call_timeout_ms, nullptr, &error);
    if (reply == nullptr) return fail("claiming the bus name " + name + " failed: " + take_message(error));
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == k_primary_owner || answer == k_already_owner) return InstanceClaim::Claimed;
    return InstanceClaim::HeldByAnother;
}

}  // namespace orlato::host_bus

namespace orlato {

namespace {

// A call on a short-lived connection of its own, for a process that is not
// the host. False when the bus or the call failed.
bool call_once(const std::string& destination, const char* path, const char* interface, const char* method,
               GVariant* arguments, const GVariantType* reply_type, GVariant** reply) {
    // The connection's own signals go to a context of this call, not to a
    // host loop that this thread may run as well.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto bus = host_bus::connect();
    GVariant* answer = nullptr;
    if (bus) {
        answer = g_dbus_connection_call_sync(*bus, destination.c_str(), path, interface, method, arguments,
                                             reply_type, G_DBUS_CALL_FLAGS_NONE, host_bus::k_call_timeout_ms,
                                             nullptr, nullptr);
        host_bus::disconnect(*bus);
    } else if (arguments != nullptr) {
        g_variant_unref(g_variant_ref_sink(arguments));
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (answer == nullptr) return false;
    if (reply != nullptr)
        *reply = answer;
    else
        g_variant_unref(answer);
    return true;
}

}  // namespace

bool find_running_host(const HostIdentity& identity) {
    GVariant* reply = nullptr;
    if (!call_once("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                   g_variant_new("(s)", host_bus::bus_name(identity).c_str()), G_VARIANT_TYPE("(b)"), &reply))
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

bool post_to_running_host(const HostIdentity& identity, HostMessage message) {
    const char* method = message == HostMessage::ShowWindow ? "Show" : message == HostMessage::Quit ? "Quit" : nullptr;
    if (method == nullptr) return false;
    return call_once(host_bus::bus_name(identity), host_bus::k_object_path, host_bus::k_interface, method, nullptr,
                     nullptr, nullptr);
}

}  // namespace orlato
