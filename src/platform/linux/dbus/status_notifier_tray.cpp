#include "status_notifier_tray.h"

#include <unistd.h>

#include "base/tray_icon_pixels.h"
#include "gdbus_support.h"

namespace orlato {

namespace {

constexpr const char* k_item_interface = "org.kde.StatusNotifierItem";
constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* k_watcher_path = "/StatusNotifierWatcher";
constexpr int k_call_timeout_ms = 2000;
// The sizes offered; the tray host picks the one that fits its panel.
constexpr int k_icon_sizes[] = {16, 22, 24, 32, 48};
// The name the tray host shows as the item's title and above its tooltip.
constexpr const char* k_title = "Orlato";

constexpr const char* k_introspection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate">
   <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
  </method>
  <method name="Scroll">
   <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
  </method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// a(iiay): per size its width, height and ARGB32 pixels in network byte
// order, as the StatusNotifierItem protocol wants them.
GVariant* icon_pixmaps(TrayImage image) {
    const TrayIconLook look = image == TrayImage::Listening ? TrayIconLook::Listening : TrayIconLook::Idle;
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    for (int size : k_icon_sizes) {
        const std::vector<std::uint32_t> pixels = draw_tray_icon(look, size);
        std::string bytes;
        bytes.reserve(pixels.size() * 4);
        for (std::uint32_t pixel : pixels)
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(pixel >> shift & 0xFF);
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
        g_variant_builder_add(&pixmaps, "(ii@ay)", size, size, data);
    }
    return g_variant_builder_end(&pixmaps);
}

}  // namespace

StatusNotifierTray::StatusNotifierTray(GDBusConnection* bus, const HostIdentity& identity,
                                       std::function<void(const TrayAction&)> deliver)
    : m_bus(bus),
      m_identity(identity),
      m_deliver(std::move(deliver)),
      m_menu([this](int id) {
          m_deliver(TrayAction{TrayAction::Kind::Chosen, id});
      }),
      m_notices(bus,
                [this] {
                    m_deliver(TrayAction{TrayAction::Kind::NoticeClicked, 0});
                }),
      m_info(parse_interface_xml(k_introspection)) {
    if (m_bus != nullptr) g_object_ref(m_bus);
}

StatusNotifierTray::~StatusNotifierTray() {
    remove();
    g_dbus_node_info_unref(m_info);
    if (m_bus != nullptr) g_object_unref(m_bus);
}

Result<TrayPresence> StatusNotifierTray::add(TrayImage image, std::string_view tooltip) {
    if (m_bus == nullptr) return fail(k_no_session_bus);
    m_image = image;
    m_tooltip = tooltip;
    if (Status exported = export_objects(); !exported) return std::unexpected(exported.error());
    if (m_watcher_subscription == 0) {
        m_watcher_subscription = g_dbus_connection_signal_subscribe(
            m_bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", k_watcher_name, G_DBUS_SIGNAL_FLAGS_NONE,
            &StatusNotifierTray::on_watcher_owner, this, nullptr);
    }
    // Any refusal of the watcher (none on the bus, or one that fails) leaves
    // the item waiting for the next watcher rather than ending the host.
    return register_with_watcher() ? TrayPresence::Shown : TrayPresence::NoTrayHost;
}

Status StatusNotifierTray::update(TrayImage image, std::string_view tooltip) {
    m_image = image;
    m_tooltip = tooltip;
    if (m_registration == 0) return {};
    emit("NewIcon");
    emit("NewToolTip");
    // The menu's texts follow the same state ("Listening…").
    m_menu.refresh();
    return {};
}

Status StatusNotifierTray::re_add() {
    if (m_bus == nullptr) return fail(k_no_session_bus);
    if (Status exported = export_objects(); !exported) return exported;
    return register_with_watcher();
}

void StatusNotifierTray::remove() {
    if (m_bus == nullptr) return;
    if (m_watcher_subscription != 0) g_dbus_connection_signal_unsubscribe(m_bus, m_watcher_subscription);
    m_watcher_subscription = 0;
    // Giving up the name is what makes the watcher drop the item.
    if (!m_item_name.empty()) {
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", m_item_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms,
            nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        m_item_name.clear();
    }
    if (m_registration != 0) g_dbus_connection_unregister_object(m_bus, m_registration);
    m_registration = 0;
    m_menu.unexport();
}

void StatusNotifierTray::set_menu_source(std::function<Menu()> source) {
    m_menu.set_source(std::move(source));
}

std::optional<int> StatusNotifierTray::show_menu(const Menu&) {
    // The tray host draws the menu itself from /MenuBar.
    return std::nullopt;
}

Status StatusNotifierTray::show_notice(NoticeStyle style, std::string_view title, std::string_view text) {
    return m_notices.show(style, title, text);
}

Status StatusNotifierTray::export_objects() {
    if (m_registration == 0) {
        const Result<guint> registration = export_object(m_bus, k_item_path, m_info->interfaces[0], this);
        if (!registration)
            return std::unexpected(wrap_phrase(registration.error(), "exporting the tray icon"));
        m_registration = *registration;
    }
    if (Status menu = m_menu.export_on(m_bus); !menu) return menu;
    // The first layout the tray host reads is the one later changes are
    // compared with.
    m_menu.refresh();
    return {};
}

Status StatusNotifierTray::claim_item_name() {
    if (!m_item_name.empty()) return {};
    const std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++m_names_claimed);
    constexpr guint32 k_do_not_queue = 4;
    constexpr guint32 k_primary_owner = 1;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), k_do_not_queue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        k_call_timeout_ms, nullptr, &error);
    if (reply == nullptr) return fail("claiming " + name + ": " + take_gerror_reason(error));
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer != k_primary_owner) return fail("claiming " + name + ": the name has another owner");
    m_item_name = name;
    return {};
}

