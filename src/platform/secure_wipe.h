// Wiping memory that held a secret: the key, a plaintext, a buffer a secret
// outgrew.
#pragma once

#include <cstddef>

namespace orrelin::platform {

// Overwrites memory in a way the compiler cannot remove (OpenSSL's cleanse on
// Linux, SecureZeroMemory on Windows).
void secure_wipe(void* data, std::size_t size);

}  // namespace orrelin::platform
