// UTF-8 text as the UTF-16 the wide Windows calls take.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace orrelin::platform {

// Bytes that are not valid UTF-8 become U+FFFD.
inline std::wstring wide_of(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), count);
    return wide;
}

}  // namespace orrelin::platform
