// Any bytes as a headless script (up to a first 0 byte, which the program
// refuses before it gets here): refused with a message naming its line, or
// taken. Nothing is presented, so no capture is written.
#include "platform/headless.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    if (!headless_start(text.c_str(), &error) && error.rfind("line ", 0) != 0)
        std::abort();
    return 0;
}
