// The whole reveal of a PNG vault file under the fixed key of the seed
// vaults. The frame read row by row must agree with the frame of the whole
// decoded picture whenever the whole picture decodes.
#include <algorithm>

#include "fuzz_support.h"
#include "vault/bits.h"
#include "vault/frame.h"
#include "vault/frame_reader.h"
#include "vault/picture/picture_load.h"

using namespace orrelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path vault = fuzz::scratch_dir() / "vault.png";
    fuzz::put_file(vault, {data, size});
    (void)fuzz::reveal_to_scratch(vault, fuzz::FIXED_KEY);

    const auto picture = decode_png({data, size});
    if (!picture) return 0;
    const auto carried = extract_bits(*picture);
    const auto whole = read_frame(carried);
    const auto by_rows = read_vault_frame(vault);
    fuzz::require(whole.ok() == by_rows.ok(), "row by row and whole picture disagree on success");
    if (whole.ok())
        fuzz::require(std::equal(whole->begin(), whole->end(), by_rows->begin(), by_rows->end()),
                      "row by row and whole picture give other frames");
    else
        fuzz::require(whole.error() == by_rows.error(), "row by row and whole picture give other errors");
    return 0;
}
