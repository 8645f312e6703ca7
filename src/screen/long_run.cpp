#include "screen/long_run.h"

#include <utility>

#include "platform/file_dialogs.h"
#include "vault/app_adapters.h"

namespace orrelin {

void request_run(VaultApp& app, Mode side, std::filesystem::path destination) {
    RunStep first = RunStep::READING_VAULT;
    if (side == Mode::ENCRYPT) first = app.hardened_vault ? RunStep::DERIVING_KEY : RunStep::READING_PHOTO;
    app.run_request = RunRequest{side, std::move(destination)};
    app.running = RunState{first, 0.0};
}

bool run_requested(VaultApp& app, const platform::WorkPulse& pulse) {
    if (!app.run_request) return false;
    const RunRequest request = std::move(*app.run_request);
    app.run_request.reset();
    // A frame is drawn at once when a step begins, so that its name shows
    // as soon as it starts, and the dialog the reveal opens leaves nothing
    // behind on the window.
    const Progress progress([&app, &pulse](RunStep step, double done) {
        const bool new_step = !app.running || app.running->step != step || done == 0.0;
        app.running = RunState{step, done};
        return pulse(new_step);
    });
    Result<> ran = Done{};
    if (request.side == Mode::ENCRYPT) {
        ran = run_encryption(app, request.destination, progress);
    } else {
        // The plain save dialog: the choice of vault is the hide's alone.
        ran = run_decryption(
            app, [](const std::string& proposed_name) { return platform::choose_file_to_save(proposed_name); },
            progress);
    }
    app.running.reset();
    if (!ran && ran.error().code == ErrorCode::STOPPED) return true;  // the program ends: nothing to show
    const char* complete = request.side == Mode::ENCRYPT ? "ENCRYPTION COMPLETE" : "DECRYPTION COMPLETE";
    app.status = ran ? complete : "ERROR: " + ran.error().message;
    return true;
}

}  // namespace orrelin
