// What the command line needs of the system: its arguments, and a line read
// from standard input without echo when that is a terminal.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

// The arguments after the program's name, as paths: on Windows taken from the
// wide-character command line, so no name is lost to the ANSI code page.
std::vector<std::filesystem::path> arguments(int argc, char** argv);

// Reads the first line of standard input, without its line ending, into
// `line` (UTF-8). From a terminal it first prompts on standard error and
// does not echo what is typed.
void read_secret_line(std::string& line);

}  // namespace cli
