// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_qoi(FileBytes) { return fail("QOI pictures cannot be opened yet"); }
