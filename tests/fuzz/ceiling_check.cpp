// The fuzz build's own decode ceiling is the one in force there: a picture
// of exactly the ceiling passes the check (and fails later, on its missing
// pixels), one row more is refused with the ceiling's message. Built and run
// in the fuzz build only (scripts/fuzz runs it before a campaign; ctest too).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "vault/picture/decode/decoders.h"

using namespace orrelin;

namespace {

// A farbfeld header of width x height and no pixels.
std::vector<std::uint8_t> farbfeld_header(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
    test_bytes::append_be32(b, width);
    test_bytes::append_be32(b, height);
    return b;
}

bool expect(const char* what, const std::string& message, const std::string& wanted) {
    if (message.find(wanted) != std::string::npos) return true;
    std::fprintf(stderr, "ceiling_check: %s: \"%s\" does not say \"%s\"\n", what, message.c_str(), wanted.c_str());
    return false;
}

}  // namespace

int main() {
    constexpr std::uint32_t WIDTH = 1024;
    constexpr std::uint32_t ROWS_AT_CEILING = (std::uint32_t{ORRELIN_DECODE_LIMIT_MIB} << 20) / (4 * WIDTH);
    const std::string limit = "more than the " + std::to_string(ORRELIN_DECODE_LIMIT_MIB) + " MiB limit";

    const auto at = decode_farbfeld(farbfeld_header(WIDTH, ROWS_AT_CEILING));
    const auto past = decode_farbfeld(farbfeld_header(WIDTH, ROWS_AT_CEILING + 1));
    if (at.ok() || past.ok()) {
        std::fprintf(stderr, "ceiling_check: a farbfeld header without pixels decoded\n");
        return 1;
    }
    const bool held = expect("at the ceiling", at.error().message, "is cut short") &&
                      expect("one row past it", past.error().message, limit);
    if (!held) return 1;
    std::printf("ceiling_check: the decode ceiling is %d MiB\n", ORRELIN_DECODE_LIMIT_MIB);
    return 0;
}
