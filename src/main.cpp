// The entry point: opens the main window and runs it until it is closed.
#include <cstdio>
#include <string>

#include "app/create_app.h"
#include "app/fonts.h"
#include "app/vault_app.h"
#include "platform/window.h"

int main() {
    const std::string title = std::string(APP_NAME) + " " + std::string(APP_VERSION);

    platform::WindowOptions options;
    options.inner_width = 420.0f;
    options.inner_height = 520.0f;
    options.drag_and_drop = true;

    ScreenFonts fonts;
    const auto create = [&fonts](const platform::CreationContext& creation) {
        VaultApp app = create_app(creation);
        fonts.refresh(creation.gui, creation.content_scale, app);
        return app;
    };
    const auto rescale = [&fonts](ImGuiContext& gui, float content_scale) {
        fonts.refresh(gui, content_scale, VaultApp{});
    };
    const Result<> ran = platform::run_window(title, options, create, rescale);
    if (!ran.ok()) {
        std::fprintf(stderr, "Error: %s\n", ran.error().message.c_str());
        return 1;
    }
    return 0;
}
