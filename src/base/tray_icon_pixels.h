#pragma once
// The tray icon drawn by our own code: a filled disc with three white vertical
// bars, calm blue while idle and a clear red while listening. Linux hands the
// pixels to the tray host as a StatusNotifierItem pixmap; Windows draws the
// same picture when an icon resource cannot be loaded.
//
// Pure and thread-safe.

#include <cstdint>
#include <vector>

namespace orlato {

enum class TrayIconLook : std::uint8_t { Idle, Listening };

// The disc's colour as 0xRRGGBB.
inline constexpr std::uint32_t k_tray_idle_rgb = 0x483D8B;       // dark slate blue
inline constexpr std::uint32_t k_tray_listening_rgb = 0xD32F2F;  // red

// size * size pixels, row by row from the top left, each 0xAARRGGBB with
// straight (not premultiplied) alpha. Pixels outside the disc are fully
// transparent; its rim is smoothed over one pixel. Sizes below 8 are drawn
// at 8.
std::vector<std::uint32_t> draw_tray_icon(TrayIconLook look, int size);

}  // namespace orlato
