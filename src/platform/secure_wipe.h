// Wiping memory that held a secret: the key, a plaintext, a buffer a secret
// outgrew.
#pragma once

#include <array>
#include <cstddef>

namespace orrelin::platform {

// Overwrites memory in a way the compiler cannot remove (OpenSSL's cleanse on
// Linux, SecureZeroMemory on Windows).
void secure_wipe(void* data, std::size_t size);

// How much of the stack wipe_stack_below wipes.
inline constexpr std::size_t STACK_WIPE_BYTES = 16 * 1024;

// Wipes STACK_WIPE_BYTES of the stack below the caller's frame: where the
// functions it called kept their locals, which stay there after they return
// until something else is called as deep. A call that was handed a secret
// (the key field of the GUI toolkit, given the key) may have copied it there.
[[gnu::noinline]] inline void wipe_stack_below() {
    std::array<unsigned char, STACK_WIPE_BYTES> below{};
    secure_wipe(below.data(), below.size());
}

}  // namespace orrelin::platform
