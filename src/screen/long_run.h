// The run a frame asked for (VaultApp::run_request), run between frames by
// the window shell's work hook: the hide to the destination its save dialog
// gave, or the reveal with its save dialog in the middle.
#pragma once

#include "app/vault_app.h"
#include "platform/window.h"

namespace orrelin {

// Runs the run asked for, if any, reporting it in app.running and calling
// `pulse` at every report, which draws the frames meanwhile; sets the status
// to its outcome when it ends. A pulse that answers false (the window is
// closing) stops the run with nothing written and the status left alone, as
// the program ends. Returns whether a run was asked for.
bool run_requested(VaultApp& app, const platform::WorkPulse& pulse);

// Asks for a run of `side`: its first step shows at once, before it starts.
void request_run(VaultApp& app, Mode side, std::filesystem::path destination = {});

}  // namespace orrelin
