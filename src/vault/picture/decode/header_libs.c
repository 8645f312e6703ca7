/* The implementations of the single-header libraries, compiled once.
 *
 * stb_image reads TGA and Radiance HDR for us, and nothing else: every other
 * family has its own decoder. It reads from memory only (the file is mapped by
 * the caller), and its failure texts are the short ones meant for people.
 * Our decoders parse each header and check the decode ceiling before they
 * hand the bytes to stb, and make sure the data is long enough, since stb
 * fills a cut picture with whatever it finds rather than failing.
 *
 * The program decodes QOI with its own few lines (qoi.cpp); qoi.h, the
 * format's reference code, serves the tests alone (tests/support/qoi_reference.c).
 */

#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
/* stb's own cap on a side. Ours come first (hdr.cpp repeats this number);
 * this one only guards the library if it is ever called without them. */
#define STBI_MAX_DIMENSIONS (1 << 24)
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