// Synchronous: the watcher answers before it reads the item's properties,
// which it does through the main context once we are back in it (measured
// with xfce4-panel: 5 ms median, 18 ms at the most; bench/tray_bench.cpp).
Status StatusNotifierTray::register_with_watcher() {
    if (Status claimed = claim_item_name(); !claimed) return claimed;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(m_bus, k_watcher_name, k_watcher_path, k_watcher_name,
                                    "RegisterStatusNotifierItem", g_variant_new("(s)", m_item_name.c_str()),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms, nullptr, &error);
    if (reply == nullptr) return fail("registering the tray icon: " + take_gerror_reason(error));
    g_variant_unref(reply);
    return {};
}

void StatusNotifierTray::emit(const char* signal) {
    g_dbus_connection_emit_signal(m_bus, nullptr, k_item_path, k_item_interface, signal, nullptr, nullptr);
}

GVariant* StatusNotifierTray::read_property(const gchar* property) const {
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") {
        const std::string id = m_identity.separate_copy() ? "orlato-" + m_identity.instance : "orlato";
        return g_variant_new_string(id.c_str());
    }
    if (name == "Title") return g_variant_new_string(k_title);
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return icon_pixmaps(m_image);
    if (name == "AttentionIconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (name == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             k_title, m_tooltip.c_str());
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(DbusMenu::k_path);
    return g_variant_new_string("");  // the icon names and the theme path
}

void StatusNotifierTray::handle_call(const gchar* method, GVariant*, GDBusMethodInvocation* invocation) {
    const std::string name = method;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The tray host shows the menu itself from /MenuBar; ContextMenu comes
    // only from hosts that cannot, which Linux leaves without a menu
    // (show_menu). A middle click (SecondaryActivate) and scrolling do
    // nothing.
    if (name == "Activate")
        m_deliver(TrayAction{TrayAction::Kind::Activate, 0});
    else if (name == "ContextMenu")
        m_deliver(TrayAction{TrayAction::Kind::OpenMenu, 0});
}

void StatusNotifierTray::on_watcher_owner(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar*, GVariant* parameters, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    if (*new_owner != '\0' && tray->m_registration != 0)
        tray->m_deliver(TrayAction{TrayAction::Kind::HostReturned, 0});
}

}  // namespace orlato
