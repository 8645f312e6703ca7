#include "fuzz_support.h"

#include <fstream>
#include <string>

#include "support/test_support.h"
#include "vault/reveal.h"

using namespace orrelin;

namespace fuzz {

const std::filesystem::path& scratch_dir() {
    static const testing_support::TempDir dir;  // a failure to make it throws, which ends the target
    return dir.path();
}

void put_file(const std::filesystem::path& path, Input bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out.flush()), "cannot write a scratch file");
}

Result<> reveal_to_scratch(const std::filesystem::path& vault, std::string_view key) {
    const std::filesystem::path revealed = scratch_dir() / "revealed";
    auto result = reveal_file(
        vault, key, [&](const std::string&) { return revealed; }, ExistingFile::REPLACE, FUZZ_KEY_COST);
    require(std::filesystem::exists(revealed) == result.ok(), "a revealed file left by a failure, or none by a success");
    require(result.ok() || !result.error().message.empty(), "a failure without a message");
    std::filesystem::remove(revealed);
    return result;
}

}  // namespace fuzz
