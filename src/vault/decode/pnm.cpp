// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_pnm(FileBytes) { return fail("PNM pictures cannot be opened yet"); }
