/*
 * Serves a menu to the tray host as a D-Bus object and turns the host's click events back into
 * command ids. The source's menu is copied into m_menu and flattened into m_entries, a map from
 * bus id to item and child ids, with id 0 as the root; layout() and properties() turn that map
 * into GVariant replies. GetLayout, AboutToShow and AboutToShowGroup go through refresh(), which
 * rebuilds the map and announces a difference, while the other calls answer from the map as last
 * built. Until a first refresh() the map is empty and no id is known.
 */
#include "dbus_menu_linux.h"

#include <cstring>
#include <string>

namespace orlato {

namespace {

// LayoutUpdated is emitted under this name, so it has to match the interface name in the document
// below.
constexpr const char* k_interface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against this document before handle_call() sees them. The fixed
// format strings there rely on the argument types declared here, so a signature has to change in
// both places.
constexpr const char* k_introspection = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg type="u" name="revision"/>
   <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg type="i" name="id"/>
   <arg type="u" name="timestamp"/>
  </signal>
 </interface>
</node>)xml";

// dbusmenu reads '_' as the mark of the access key; a literal one is doubled.
std::string menu_label(const std::string& text) {
    // Working byte by byte is sound for UTF-8, since the byte of '_' never occurs inside a
    // multi-byte character. "save_as" becomes "save__as".
    std::string label;
    label.reserve(text.size());
    for (char c : text) {
        label += c;
        if (c == '_') label += '_';
    }
    return label;
}

// Whether `name` is among the wanted property names (none named: all).
bool wants(GVariant* wanted, const char* name) {
    if (wanted == nullptr || g_variant_n_children(wanted) == 0) return true;
    GVariantIter iter;
    g_variant_iter_init(&iter, wanted);
    // "&s" lends a pointer into the variant, so the early return below has nothing to free.
    const gchar* each = nullptr;
    while (g_variant_iter_next(&iter, "&s", &each))
        if (std::strcmp(each, name) == 0) return true;
    return false;
}

}  // namespace

// `chosen` has to be callable, because event() calls it without a check; the menu source, by
// contrast, may stay unset.
DbusMenu::DbusMenu(std::function<void(int id)> chosen)
    : m_chosen(std::move(chosen)), m_info(parse_interface_xml(k_introspection)) {}

DbusMenu::~DbusMenu() {
    // The registration holds a bare pointer to this object, so it has to go before the object
    // does.
    unexport();
    g_dbus_node_info_unref(m_info);
}

// A repeated call while exported succeeds and changes nothing, even with another bus. After a
// failure m_registration is still 0, so the export can be tried again.
Status DbusMenu::export_on(GDBusConnection* bus) {
    if (m_registration != 0) return {};
    const Result<guint> registration = export_object(bus, k_path, m_info->interfaces[0], this);
    if (!registration) return std::unexpected(wrap_phrase(registration.error(), "exporting the menu"));
    m_registration = *registration;
    // No reference is taken on the connection: the caller keeps it alive until unexport().
    m_bus = bus;
    return {};
}

// Harmless when nothing is exported. Clearing m_bus also keeps a later refresh() from emitting a
// signal.
void DbusMenu::unexport() {
    if (m_registration == 0) return;
    g_dbus_connection_unregister_object(m_bus, m_registration);
    m_registration = 0;
    m_bus = nullptr;
}

void DbusMenu::refresh() {
    rebuild();
    // The snapshot covers the whole tree with every property, so a changed label, mark, order or
    // id counts as a difference.
    VariantRef now(layout(0, -1, nullptr));
    // The first snapshot has nothing to be compared with and is no change: the revision stays 1
    // and no signal goes out. If the next one differs, the revision becomes 2 and is announced
    // with parent 0, meaning the whole tree.
    const bool changed = m_last_layout && !g_variant_equal(m_last_layout.get(), now.get());
    m_last_layout = std::move(now);
    if (!changed || m_bus == nullptr) return;
    ++m_revision;
    g_dbus_connection_emit_signal(m_bus, nullptr, k_path, k_interface, "LayoutUpdated",
                                  g_variant_new("(ui)", m_revision, 0), nullptr);
}

// The entries point into m_menu, so replacing the menu and refilling the map belong together. Own
// ids restart each time: a separator added near the top shifts those after it, and such an id
// holds only until the next rebuild.
void DbusMenu::rebuild() {
    m_menu = m_source ? m_source() : Menu{};
    m_entries.clear();
    m_next_own_id = k_first_own_id;
    number(m_menu, m_entries[0]);
}

// Numbers depth first, a submenu before its children, with one map for all levels so that
// duplicates are caught across submenus. Plain items 8 and 8 followed by a separator get 8, 100000
// and 100001. An id of 0 or less is replaced too, which keeps the root's id 0 free.
void DbusMenu::number(const Menu& items, Entry& parent) {
    for (const MenuItem& item : items) {
        int id = item.id;
        if (item.kind != MenuItemKind::Plain || id <= 0 || id >= k_first_own_id || m_entries.contains(id))
            id = m_next_own_id++;
        parent.children.push_back(id);
        // std::map keeps references to its elements valid while it grows.
        Entry& entry = m_entries[id];
        entry.item = &item;
        if (item.kind == MenuItemKind::Submenu) number(item.children, entry);
    }
}

