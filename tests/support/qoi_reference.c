/* qoi.h, the QOI format's reference code, for the tests alone: the fixture
 * writer makes QOI carriers with its encoder, and the decoder tests compare
 * our decoder's pixels with its decoder's. Nothing of it is in the programs,
 * which decode QOI with their own few lines. */
#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>
