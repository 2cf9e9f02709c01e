#pragma once
// Questions about X11 windows for the typing code: which window is in front,
// its top-level window, whether it still exists, its class and its program.
// Every call is safe on a window that has gone away (it then answers "none").

#include "platform/linux/x11/x11_headers.h"

#include <string>

#include "platform/linux/x11/x11_connection.h"

namespace orlato::x11 {

// The window with the input focus (XGetInputFocus), or else the window the
// window manager names in _NET_ACTIVE_WINDOW; None when neither is known.
Window focus_window(Display* display, const Atoms& atoms);

// The top-level window that contains a window: the nearest one on the way up
// that carries WM_STATE (a client window, which a window manager may have
// put inside a frame of its own), else the client window found inside the
// child of the root, else that child itself. Under Xvfb without a window
// manager no window carries WM_STATE, and the child of the root is the
// program's own window. None for a window that does not exist.
Window top_level(Display* display, const Atoms& atoms, Window window);

bool window_exists(Display* display, Window window);

// The class part of WM_CLASS, as UTF-8, cut to 128 characters.
std::string class_name(Display* display, Window window);

// The lower-case file name of the program that owns the window, from its
// _NET_WM_PID; empty when unknown or when the window belongs to a program on
// another machine (WM_CLIENT_MACHINE), whose process ids mean nothing here.
std::string process_name(Display* display, const Atoms& atoms, Window window);

}  // namespace orlato::x11
