#include "platform/process.h"

#include <cstdlib>

namespace platform {

void exit_process(int status) {
    std::_Exit(status);
}

}  // namespace platform
