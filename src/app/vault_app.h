// The application object: the whole state of the program.
//
// This header carries no GUI types, so the vault engine (which reads
// VaultApp) builds and links without the GUI toolkit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "vault/secret_text.h"
#include "version.h"

struct ImGuiContext;

namespace orrelin {

inline constexpr std::string_view APP_NAME = "Orrelin";
inline constexpr std::string_view APP_VERSION = ORRELIN_VERSION;

enum class Mode : std::uint8_t {
    ENCRYPT = 0,  // the hide side
    DECRYPT = 1,  // the reveal side
};

// Files dropped onto the window, which the next frame gives to a file row.
struct DroppedFiles {
    std::vector<std::filesystem::path> paths;  // as the system listed them, at least one: the first counts
    float x = 0.0f;                            // where they were dropped, in the screen's pixels
    float y = 0.0f;
};

// A run the screen asked for: the hide, to the destination chosen in its save
// dialog, or the reveal, which asks for its own in the middle. It runs
// between frames (run_requested, screen/long_run.h).
struct RunRequest {
    Mode side = Mode::ENCRYPT;
    std::filesystem::path destination;  // the hide's
};

// The run under way, as the status line shows it.
struct RunState {
    RunStep step = RunStep::READING_PHOTO;
    double done = 0.0;  // of the step, 0 to 1
};

struct VaultApp {
    SecretText key_text;                              // the key as typed, UTF-8; wiped as it changes and goes
    std::string status = "SYSTEM READY";              // the status line's message
    std::optional<std::filesystem::path> image_path;  // carrier photo or vault: one field serves both sides
    std::optional<std::filesystem::path> secret_path;
    Mode mode = Mode::ENCRYPT;
    bool show_key = false;
    bool show_about = false;
    // Whether the hide makes a hardened vault: the save dialog's check box,
    // off at start and kept as the user left it until the program ends.
    bool hardened_vault = false;
    std::optional<DroppedFiles> dropped;  // until the next frame takes them
    std::optional<RunRequest> run_request;  // until the run starts, after the frame that asked for it
    std::optional<RunState> running;        // from the request to the run's end

    // Draws one frame of the main screen; defined with the window program.
    void update(ImGuiContext& context);
};

}  // namespace orrelin
