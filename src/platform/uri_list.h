// The list of files another program hands over in a drop: the text/uri-list
// of RFC 2483, one URI a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orrelin::platform {

// The absolute paths of the local files that `list` names, in its order.
//
// Lines end with CR LF, or with a bare LF or CR as some programs write them;
// empty lines and lines that start with '#' (comments) are skipped. Of the
// URIs only `file:` ones name files: "file:///path", "file://HOST/path" where
// HOST is "localhost" or `host` (this machine's name), and "file:/path".
// Every "%XY" is the byte of hexadecimal value XY. A URI of any other scheme
// or host, without a path, with a malformed escape, or whose path holds a NUL
// byte names no file here and is left out.
std::vector<std::string> local_paths_of_uri_list(std::string_view list, std::string_view host);

}  // namespace orrelin::platform
