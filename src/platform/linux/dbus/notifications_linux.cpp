#include "notifications_linux.h"

#include <cstring>
#include <optional>
#include <string>

#include "gdbus_support.h"

namespace orlato {

namespace {

constexpr const char* k_name = "org.freedesktop.Notifications";
constexpr const char* k_path = "/org/freedesktop/Notifications";
constexpr const char* k_interface = "org.freedesktop.Notifications";
// Long enough for the bus to start a server on the first notice.
constexpr int k_call_timeout_ms = 5000;
constexpr guchar k_urgency_normal = 1;
constexpr guchar k_urgency_critical = 2;

const char* icon_name(NoticeStyle style) {
    return style == NoticeStyle::Warning ? "dialog-warning" : "dialog-information";
}

// Whether the server reads a notice's body as markup.
std::optional<bool> server_reads_markup(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(bus, k_name, k_path, k_interface, "GetCapabilities", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms,
                                                  nullptr, nullptr);
    // Without an answer the question stays open; Notify reports the reason.
    if (reply == nullptr) return std::nullopt;
    bool markup = false;
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const gchar* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability))
        markup = markup || std::strcmp(capability, "body-markup") == 0;
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
    return markup;
}

std::string body_for(std::string_view text, bool markup) {
    std::string body(text);
    if (!markup) return body;
    gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
    body = escaped;
    g_free(escaped);
    return body;
}

// One Notify call; the notice's id, or the server's reason. `hints` is a
// floating a{sv} value that the call takes.
Result<guint32> notify(GDBusConnection* bus, guint32 replaces, const char* icon, const std::string& summary,
                       const std::string& body, const gchar* const* actions, GVariant* hints) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, k_name, k_path, k_interface, "Notify",
        g_variant_new("(susss^as@a{sv}i)", "Orlato", replaces, icon, summary.c_str(), body.c_str(), actions, hints,
                      -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms, nullptr, &error);
    if (reply == nullptr) return fail(take_gerror_reason(error));
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return id;
}

}  // namespace

Status show_failure_notice(GDBusConnection* bus, std::string_view title, std::string_view text) {
    if (bus == nullptr) return fail(k_no_session_bus);
    const std::string body = body_for(text, server_reads_markup(bus).value_or(false));
    const gchar* no_actions[] = {nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(k_urgency_critical));
    auto shown =
        notify(bus, 0, "dialog-error", std::string(title), body, no_actions, g_variant_builder_end(&hints));
    if (!shown) return std::unexpected(shown.error());
    return {};
}

DesktopNotices::DesktopNotices(GDBusConnection* bus, std::function<void()> clicked)
    : m_bus(bus), m_clicked(std::move(clicked)) {
    if (m_bus == nullptr) return;
    g_object_ref(m_bus);
    // No sender is named: the server's unique name is not known before its
    // first notice, and only our own last id counts anyway.
    m_subscription = g_dbus_connection_signal_subscribe(m_bus, nullptr, k_interface, "ActionInvoked", k_path,
                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        &DesktopNotices::on_action_invoked, this, nullptr);
}

DesktopNotices::~DesktopNotices() {
    if (m_bus == nullptr) return;
    g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    g_object_unref(m_bus);
}

Status DesktopNotices::show(NoticeStyle style, std::string_view title, std::string_view text) {
    if (m_bus == nullptr) return fail(k_no_session_bus);
    if (!m_body_markup) m_body_markup = server_reads_markup(m_bus);
    const std::string body = body_for(text, m_body_markup.value_or(false));
    const gchar* actions[] = {"default", "Open", nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(k_urgency_normal));
    if (style == NoticeStyle::QuietInformation)
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    auto shown = notify(m_bus, m_last_id, icon_name(style), std::string(title), body, actions,
                        g_variant_builder_end(&hints));
    if (!shown) return std::unexpected(shown.error());
    m_last_id = *shown;
    return {};
}

void DesktopNotices::on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar*, GVariant* parameters, gpointer self) {
    auto* notices = static_cast<DesktopNotices*>(self);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (id != 0 && id == notices->m_last_id && std::strcmp(action, "default") == 0) notices->m_clicked();
}

}  // namespace orlato
