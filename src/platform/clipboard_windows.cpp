#include <climits>

#include "platform/clipboard_text.h"
#include "platform/secure_wipe.h"

namespace orrelin::platform {

bool read_clipboard_text(HWND window, WipedText& text) {
    text.clear();
    if (OpenClipboard(window) == 0) return false;
    bool read = false;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            const SIZE_T units = GlobalSize(data) / sizeof(wchar_t);
            int length = 0;
            while (static_cast<SIZE_T>(length) < units && length < INT_MAX && wide[length] != L'\0') ++length;
            const int bytes = length == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
            if (length == 0 || bytes > 0) {
                text.resize(static_cast<std::size_t>(bytes) + 1);
                if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), bytes, nullptr, nullptr);
                text.back() = '\0';
                read = true;
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return read;
}

}  // namespace orrelin::platform
