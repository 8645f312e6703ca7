#include "vault/payload.h"

#include <algorithm>
#include <cassert>

namespace orrelin {

SecureBytes build_payload(std::string_view name, std::span<const std::uint8_t> content) {
    assert(name.size() <= MAX_NAME_BYTES);
    SecureBytes plaintext(1 + name.size() + content.size());
    plaintext[0] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), plaintext.data() + 1);
    std::copy(content.begin(), content.end(), plaintext.data() + 1 + name.size());
    return plaintext;
}

Result<PayloadView> read_payload(std::span<const std::uint8_t> plaintext) {
    if (plaintext.empty()) return fail(ErrorCode::PAYLOAD_INVALID);
    const std::size_t name_length = plaintext[0];
    if (name_length > plaintext.size() - 1) return fail(ErrorCode::PAYLOAD_INVALID);
    return PayloadView{plaintext.subspan(1, name_length), plaintext.subspan(1 + name_length)};
}

}  // namespace orrelin
