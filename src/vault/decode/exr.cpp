// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_exr(FileBytes) { return fail("OpenEXR pictures cannot be opened yet"); }
