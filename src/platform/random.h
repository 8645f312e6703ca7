// The system's random source: getrandom on Linux, BCryptGenRandom on Windows.
// It never falls back to anything weaker: a source that cannot be read is a
// failure with the system's own words.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace orrelin::platform {

// Fills every byte of `out` with random bytes fit for keys and salts.
Result<> fill_random(std::span<std::uint8_t> out);

}  // namespace orrelin::platform
