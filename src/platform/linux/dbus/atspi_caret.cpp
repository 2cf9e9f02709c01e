#include "platform/linux/dbus/atspi_caret.h"

#include <atspi/atspi.h>

#include <mutex>

namespace orlato {

namespace {

// A whole lookup gives up after this long, however many programs it asks.
constexpr std::chrono::milliseconds k_lookup_budget{1500};
// Programs and windows beyond these counts are not looked at.
constexpr int k_most_applications = 64;
constexpr int k_most_windows = 32;

std::mutex& atspi_mutex() {
    static std::mutex mutex;
    return mutex;
}

enum class BusState { Unknown, Connected, Absent };
BusState g_bus = BusState::Unknown;

// Releases a GObject reference at the end of a scope.
template <class T>
struct Owned {
    T* object = nullptr;
    explicit Owned(T* value) : object(value) {}
    ~Owned() {
        if (object != nullptr) g_object_unref(object);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

bool failed(GError*& error) {
    if (error == nullptr) return false;
    g_clear_error(&error);
    return true;
}

bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
    Owned<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

// The focused object below a window, found by the application itself
// through the Collection interface (one question instead of a walk).
AtspiAccessible* focused_below(AtspiAccessible* window) {
    Owned<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
    if (!collection) return nullptr;
    Owned<AtspiStateSet> focused(atspi_state_set_new(nullptr));
    atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
    Owned<AtspiMatchRule> rule(atspi_match_rule_new(
        focused.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    GError* error = nullptr;
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(),
                                                   ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    if (failed(error) || matches == nullptr) return nullptr;
    AtspiAccessible* found = nullptr;
    for (guint i = 0; i < matches->len; ++i) {
        AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
        if (found == nullptr) found = static_cast<AtspiAccessible*>(g_object_ref(match));
        g_object_unref(match);
    }
    g_array_free(matches, TRUE);
    return found;
}

// The focused object of the active window of any application.
AtspiAccessible* focused_object(std::chrono::steady_clock::time_point deadline) {
    Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    GError* error = nullptr;
    const int applications =
        std::min(atspi_accessible_get_child_count(desktop.get(), &error), k_most_applications);
    if (failed(error)) return nullptr;
    for (int a = 0; a < applications && std::chrono::steady_clock::now() < deadline; ++a) {
        Owned<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), a, &error));
        if (failed(error) || !application) continue;
        // What the library remembers of a program may be old: the states
        // come fresh from the program on each lookup.
        atspi_accessible_clear_cache(application.get());
        const int windows =
            std::min(atspi_accessible_get_child_count(application.get(), &error), k_most_windows);
        if (failed(error)) continue;
        for (int w = 0; w < windows && std::chrono::steady_clock::now() < deadline; ++w) {
            Owned<AtspiAccessible> window(atspi_accessible_get_child_at_index(application.get(), w, &error));
            if (failed(error) || !window || !has_state(window.get(), ATSPI_STATE_ACTIVE)) continue;
            if (AtspiAccessible* focused = focused_below(window.get())) return focused;
        }
    }
    return nullptr;
}

bool usable(const AtspiRect* rect) {
    return rect != nullptr && rect->height >= 1 && (rect->x != 0 || rect->y != 0);
}

// The caret of a text object: the left edge of the character at the caret,
// or, at the end of the text where no character is, the right edge of the
// one before.
std::optional<ScreenRect> caret_of(AtspiAccessible* accessible) {
    Owned<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text) return std::nullopt;
    GError* error = nullptr;
    const int offset = atspi_text_get_caret_offset(text.get(), &error);
    if (failed(error) || offset < 0) return std::nullopt;
    AtspiRect* at = atspi_text_get_character_extents(text.get(), offset, ATSPI_COORD_TYPE_SCREEN, &error);
    if (failed(error)) at = nullptr;
    std::optional<ScreenRect> caret;
    if (usable(at)) {
        caret = ScreenRect{at->x, at->y, at->x + 1, at->y + at->height};
    } else if (offset > 0) {
        AtspiRect* before =
            atspi_text_get_character_extents(text.get(), offset - 1, ATSPI_COORD_TYPE_SCREEN, &error);
        if (failed(error)) before = nullptr;
        if (usable(before)) {
            const int right = before->x + before->width;
            caret = ScreenRect{right, before->y, right + 1, before->y + before->height};
        }
        g_free(before);
    }
    g_free(at);
    return caret;
}

}  // namespace

std::optional<ScreenRect> find_accessible_caret() {
    std::lock_guard lock(atspi_mutex());
    if (g_bus == BusState::Unknown) {
        // atspi_init answers 2 when it finds no accessibility bus; it cannot
        // be asked again later in the same process.
        const int initialised = atspi_init();
        g_bus = initialised == 0 || initialised == 1 ? BusState::Connected : BusState::Absent;
        const int timeout = static_cast<int>(k_accessibility_call_timeout.count());
        atspi_set_timeout(timeout, timeout);
    }
    if (g_bus != BusState::Connected) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + k_lookup_budget;
    Owned<AtspiAccessible> focused(focused_object(deadline));
    if (!focused) return std::nullopt;
    return caret_of(focused.get());
}

}  // namespace orlato
