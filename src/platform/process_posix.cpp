#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace orrelin::platform {

void exit_process(int status) {
    std::_Exit(status);
}

void report_start_failure(std::string_view, std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace orrelin::platform
