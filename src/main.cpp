// The entry point: opens the main window and runs it until it is closed.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/create_app.h"
#include "app/fonts.h"
#include "app/main_screen.h"
#include "app/toolkit_memory.h"
#include "app/vault_app.h"
#include "platform/process.h"
#include "platform/window.h"
#include "screen/long_run.h"

int main() {
    using namespace orrelin;
    wipe_toolkit_memory_when_freed();  // before the window shell makes the toolkit's context
    const std::string title = std::string(APP_NAME) + " " + std::string(APP_VERSION);

    platform::WindowOptions options;
    options.inner_width = 420.0f;
    options.inner_height = 520.0f;
    options.min_inner_width = MIN_SCREEN_WIDTH;
    options.min_inner_height = MIN_SCREEN_HEIGHT;
    options.drag_and_drop = true;

    std::optional<VaultApp> app;  // made once the window exists
    ScreenFonts fonts;            // the atlas, made before the first frame
    const platform::WindowHooks hooks{
        .create = [&](const platform::CreationContext& creation) { app = create_app(creation); },
        .before_frame = [&](ImGuiContext& gui, float content_scale) { return fonts.refresh(gui, content_scale, *app); },
        .update = [&](ImGuiContext& gui) { app->update(gui); },
        .drop =
            [&](std::vector<std::filesystem::path> paths, float x, float y) {
                app->dropped = DroppedFiles{std::move(paths), x, y};
            },
        .work = [&](const platform::WorkPulse& pulse) { return run_requested(*app, pulse); },
    };
    const Result<> ran = platform::run_window(title, options, hooks);
    if (!ran.ok()) {
        platform::report_start_failure(APP_NAME, "Error: " + ran.error().message);
        return 1;
    }
    return 0;
}
