// The font atlas: one font per text style, each holding only the glyphs of
// the characters the screen can show now.
#pragma once

#include <imgui.h>

#include <vector>

#include "app/vault_app.h"
#include "platform/files.h"
#include "platform/wiping_allocator.h"

namespace orrelin {

// Lists of characters, which hold those of a key shown in clear: wiped when
// they go.
using Characters = std::vector<char32_t, platform::WipingAllocator<char32_t>>;
using GlyphRanges = std::vector<ImWchar, platform::WipingAllocator<ImWchar>>;

class ScreenFonts {
public:
    // Before a frame: makes the atlas of `gui` hold the text styles at
    // `content_scale` pixels per point, with the glyphs of every character
    // the screen's texts use now: its own captions (printable ASCII and
    // SCREEN_SYMBOLS), U+FFFD, and the characters of the state's texts as
    // they are drawn (the paths shown and the status in their visual order,
    // Arabic letters joined; the key while it is shown in clear). The
    // characters that only the key gave are dropped, the atlas built anew
    // without them, once they are no longer shown: when the key is masked
    // again, cleared or changed. A
    // character the embedded fonts lack is drawn from an installed font that
    // has it; one that no font has draws as U+FFFD. A change of scale also
    // sizes the margins, spacing and rounding anew, keeping the colours.
    //
    // Gives true when it built the atlas anew (the caller then gives it to
    // the GPU again); false, at the cost of reading the texts, while the
    // scale stays, no character is new and none of the key's has gone.
    bool refresh(ImGuiContext& gui, float content_scale, const VaultApp& app);

private:
    float scale_ = 0.0f;                           // 0 before the first build
    Characters asked_;                             // sorted: the characters the atlas was built for
    Characters key_characters_;                    // sorted: those of them that only the key gave
    std::vector<GlyphRanges> ranges_;              // the glyph ranges the atlas reads
    std::vector<platform::MappedFile> installed_;  // the installed fonts it draws from
};

}  // namespace orrelin
