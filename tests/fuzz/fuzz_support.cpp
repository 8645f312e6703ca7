#include "fuzz_support.h"

#include <unistd.h>

#include "vault/reveal.h"

#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {

namespace {

class ScratchDir {
public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orrelin-fuzz-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& scratch_dir() {
    static const ScratchDir dir;
    return dir.path();
}

void put_file(const std::filesystem::path& path, Input bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out.flush()), "cannot write a scratch file");
}

Result<> reveal_to_scratch(const std::filesystem::path& vault, std::string_view key) {
    VaultApp app;
    app.image_path = vault;
    app.key_text = key;
    const std::filesystem::path revealed = scratch_dir() / "revealed";
    auto result = run_decryption(app, [&](const std::string&) { return revealed; });
    require(std::filesystem::exists(revealed) == result.ok(), "a revealed file left by a failure, or none by a success");
    require(result.ok() || !result.error().message.empty(), "a failure without a message");
    std::filesystem::remove(revealed);
    return result;
}

}  // namespace fuzz
