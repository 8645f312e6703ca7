#include "platform/uri_list.h"

#include <optional>
#include <utility>

namespace orrelin::platform {
namespace {

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The path of one URI, percent-decoded; nothing when it names no local file.
std::optional<std::string> local_path_of(std::string_view uri, std::string_view host) {
    constexpr std::string_view SCHEME = "file:";
    if (uri.size() < SCHEME.size()) return std::nullopt;
    for (std::size_t i = 0; i < SCHEME.size(); ++i) {
        const char c = uri[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != SCHEME[i]) return std::nullopt;  // the scheme's case does not matter
    }
    std::string_view rest = uri.substr(SCHEME.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;  // "file://HOST" names no path
        const std::string_view authority = rest.substr(0, slash);
        if (!authority.empty() && authority != "localhost" && authority != host) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        if (rest.size() - i < 3) return std::nullopt;
        const std::optional<int> high = hex_digit(rest[i + 1]);
        const std::optional<int> low = hex_digit(rest[i + 2]);
        if (!high || !low) return std::nullopt;
        const char byte = static_cast<char>((*high << 4) | *low);
        if (byte == '\0') return std::nullopt;
        path += byte;
        i += 2;
    }
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

std::vector<std::string> local_paths_of_uri_list(std::string_view list, std::string_view host) {
    std::vector<std::string> paths;
    while (!list.empty()) {
        const std::size_t end = list.find_first_of("\r\n");
        const std::string_view line = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (std::optional<std::string> path = local_path_of(line, host)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace orrelin::platform
