// The fonts compiled into the program: a proportional sans for text and a
// symbol font whose emoji are merged into it. Their licences are in
// resources/fonts/.
#pragma once

#include <cstddef>

namespace orrelin {

struct EmbeddedFont {
    const unsigned char* data;
    std::size_t size;
};

EmbeddedFont sans_font();   // DejaVu Sans
EmbeddedFont emoji_font();  // Symbola

}  // namespace orrelin
