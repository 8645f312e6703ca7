// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_tiff(FileBytes) { return fail("TIFF pictures cannot be opened yet"); }
