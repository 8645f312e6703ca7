// The fonts installed on the system, for characters the program's own fonts
// lack: fontconfig on Linux, the Windows fonts folder on Windows.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace orrelin::platform {

// One face of an installed font file and the characters it is to draw.
struct SystemFace {
    std::filesystem::path file;
    int index = 0;                     // the face's number in a collection (.ttc), 0 in a single font
    std::vector<char32_t> characters;  // in the order they were asked for
};

// For each of `characters`, an installed outline font that has it, the
// system's choice for sans-serif text first. A character no installed font
// has is in none of the faces; asking costs a look at the system's font list,
// so ask once for all that are missing. Never fails: a font folder or file
// that cannot be read counts as holding nothing.
std::vector<SystemFace> faces_for(std::span<const char32_t> characters);

}  // namespace orrelin::platform
