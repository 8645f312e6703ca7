// The main of a fuzz target built without libFuzzer: runs the target once
// on every file named on the command line and on every file of every folder
// named, and fails when there was nothing to run.
//
// Each input is handed over in a heap block of exactly its size, as libFuzzer
// hands it: a read one byte past its end leaves the block, and AddressSanitizer
// sees it (a vector's spare capacity would hide it).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz_support.h"

using namespace orrelin;

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        if (!fs::is_directory(arg)) {
            files.push_back(arg);
            continue;
        }
        std::vector<fs::path> in_folder;
        for (const auto& entry : fs::directory_iterator(arg))
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                in_folder.push_back(entry.path());
        std::sort(in_folder.begin(), in_folder.end());
        files.insert(files.end(), in_folder.begin(), in_folder.end());
    }
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[read.size()]);
        if (!read.empty()) std::memcpy(exact.get(), read.data(), read.size());
        std::printf("%s\n", file.c_str());
        std::fflush(stdout);  // so a crash names the file it was on
        LLVMFuzzerTestOneInput(exact.get(), read.size());
    }
    std::printf("replayed %zu files\n", files.size());
    return files.empty() ? 1 : 0;
}
