// orrelin-vault: the vault engine from the command line, for scripts,
// benchmarks and tests. It makes and reads the same vaults as the window.
//
// The key is the first line of standard input (without its line ending), read
// without echo from a terminal; it never appears in the arguments or the
// environment. Success prints nothing (but the file itself, for an OUTPUT of
// "-", standard output) and exits 0; a failure prints
// "ERROR: " and the message on standard error and exits 1; a usage mistake
// prints the usage on standard error and exits 2. --help prints the usage
// and --version the program's name and version on standard output, and exit
// 0. Options may stand anywhere among the operands; "--" ends them, and a
// lone "-" is an operand.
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
#include "version.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view USAGE =
    "usage: orrelin-vault hide [--hardened] PHOTO SECRET VAULT\n"
    "       orrelin-vault reveal VAULT OUTPUT\n"
    "       orrelin-vault reveal VAULT --into FOLDER\n"
    "       orrelin-vault capacity [--hardened] PHOTO\n"
    "       orrelin-vault --help | --version\n"
    "The key is read from the first line of standard input.\n"
    "--hardened makes a hardened vault: a key that costs every guess a second and\n"
    "256 MiB, nothing readable without it, and bits spread where only the key tells.\n"
    "reveal opens both kinds.\n"
    "Options may stand anywhere; -- ends them.\n";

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

// The command line taken apart: the options, wherever they stood, and the
// operands in their order, the command first. "--" ends the options; a lone
// "-" is an operand. Of --help, --version and a mistake (an option that
// does not exist, --into without its folder or given twice), the first met
// counts, as in the tools people know.
struct Arguments {
    enum class Asks : std::uint8_t { RUN, HELP, VERSION, MISTAKE };
    Asks asks = Asks::RUN;
    bool hardened = false;
    std::optional<fs::path> into;
    std::vector<fs::path> operands;
};

Arguments parse_arguments(const std::vector<fs::path>& args) {
    Arguments parsed;
    const auto ask = [&parsed](Arguments::Asks asks) {
        if (parsed.asks == Arguments::Asks::RUN) parsed.asks = asks;
    };
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& text = args[i].native();
        if (options_ended || text.size() < 2 || text[0] != '-') {
            parsed.operands.push_back(args[i]);
        } else if (args[i] == "--") {
            options_ended = true;
        } else if (args[i] == "--help") {
            ask(Arguments::Asks::HELP);
        } else if (args[i] == "--version") {
            ask(Arguments::Asks::VERSION);
        } else if (args[i] == "--hardened") {
            parsed.hardened = true;
        } else if (args[i] == "--into" && i + 1 < args.size() && !parsed.into) {
            parsed.into = args[++i];
        } else {
            ask(Arguments::Asks::MISTAKE);
        }
    }
    return parsed;
}

// An OUTPUT as typed: "-" is standard output, as for every command-line tool.
fs::path output_of(const fs::path& typed) {
    const auto standard_output = cli::standard_output_name();
    return typed == "-" && standard_output ? *standard_output : typed;
}

int hide(const Arguments& args) {
    if (args.into || args.operands.size() != 3) return usage();
    const std::vector<fs::path>& paths = args.operands;
    const VaultKind kind = args.hardened ? VaultKind::HARDENED : VaultKind::STANDARD;
    KeyText key;
    cli::read_secret_line(key.text);
    if (key.text.empty()) return failure(fail(ErrorCode::NO_ENCRYPTION_KEY_ENTERED));
    const auto done = hide_file(paths[0], paths[1], key.text, output_of(paths[2]), VaultOptions{.kind = kind});
    return done ? 0 : failure(done.error());
}

int reveal(const Arguments& args) {
    std::optional<fs::path> output, folder;
    if (args.hardened) return usage();
    if (args.operands.size() == 2 && !args.into) output = output_of(args.operands[1]);
    else if (args.operands.size() == 1 && args.into) folder = args.into;
    else return usage();
    const fs::path& vault = args.operands[0];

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
    const auto done = reveal_file(vault, key.text, where, output ? ExistingFile::REPLACE : ExistingFile::REFUSE);
    return done ? 0 : failure(done.error());
}

int capacity(const Arguments& args) {
    if (args.into || args.operands.size() != 1) return usage();
    const VaultKind kind = args.hardened ? VaultKind::HARDENED : VaultKind::STANDARD;
    const auto photo = load_raster(args.operands[0]);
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
    Arguments args = parse_arguments(cli::arguments(argc, argv));
    if (args.asks == Arguments::Asks::HELP) {
        std::cout << USAGE;
        return 0;
    }
    if (args.asks == Arguments::Asks::VERSION) {
        std::cout << "orrelin-vault " ORRELIN_VERSION "\n";
        return 0;
    }
    if (args.asks == Arguments::Asks::MISTAKE || args.operands.empty()) return usage();
    const fs::path command = args.operands.front();
    args.operands.erase(args.operands.begin());
    if (command == "hide") return hide(args);
    if (command == "reveal") return reveal(args);
    if (command == "capacity") return capacity(args);
    return usage();
}
