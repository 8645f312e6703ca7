#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <string>

#include "platform/random.h"

namespace orrelin::platform {

// The system's preferred generator (no algorithm handle to open); one call
// takes at most ULONG bytes.
Result<> fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const auto count = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 0x40000000));
        const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            return fail(ErrorCode::SYSTEM, "The system's random source failed (status " + std::to_string(status) + ")");
        }
        done += count;
    }
    return Done{};
}

}  // namespace orrelin::platform
