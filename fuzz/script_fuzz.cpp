// Any bytes as a headless script (up to a first 0 byte, which the program
// refuses before it gets here): refused with one short line naming its line,
// however long the words it quotes, or taken. Nothing is presented, so no
// capture is written.
#include "platform/headless.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    // The longest: a line number, and a word cut to 40 bytes with its size.
    if (!headless_start(text.c_str(), &error) &&
        (error.rfind("line ", 0) != 0 || error.size() > 160 || error.find('\n') != std::string::npos))
        std::abort();
    return 0;
}
