// The list of files of a drop (text/uri-list): which URIs name files of this
// machine, and what their paths are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uri_list.h"

namespace {

using orrelin::platform::local_paths_of_uri_list;
using Paths = std::vector<std::string>;

struct ListCase {
    const char* name;
    std::string list;
    Paths paths;
};

class UriListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(UriListTest, GivesThePathsOfTheLocalFiles) {
    // An exact copy on the heap: a read past the list's end leaves its block.
    const std::string& list = GetParam().list;
    const std::vector<char> exact(list.begin(), list.end());
    EXPECT_EQ(local_paths_of_uri_list(std::string_view(exact.data(), exact.size()), "here"), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, UriListTest,
    ::testing::Values(
        ListCase{"FileManager", "file:///home/me/lake%20at%20dawn.jpg\r\nfile:///tmp/b\r\n",
                 {"/home/me/lake at dawn.jpg", "/tmp/b"}},
        ListCase{"NoLastLineEnd", "file:///a\r\nfile:///b", {"/a", "/b"}},
        ListCase{"BareLineEnds", "file:///a\nfile:///b\rfile:///c", {"/a", "/b", "/c"}},
        ListCase{"CommentsAndEmptyLines", "# from a browser\r\n\r\nfile:///a\r\n", {"/a"}},
        ListCase{"ThisMachinesHosts", "file://localhost/a\r\nfile://here/b\r\nFILE:///c\r\nfile:/d\r\n",
                 {"/a", "/b", "/c", "/d"}},
        ListCase{"OtherMachines", "file://elsewhere/a\r\nfile://herenot/b\r\n", {}},
        ListCase{"HostWithoutPath", "file://hostname-without-slash", {}},
        ListCase{"OtherSchemes", "https://example.com/a.jpg\r\nsmb://server/b\r\n/c\r\nfile:d\r\n", {}},
        ListCase{"Escapes", "file:///%C3%A9t%c3%a9%0A%25\r\n", {"/\xC3\xA9t\xC3\xA9\n%"}},
        ListCase{"MalformedEscapes", "file:///a%2\r\nfile:///b%zz\r\nfile:///c%\r\nfile:///ok\r\n", {"/ok"}},
        ListCase{"EscapedNul", "file:///a%00b\r\n", {}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
