#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/random.h"

namespace orrelin::platform {

// getrandom blocks only until the kernel's pool has been seeded once, and
// gives at most 32 MiB a call: the loop also takes a call cut short by a
// signal.
Result<> fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(ErrorCode::SYSTEM, std::strerror(errno));
        }
        done += static_cast<std::size_t>(got);
    }
    return Done{};
}

}  // namespace orrelin::platform
