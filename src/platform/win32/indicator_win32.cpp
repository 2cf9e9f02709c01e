/*
 * Shows images in a layered window that takes neither focus nor clicks. The desktop object creates
 * the window and a memory DC and hands both to a surface, which owns them from then on. prepare
 * has to succeed before present can show anything, since it makes the bitmap that present copies
 * each image into. present sets pixels, position and size in one call, while raise and hide decide
 * whether the window is visible. Timer ticks arrive through the message loop of the window's
 * thread and find their surface through the window's user data.
 */
#include "platform/win32/indicator_win32.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "platform/win32/caret_tracker_win32.h"
#include "platform/win32/com_util.h"
#include "platform/win32/monitor_dpi_win32.h"

namespace orlato {
namespace {

constexpr UINT_PTR k_timer_id = 1;
// The stacking order is walked upward this far at most when looking for the
// foreground window; a desktop rarely has more windows above ours.
constexpr int k_stacking_steps = 256;
// WS_EX_TRANSPARENT together with WS_EX_LAYERED lets clicks fall through to the window below, and
// WS_EX_NOACTIVATE keeps the keyboard focus where the user is typing. WS_EX_TOOLWINDOW keeps the
// window off the taskbar and out of Alt+Tab.
constexpr DWORD k_extended_style =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
constexpr const wchar_t* k_accent_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";
// The palette is eight colours of four bytes (red, green, blue, unused)
// from light to dark; the second is the one Windows shows as the accent.
constexpr DWORD k_accent_palette_size = 32;
// Byte offset of the second colour: one four-byte entry comes before it.
constexpr std::size_t k_accent_entry = 4;

// Call this straight after the failed call, since any API call in between may overwrite the
// thread's last error.
std::string last_error_reason() {
    const DWORD code = GetLastError();
    // Some GDI calls fail without saying why.
    if (code == ERROR_SUCCESS) return "the system gave no reason";
    return hresult_reason(HRESULT_FROM_WIN32(code));
}

ScreenRect screen_rect(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

std::optional<int> monitor_dpi(HMONITOR monitor) {
    const std::optional<UINT> dpi = effective_monitor_dpi(monitor);
    if (!dpi) return std::nullopt;
    return static_cast<int>(*dpi);
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& monitors = *reinterpret_cast<std::vector<MonitorInfo>*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // A monitor that cannot be read is skipped; returning FALSE would end the enumeration and lose
    // the remaining ones.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    monitors.push_back({screen_rect(info.rcMonitor), screen_rect(info.rcWork), monitor_dpi(monitor),
                        (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    return TRUE;
}

// One indicator window with the DIB section its images are copied into.
class IndicatorSurfaceWin32 final : public IndicatorSurface {
public:
    IndicatorSurfaceWin32(HWND window, HDC memory, std::function<void()> on_timer)
        : m_window(window), m_memory(memory), m_on_timer(std::move(on_timer)) {
        // The window keeps this raw address for the timer callback, so the object must stay where
        // it is; that is why copying is deleted.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // The timer and the back pointer go first, so that no tick can reach a surface being torn
    // down. The bitmap must be selected out of the DC before it is deleted, because GDI does not
    // delete a bitmap that is still selected.
    ~IndicatorSurfaceWin32() override {
        KillTimer(m_window, k_timer_id);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
        if (m_bitmap != nullptr) {
            SelectObject(m_memory, m_original);
            DeleteObject(m_bitmap);
        }
        DeleteDC(m_memory);
    }
    IndicatorSurfaceWin32(const IndicatorSurfaceWin32&) = delete;
    IndicatorSurfaceWin32& operator=(const IndicatorSurfaceWin32&) = delete;

    // Replaces the bitmap only once the new one exists: after a failure the old bitmap and size
    // stay in force, and present still accepts images of the old size.
    Status prepare(int width, int height) override {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof(format.bmiHeader);
        format.bmiHeader.biWidth = width;
        // A negative height makes the rows run from the top, as the image's do.
        format.bmiHeader.biHeight = -height;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // Clears any code left by an earlier call, so that a silent GDI failure is not reported
        // with an unrelated reason.
        SetLastError(ERROR_SUCCESS);
        HBITMAP bitmap = CreateDIBSection(m_memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap == nullptr || bits == nullptr) {
            std::string reason = last_error_reason();
            if (bitmap != nullptr) DeleteObject(bitmap);
            return fail(std::move(reason));
        }
        HGDIOBJ previous = SelectObject(m_memory, bitmap);
        // The first selection returns the DC's own bitmap, kept for the destructor to put back.
        // Later ones return our previous bitmap, which is then out of the DC and can be deleted.
        if (m_bitmap == nullptr)
            m_original = previous;
        else
            DeleteObject(m_bitmap);
        m_bitmap = bitmap;
        m_bits = static_cast<std::uint8_t*>(bits);
        m_width = width;
        m_height = height;
        return {};
    }

    // An image whose size differs from the prepared one is dropped without a log line. Rows of
    // 32-bit pixels need no padding, so one copy covers the image: 200 by 50 pixels are 40000
    // bytes.
    void present(const IndicatorImage& image, ScreenPoint top_left, std::uint8_t constant_alpha) override {
        const auto bytes = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4;
        if (m_bits == nullptr || image.width != m_width || image.height != m_height ||
            image.bgra.size() != bytes)
            return;
        // GDI may still be working on the bitmap in its batch.
        GdiFlush();
        std::memcpy(m_bits, image.bgra.data(), bytes);
        POINT destination{top_left.x, top_left.y};
        SIZE size{m_width, m_height};
        POINT source{0, 0};
        // AC_SRC_ALPHA expects colours already multiplied by their alpha. The constant alpha
        // scales that further: a pixel alpha of 200 with a constant of 128 ends up near 100.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, constant_alpha, AC_SRC_ALPHA};
        if (UpdateLayeredWindow(m_window, nullptr, &destination, &size, m_memory, &source, 0, &blend,
                                ULW_ALPHA)) {
            // A success rearms the log, so a later run of failures gets its own line.
            m_present_failed = false;
            return;
        }
        // Every frame would fail alike; one line says enough.
        if (!m_present_failed) log("showing the indicator failed: " + last_error_reason());
        m_present_failed = true;
    }

    void raise() override {
        SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }

    void hide() override { ShowWindow(m_window, SW_HIDE); }

    // Walks from our window towards the top of the stacking order. Reaching the top, running out
    // of steps or having no foreground window all count as not covered.
    bool covered_by_foreground() override {
        HWND foreground = GetForegroundWindow();
        if (foreground == nullptr) return false;
        HWND above = m_window;
        for (int step = 0; step < k_stacking_steps; ++step) {
            above = GetWindow(above, GW_HWNDPREV);
            if (above == nullptr) return false;
            if (above == foreground) return true;
        }
        return false;
    }

    void start_timer(std::chrono::milliseconds period) override {
        // The same id again only changes the period of the running timer.
        SetTimer(m_window, k_timer_id, static_cast<UINT>(period.count()),
                 &IndicatorSurfaceWin32::on_timer_message);
    }

    void stop_timer() override { KillTimer(m_window, k_timer_id); }

private:
    // The system calls this while the thread dispatches WM_TIMER, so the static control's own
    // window procedure needs no timer code.
    static void CALLBACK on_timer_message(HWND window, UINT, UINT_PTR, DWORD) {
        auto* surface = reinterpret_cast<IndicatorSurfaceWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (surface != nullptr && surface->m_on_timer) surface->m_on_timer();
    }

    HWND m_window;
    HDC m_memory;
    std::function<void()> m_on_timer;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_original = nullptr;
    // Points into m_bitmap's memory and is valid only as long as that bitmap.
    std::uint8_t* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_present_failed = false;
};

class IndicatorDesktopWin32 final : public IndicatorDesktop {
public:
    Result<std::unique_ptr<IndicatorSurface>> create_surface(std::function<void()> on_timer) override {
        // A plain static control is enough: the window never paints itself,
        // UpdateLayeredWindow hands the system each finished image.
        HWND window = CreateWindowExW(k_extended_style, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window == nullptr) return fail(last_error_reason());
        HDC memory = CreateCompatibleDC(nullptr);
        // No surface owns the window yet, so it is destroyed here, after the reason has been read.
        if (memory == nullptr) {
            std::string reason = last_error_reason();
            DestroyWindow(window);
            return fail(std::move(reason));
        }
        return std::make_unique<IndicatorSurfaceWin32>(window, memory, std::move(on_timer));
    }

    std::optional<RgbColour> accent_colour() override {
        // Room for more than a palette, so that a longer value is told from
        // one of the right size.
        std::uint8_t palette[2 * k_accent_palette_size] = {};
        // Holds the buffer's size going in and the value's size coming out. A value of 40 bytes is
        // read but fails the comparison with 32; one over 64 bytes already fails the call.
        DWORD size = sizeof(palette);
        if (RegGetValueW(HKEY_CURRENT_USER, k_accent_key, L"AccentPalette", RRF_RT_REG_BINARY, nullptr,
                         palette, &size) != ERROR_SUCCESS ||
            size != k_accent_palette_size)
            return std::nullopt;
        return RgbColour{palette[k_accent_entry], palette[k_accent_entry + 1], palette[k_accent_entry + 2]};
    }

    std::vector<MonitorInfo> monitors() override {
        std::vector<MonitorInfo> found;
        // The callback runs before this call returns, so passing the address of a local vector is
        // sound.
        EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&found));
        return found;
    }

    std::optional<ScreenRect> foreground_window() override {
        HWND foreground = GetForegroundWindow();
        RECT rect{};
        if (foreground == nullptr || !GetWindowRect(foreground, &rect)) return std::nullopt;
        return screen_rect(rect);
    }

    std::unique_ptr<CaretTracker> start_caret_tracker() override { return start_win32_caret_tracker(); }
};

}  // namespace

std::unique_ptr<IndicatorDesktop> make_win32_indicator_desktop() {
    return std::make_unique<IndicatorDesktopWin32>();
}

}  // namespace orlato
