// The clipboard's text for a paste into the window, read by the shell itself
// into memory that is wiped once the paste is taken: GLFW keeps the last
// text it read for as long as the program runs (and on X11 frees Xlib's
// copy of it unwiped), and a pasted key would outlive its clearing. Not for
// use outside the window shell.
#pragma once

#include <vector>

#include "platform/wiping_allocator.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>

#include <functional>

#include "platform/x11_event_tap.h"
#endif

namespace orrelin::platform {

// UTF-8 text ended by a NUL, wiped when it goes.
using WipedText = std::vector<char, WipingAllocator<char>>;

#ifdef _WIN32
// The clipboard's CF_UNICODETEXT as UTF-8 in `text`; false, `text` empty,
// when the clipboard holds no text or cannot be opened.
bool read_clipboard_text(HWND window, WipedText& text);
#else
// How long the owner of the clipboard has to answer.
inline constexpr int CLIPBOARD_ANSWER_MS = 1000;

// The CLIPBOARD selection as UTF8_STRING in `text`, converted to the tap's
// window and read from it four bytes at a time, so that no reply Xlib
// receives, and frees unwiped, holds more of it than that; Xlib's copy of
// each piece is wiped before it is freed. When this process itself owns the
// clipboard (GLFW, which answers only between frames), `own_text` gives it.
// False, `text` empty, when no text came within CLIPBOARD_ANSWER_MS, the
// owner refused it, or sent it in pieces (INCR, for texts of hundreds of
// kilobytes), which are not read.
bool read_clipboard_text(x11::EventTap& tap, WipedText& text, const std::function<const char*()>& own_text);
#endif

}  // namespace orrelin::platform
