#pragma once
// The two images of the tray icon: the program's icon resources 1 (idle) and
// 2 (listening) at the system's small-icon size, or, where the executable
// carries no such resource (the test programs), the same picture drawn in
// memory: a filled disc with three white vertical bars.
//
// Host thread only (GDI objects belong to the thread's desktop).

#include <windows.h>

#include "platform/tray.h"

namespace orlato {

// Owns an icon and destroys it when it goes.
class IconHandle {
public:
    IconHandle() = default;
    explicit IconHandle(HICON icon) : m_icon(icon) {}
    IconHandle(IconHandle&& other) noexcept : m_icon(other.release()) {}
    IconHandle& operator=(IconHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_icon = other.release();
        }
        return *this;
    }
    IconHandle(const IconHandle&) = delete;
    IconHandle& operator=(const IconHandle&) = delete;
    ~IconHandle() { reset(); }
    HICON get() const { return m_icon; }
    HICON release() {
        HICON icon = m_icon;
        m_icon = nullptr;
        return icon;
    }
    void reset() {
        if (m_icon != nullptr) DestroyIcon(m_icon);
        m_icon = nullptr;
    }

private:
    HICON m_icon = nullptr;
};

// The small-icon size of the system, at least 16 pixels.
int tray_icon_size();

// The resource of the image, or the drawn substitute; null only when GDI
// cannot make an icon at all.
IconHandle load_tray_icon(TrayImage image, int size);

// The drawn substitute alone, for when the resource is missing.
IconHandle draw_tray_icon(TrayImage image, int size);

}  // namespace orlato
