// What the command line needs of the system: its arguments, and a line read
// from standard input without echo when that is a terminal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vault/secret_text.h"

namespace orrelin::cli {

// The arguments after the program's name, as paths: on Windows taken from the
// wide-character command line, so no name is lost to the ANSI code page.
std::vector<std::filesystem::path> arguments(int argc, char** argv);

// Reads the first line of standard input, without its line ending, into
// `line` (UTF-8), straight from the system: no buffer of the standard
// library keeps a copy, and nothing after the line is read. From a terminal
// it turns echo off, prompts on standard error, and turns echo back on,
// also when a signal ends the program meanwhile.
void read_secret_line(SecretText& line);

// The name through which the file services write into standard output, which
// an OUTPUT of "-" means: /dev/stdout. None on Windows, where no name leads
// to a redirected standard output; there "-" stays a file's name.
std::optional<std::filesystem::path> standard_output_name();

}  // namespace orrelin::cli
