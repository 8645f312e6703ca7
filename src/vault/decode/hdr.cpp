// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_hdr(FileBytes) { return fail("Radiance HDR pictures cannot be opened yet"); }
