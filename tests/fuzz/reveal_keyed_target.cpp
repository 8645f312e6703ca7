// The whole reveal with the key taken from the input: the first byte is the
// key's length (0 to 40, past the 32 bytes the key uses), then the key's
// bytes, then the PNG vault file.
#include <algorithm>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t key_length = std::min<std::size_t>(data[0] % 41, size - 1);
    const std::string key(reinterpret_cast<const char*>(data + 1), key_length);
    const std::filesystem::path vault = fuzz::scratch_dir() / "vault.png";
    fuzz::put_file(vault, {data + 1 + key_length, size - 1 - key_length});
    (void)fuzz::reveal_to_scratch(vault, key);
    return 0;
}
