// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_tga(FileBytes) { return fail("TGA pictures cannot be opened yet"); }
