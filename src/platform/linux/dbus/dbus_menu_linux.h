#pragma once
// The tray menu over com.canonical.dbusmenu, exported at /MenuBar. The tray
// host (the panel) reads the layout, draws the menu itself and sends the
// clicks back as Event or EventGroup. The items come from the source core
// set, asked each time the host reads the layout or is about to show it.
//
// Item ids: a plain item keeps its command id, so a click maps straight
// back; separators, submenus and plain items whose command id is already in
// use (core gives two grayed items id 8) get ids of their own from
// k_first_own_id on, which no command id reaches.
//
// Host thread only; the bus calls arrive on the thread-default main context
// of the thread that exported the object.

#include <gio/gio.h>

#include <functional>
#include <map>
#include <vector>

#include "base/error.h"
#include "gdbus_support.h"
#include "platform/tray.h"

namespace orlato {

class DbusMenu {
public:
    static constexpr const char* k_path = "/MenuBar";
    static constexpr int k_first_own_id = 100000;

    // `chosen` gets the command id of a clicked item.
    explicit DbusMenu(std::function<void(int id)> chosen);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    void set_source(std::function<Menu()> source) { m_source = std::move(source); }

    Status export_on(GDBusConnection* bus);
    void unexport();

    // Asks the source again; when the menu differs from what the tray host
    // last saw, raises the revision and announces it (LayoutUpdated).
    void refresh();

    // For the bus (export_object), on the host thread.
    void handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* read_property(const gchar* property) const;

private:
    struct Entry {
        const MenuItem* item = nullptr;  // null for the root
        std::vector<int> children;
    };

    void rebuild();
    void number(const Menu& items, Entry& parent);
    // Whether an item of this id exists and was clicked in a way that
    // chooses it; reports the choice.
    bool event(int id, const char* event_id);
    GVariant* properties(int id, GVariant* wanted) const;
    GVariant* layout(int id, int depth, GVariant* wanted) const;

    std::function<void(int)> m_chosen;
    std::function<Menu()> m_source;
    GDBusNodeInfo* m_info = nullptr;
    GDBusConnection* m_bus = nullptr;
    guint m_registration = 0;

    Menu m_menu;
    std::map<int, Entry> m_entries;
    int m_next_own_id = k_first_own_id;
    guint32 m_revision = 1;
    VariantRef m_last_layout;
};

}  // namespace orlato
