// Installed fonts through fontconfig: the fonts it would use for sans-serif
// text, in its order, each asked for the characters still without a face.
#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <memory>

namespace orrelin::platform {
namespace {

template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Pattern = std::unique_ptr<FcPattern, Freer<FcPattern, FcPatternDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Freer<FcFontSet, FcFontSetDestroy>>;

// A font the atlas can rasterize: outlines (TrueType or CFF, which covers
// OpenType), not a bitmap or colour font, and not a named instance of a
// variable font (the file's default instance is listed beside it).
bool drawable(FcPattern* font) {
    FcBool outline = FcFalse;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || outline != FcTrue) return false;
    FcBool colour = FcFalse;
    if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour == FcTrue) return false;
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const char* name = reinterpret_cast<const char*>(format);
    if (std::strcmp(name, "TrueType") != 0 && std::strcmp(name, "CFF") != 0) return false;
    int index = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) return false;
    return (index >> 16) == 0;
}

}  // namespace

std::vector<SystemFace> faces_for(std::span<const char32_t> characters) {
    std::vector<SystemFace> faces;
    if (characters.empty() || FcInit() != FcTrue) return faces;
    const Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
    if (!pattern) return faces;
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // Trimmed: a font that adds no character to those before it is left out.
    FontSet sorted(FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
    if (!sorted) return faces;

    std::vector<char32_t> missing(characters.begin(), characters.end());
    for (int i = 0; i < sorted->nfont && !missing.empty(); ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* charset = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (!drawable(font) || FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) {
            continue;
        }
        SystemFace face{std::filesystem::path(reinterpret_cast<const char*>(file)), index, {}};
        std::erase_if(missing, [&](char32_t c) {
            if (FcCharSetHasChar(charset, static_cast<FcChar32>(c)) != FcTrue) return false;
            face.characters.push_back(c);
            return true;
        });
        if (!face.characters.empty()) faces.push_back(std::move(face));
    }
    return faces;
}

}  // namespace orrelin::platform
