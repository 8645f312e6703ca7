// The floor of a hide: the least work any program writing our vault format
// from a JPEG photo must do. It decodes the JPEG to RGBA straight into PNG
// scanline positions (a filter byte before each row) and deflates them once
// with libdeflate at level 9, then writes nothing. `floor PHOTO.jpg`
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor PHOTO.jpg\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);

    const std::size_t row = std::size_t{info.output_width} * 4 + 1;
    const std::size_t size = row * info.output_height;
    auto* scanlines = static_cast<unsigned char*>(std::malloc(size));
    while (info.output_scanline < info.output_height) {
        unsigned char* line = scanlines + std::size_t{info.output_scanline} * row;
        line[0] = 0;
        JSAMPROW rows[] = {line + 1};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, size);
    auto* out = static_cast<unsigned char*>(std::malloc(bound));
    const std::size_t compressed = libdeflate_zlib_compress(compressor, scanlines, size, out, bound);
    libdeflate_free_compressor(compressor);
    std::printf("%zu\n", compressed);
    std::free(out);
    std::free(scanlines);
    return compressed == 0;
}
