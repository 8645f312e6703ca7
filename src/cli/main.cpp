// orrelin-vault: the vault engine from the command line, for scripts,
// benchmarks and tests. It makes and reads the same vaults as the window.
//
// The key is the first line of standard input (without its line ending), read
// without echo from a terminal; it never appears in the arguments or the
// environment. Success prints nothing (but the file itself, for an OUTPUT of
// "-", standard output) and exits 0; a failure prints
// "ERROR: " and the message on standard error and exits 1; a usage mistake
// prints the usage and exits 2.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "vault/secret_text.h"
#include "vault/bits.h"
#include "vault/file_names.h"
#include "vault/hardened_vault.h"
#include "vault/hide.h"
#include "vault/picture/picture_load.h"
#include "vault/reveal.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view USAGE =
    "usage: orrelin-vault hide [--hardened] PHOTO SECRET VAULT\n"
    "       orrelin-vault reveal VAULT OUTPUT\n"
    "       orrelin-vault reveal VAULT --into FOLDER\n"
    "       orrelin-vault capacity [--hardened] PHOTO\n"
    "The key is read from the first line of standard input.\n"
    "--hardened makes a hardened vault: a key that costs every guess a second and\n"
    "256 MiB, nothing readable without it, and bits spread where only the key tells.\n"
    "reveal opens both kinds.\n";

int usage() {
    std::cerr << USAGE;
    return 2;
}

int failure(const Error& error) {
    std::cerr << "ERROR: " << error.message << '\n';
    return 1;
}

// The key's owner; its text is wiped as it grows and when done.
struct KeyText {
    SecretText text;
    KeyText() = default;
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
};

// Takes a leading --hardened off the arguments; gives the kind of vault it asks for.
VaultKind take_kind(std::vector<fs::path>& args) {
    if (args.empty() || args.front() != fs::path("--hardened")) return VaultKind::STANDARD;
    args.erase(args.begin());
    return VaultKind::HARDENED;
}

// An OUTPUT as typed: "-" is standard output, as for every command-line tool.
fs::path output_of(const fs::path& typed) {
    const auto standard_output = cli::standard_output_name();
    return typed == "-" && standard_output ? *standard_output : typed;
}

int hide(std::vector<fs::path> args) {
    const VaultKind kind = take_kind(args);
    if (args.size() != 3) return usage();
    KeyText key;
    cli::read_secret_line(key.text);
    if (key.text.empty()) return failure(fail(ErrorCode::NO_ENCRYPTION_KEY_ENTERED));
    const auto done = hide_file(args[0], args[1], key.text, output_of(args[2]), VaultOptions{.kind = kind});
    return done ? 0 : failure(done.error());
}

int reveal(const std::vector<fs::path>& args) {
    std::optional<fs::path> output, folder;
    const fs::path into = "--into";
    if (args.size() == 2 && args[1] != into) output = output_of(args[1]);
    else if (args.size() == 3 && args[1] == into) folder = args[2];
    else return usage();

    KeyText key;
    cli::read_secret_line(key.text);
    const auto where = [&](const std::string& proposed_name) -> std::optional<fs::path> {
        if (output) return output;
        // A name that cannot make a hidden file; UTF-8, which a u8string says on every system.
        const std::string name = visible_file_name(proposed_name);
        return *folder / fs::path(std::u8string(name.begin(), name.end()));
    };
    // A path the user typed is replaced, as a shell's redirection would; a
    // name the vault's maker chose replaces nothing.
    const auto done = reveal_file(args[0], key.text, where, output ? ExistingFile::REPLACE : ExistingFile::REFUSE);
    return done ? 0 : failure(done.error());
}

int capacity(std::vector<fs::path> args) {
    const VaultKind kind = take_kind(args);
    if (args.size() != 1) return usage();
    const auto photo = load_raster(args[0]);
    if (!photo) return failure(photo.error());
    const std::uint64_t holds =
        kind == VaultKind::HARDENED ? hardened_capacity(*photo) : raster_capacity(photo->width, photo->height);
    std::cout << content_capacity(kind, 0, holds) << '\n';
    return 0;
}

}  // namespace

}  // namespace orrelin

int main(int argc, char** argv) {
    using namespace orrelin;
    std::vector<fs::path> args = cli::arguments(argc, argv);
    if (args.empty()) return usage();
    const fs::path command = args.front();
    args.erase(args.begin());
    if (command == "hide") return hide(args);
    if (command == "reveal") return reveal(args);
    if (command == "capacity") return capacity(args);
    return usage();
}
