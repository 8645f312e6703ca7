// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_png(FileBytes) { return fail("PNG pictures cannot be opened yet"); }
