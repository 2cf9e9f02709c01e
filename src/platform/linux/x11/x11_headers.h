#pragma once
// The Xlib headers the X11 adapters use, included in one place. Xlib defines
// Status as a macro for int, which would rename our own Status type in every
// header included after it; the macro is removed once all X headers are in.
// Every X11 adapter file includes this before any other header.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#undef Status
