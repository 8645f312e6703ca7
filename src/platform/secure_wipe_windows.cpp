#include "platform/secure_wipe.h"

#include <windows.h>

namespace orrelin::platform {

void secure_wipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

}  // namespace orrelin::platform
