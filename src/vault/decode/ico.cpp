// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_ico(FileBytes) { return fail("ICO pictures cannot be opened yet"); }