// The result says only whether the item exists: an event other than a click, or a click on a
// separator, still gives true. The callback gets the item's command id, not the bus id, so the two
// differ for an item that was renumbered.
bool DbusMenu::event(int id, const char* event_id) {
    const auto found = m_entries.find(id);
    if (found == m_entries.end() || found->second.item == nullptr) return false;
    const MenuItem& item = *found->second.item;
    // A grayed item is never chosen, as Windows never returns one from its
    // menu; the panel does not send clicks on them anyway.
    if (std::strcmp(event_id, "clicked") == 0 && item.kind == MenuItemKind::Plain && !item.grayed)
        m_chosen(item.id);
    return true;
}

GVariant* DbusMenu::properties(int id, GVariant* wanted) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // `value` arrives floating and is consumed either way: the builder takes it, or it is sunk and
    // released here so that an unwanted property does not leak.
    const auto add = [&](const char* name, GVariant* value) {
        if (wants(wanted, name))
            g_variant_builder_add(&builder, "{sv}", name, value);
        else
            g_variant_unref(g_variant_ref_sink(value));
    };
    const auto found = m_entries.find(id);
    const MenuItem* item = found == m_entries.end() ? nullptr : found->second.item;
    if (item == nullptr) {
        // The root has no item but still has to present itself as a container. Any other id
        // without an item yields an empty dictionary.
        if (id == 0) add("children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&builder);
    }
    if (item->kind == MenuItemKind::Separator) {
        add("type", g_variant_new_string("separator"));
        return g_variant_builder_end(&builder);
    }
    add("label", g_variant_new_string(menu_label(item->text).c_str()));
    // Sent only for grayed items, as the host takes a missing "enabled" to mean true.
    if (item->grayed) add("enabled", g_variant_new_boolean(FALSE));
    if (item->kind == MenuItemKind::Submenu) add("children-display", g_variant_new_string("submenu"));
    if (item->mark != MenuMark::None) {
        add("toggle-type", g_variant_new_string(item->mark == MenuMark::Radio ? "radio" : "checkmark"));
        add("toggle-state", g_variant_new_int32(item->marked ? 1 : 0));
    }
    return g_variant_builder_end(&builder);
}

// A negative depth is passed down unchanged and gives the whole tree, while 0 gives the node
// without children. With depth 1 the root lists its direct children, and their own child lists are
// empty.
GVariant* DbusMenu::layout(int id, int depth, GVariant* wanted) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    const auto found = m_entries.find(id);
    if (depth != 0 && found != m_entries.end()) {
        for (int child : found->second.children)
            g_variant_builder_add(&children, "v", layout(child, depth < 0 ? depth : depth - 1, wanted));
    }
    // The new tuple consumes both the floating properties and the children builder, so neither is
    // released here.
    return g_variant_new("(i@a{sv}av)", id, properties(id, wanted), &children);
}

// Each branch answers the invocation exactly once, which also gives up the invocation; it must not
// be used after that.
void DbusMenu::handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string name = method;
    if (name == "GetLayout") {
        gint32 parent = 0, depth = -1;
        GVariant* wanted = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &wanted);
        // Has to come before the lookup and the reply, so that the parent is sought in the current
        // menu and the revision sent belongs to the layout sent with it.
        refresh();
        GVariant* reply = m_entries.contains(parent)
                              ? g_variant_new("(u@(ia{sv}av))", m_revision, layout(parent, depth, wanted))
                              : nullptr;
        g_variant_unref(wanted);
        if (reply == nullptr)
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no menu item %d", parent);
        else
            g_dbus_method_invocation_return_value(invocation, reply);
    } else if (name == "GetGroupProperties") {
        GVariant* ids = nullptr;
        GVariant* wanted = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &wanted);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
        const auto add = [&](int id) {
            g_variant_builder_add(&builder, "(i@a{sv})", id, properties(id, wanted));
        };
        // An empty id list asks for every entry, the root included. In a given list, unknown ids
        // are left out of the reply without an error.
        if (g_variant_n_children(ids) == 0) {
            for (const auto& [id, entry] : m_entries) add(id);
        } else {
            for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
                gint32 id = 0;
                g_variant_get_child(ids, i, "i", &id);
                if (m_entries.contains(id)) add(id);
            }
        }
        g_variant_unref(ids);
        g_variant_unref(wanted);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const gchar* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        // An unknown item gives an empty dictionary here, so it ends in the same error as a
        // missing property.
        VariantRef all(properties(id, nullptr));
        GVariant* value = g_variant_lookup_value(all.get(), property, nullptr);
        if (value == nullptr)
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no property %s on item %d", property, id);
        else
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        // The lookup returned a reference of its own and the reply tuple took another, so this one
        // is released in both cases.
        if (value != nullptr) g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const gchar* event_id = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
        if (event(id, event_id))
            g_dbus_method_invocation_return_value(invocation, nullptr);
        else
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no menu item %d", id);
    } else if (name == "EventGroup") {
        // The panel sends its clicks this way.
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const gchar* event_id = nullptr;
        // Unknown ids are collected for the reply and do not stop the events after them.
        while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr))
            if (!event(id, event_id)) g_variant_builder_add(&errors, "i", id);
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    } else if (name == "AboutToShow") {
        // The source is asked again now; a change is announced through
        // LayoutUpdated, so the panel needs no further update from the reply.
        refresh();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        refresh();
        // A null builder makes an empty array, so both lists go back empty.
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(@ai@ai)", g_variant_new("ai", nullptr), g_variant_new("ai", nullptr)));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }
}

// The types have to match the introspection document. GDBus passes on only properties declared
// there, which leaves IconThemePath for the last line; a newly declared property needs its own
// branch or it is answered with an empty string list.
GVariant* DbusMenu::read_property(const gchar* property) const {
    const std::string name = property;
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
}

}  // namespace orlato
