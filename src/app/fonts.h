// The font atlas: one font per text style, each holding only the glyphs of
// the characters the screen can show now.
#pragma once

#include <imgui.h>

#include <vector>

#include "app/vault_app.h"
#include "platform/files.h"

class ScreenFonts {
public:
    // Before a frame: makes the atlas of `gui` hold the text styles at
    // `content_scale` pixels per point, with the glyphs of every character
    // the screen's texts use now: its own captions (printable ASCII and
    // SCREEN_SYMBOLS), U+FFFD, and the characters of the state's texts (the
    // paths shown, the key while it is shown in clear, the status). A
    // character the embedded fonts lack is drawn from an installed font that
    // has it; one that no font has draws as U+FFFD. A change of scale also
    // sizes the margins, spacing and rounding anew, keeping the colours.
    //
    // Gives true when it built the atlas anew (the caller then gives it to
    // the GPU again); false, at the cost of reading the texts, while the
    // scale stays and no character is new.
    bool refresh(ImGuiContext& gui, float content_scale, const VaultApp& app);

private:
    float scale_ = 0.0f;             // 0 before the first build
    std::vector<char32_t> asked_;    // sorted: the characters the atlas was built for
    std::vector<std::vector<ImWchar>> ranges_;  // the glyph ranges the atlas reads
    std::vector<platform::MappedFile> installed_;  // the installed fonts it draws from
};
