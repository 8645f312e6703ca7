// The list of files of a drop (text/uri-list), which any X client may send
// the window: every path it gives is absolute and holds no NUL, and a path
// written back as a file: URI reads back as itself.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/uri_list.h"

namespace {

std::string as_uri(const std::string& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f && c != '%') {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[byte >> 4];
            uri += HEX[byte & 15];
        }
    }
    return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    for (const std::string& path : platform::local_paths_of_uri_list(list, "fuzzhost")) {
        fuzz::require(!path.empty() && path.front() == '/', "a dropped path is not absolute");
        fuzz::require(path.find('\0') == std::string::npos, "a dropped path holds a NUL");
        const auto again = platform::local_paths_of_uri_list(as_uri(path) + "\r\n", "fuzzhost");
        fuzz::require(again.size() == 1 && again.front() == path, "a path written as a URI reads back otherwise");
    }
    return 0;
}
