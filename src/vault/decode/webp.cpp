// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_webp(FileBytes) { return fail("WebP pictures cannot be opened yet"); }
