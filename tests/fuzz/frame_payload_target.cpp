// The frame and VaultPayload readers on the bytes a vault's slots carry,
// then the checks the reveal makes of the stored name.
#include <string>

#include "fuzz_support.h"
#include "vault/file_names.h"
#include "vault/frame.h"
#include "vault/payload.h"

using namespace orrelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sealed = read_frame({data, size});
    if (!sealed) return 0;
    fuzz::require(sealed->data() == data + 4 && sealed->size() == load_le32(data), "the frame is not the stored length");
    const auto payload = read_payload(*sealed);
    if (!payload) return 0;
    fuzz::require(1 + payload->name.size() + payload->content.size() == sealed->size() &&
                      payload->name.size() == (*sealed)[0],
                  "the payload's parts do not add up");
    if (utf8_error(payload->name)) return 0;
    const std::string name(payload->name.begin(), payload->name.end());
    const std::string safe = safe_file_name(name);
    fuzz::require(!safe.empty() && safe != "." && safe != ".." && safe.find_first_of("/\\") == std::string::npos,
                  "the proposed name is not a plain file name");
    fuzz::require(!utf8_error({reinterpret_cast<const std::uint8_t*>(safe.data()), safe.size()}),
                  "the proposed name is not UTF-8");
    fuzz::require(safe_file_name(safe) == safe, "a safe name is changed again");
    return 0;
}
