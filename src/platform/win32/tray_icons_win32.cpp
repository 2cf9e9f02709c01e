#include "platform/win32/tray_icons_win32.h"

#include <algorithm>

namespace orlato {
namespace {

// The colours of tools/make_tray_icons.py, so that the substitute looks like
// the resource: dark slate blue at rest, red while listening.
COLORREF disc_colour(TrayImage image) {
    return image == TrayImage::Listening ? RGB(0xd3, 0x2f, 0x2f) : RGB(0x48, 0x3d, 0x8b);
}

// Deletes a GDI object when it goes.
template <class T>
class GdiObject {
public:
    explicit GdiObject(T object) : m_object(object) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() {
        if (m_object != nullptr) DeleteObject(m_object);
    }
    T get() const { return m_object; }

private:
    T m_object;
};

// Draws the picture into a bitmap of the device context: the disc in
// `disc`, the bars in `bars`, the rest in `background`. Called once for the
// colour image and once for the mask, where black marks what is shown.
void draw_picture(HDC dc, HBITMAP bitmap, int size, COLORREF background, COLORREF disc, COLORREF bars) {
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, size, size};
    GdiObject<HBRUSH> background_brush(CreateSolidBrush(background));
    FillRect(dc, &all, background_brush.get());

    GdiObject<HBRUSH> disc_brush(CreateSolidBrush(disc));
    GdiObject<HPEN> disc_pen(CreatePen(PS_SOLID, 1, disc));
    HGDIOBJ old_brush = SelectObject(dc, disc_brush.get());
    HGDIOBJ old_pen = SelectObject(dc, disc_pen.get());
    Ellipse(dc, 0, 0, size, size);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);

    // Three bars of a microphone's level meter: the middle one tallest.
    GdiObject<HBRUSH> bar_brush(CreateSolidBrush(bars));
    const int bar = std::max(1, size / 8);
    const int gap = std::max(1, size / 10);
    const int left = (size - 3 * bar - 2 * gap) / 2;
    const int heights[3] = {size * 3 / 8, size * 9 / 16, size * 3 / 8};
    for (int i = 0; i < 3; ++i) {
        const int x = left + i * (bar + gap);
        RECT r{x, (size - heights[i]) / 2, x + bar, (size + heights[i]) / 2};
        FillRect(dc, &r, bar_brush.get());
    }
    SelectObject(dc, old_bitmap);
}

}  // namespace

int tray_icon_size() {
    return std::max(16, GetSystemMetrics(SM_CXSMICON));
}

IconHandle load_tray_icon(TrayImage image, int size) {
    const WORD resource = image == TrayImage::Listening ? 2 : 1;
    HANDLE loaded =
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
    if (loaded != nullptr) return IconHandle(static_cast<HICON>(loaded));
    return draw_tray_icon(image, size);
}

IconHandle draw_tray_icon(TrayImage image, int size) {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return {};
    HDC dc = CreateCompatibleDC(screen);
    GdiObject<HBITMAP> colour(CreateCompatibleBitmap(screen, size, size));
    GdiObject<HBITMAP> mask(CreateBitmap(size, size, 1, 1, nullptr));
    ReleaseDC(nullptr, screen);
    if (dc == nullptr || colour.get() == nullptr || mask.get() == nullptr) {
        if (dc != nullptr) DeleteDC(dc);
        return {};
    }
    // Outside the disc the colour image is black and the mask white, which
    // leaves those pixels transparent.
    draw_picture(dc, colour.get(), size, RGB(0, 0, 0), disc_colour(image), RGB(0xff, 0xff, 0xff));
    draw_picture(dc, mask.get(), size, RGB(0xff, 0xff, 0xff), RGB(0, 0, 0), RGB(0, 0, 0));
    DeleteDC(dc);

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = colour.get();
    // CreateIconIndirect copies the bitmaps; ours are deleted on return.
    return IconHandle(CreateIconIndirect(&info));
}

}  // namespace orlato
