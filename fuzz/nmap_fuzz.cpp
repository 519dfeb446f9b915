// Any bytes as nmap XML: refused, or a map of distinct addresses whose links
// join two distinct hosts of it, once each, names holding no 0 byte. Fed to
// the parser in blocks of a few bytes it gives the same map as fed whole;
// and whether a token is refused as too long does not hang on the blocks.
#include "fuzz/map_checks.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t block = size ? size_t(data[size - 1]) % 61 + 1 : 1;
    Map whole, pieces;
    const bool ok = nmap_text_parse(text, 0, 0, &whole);
    if (ok)
        check_map(whole, SIZE_MAX, true);
    if (nmap_text_parse(text, block, 0, &pieces) != ok || (ok && !fuzz_same_map(whole, pieces)))
        std::abort();
    // A bound small enough for the inputs to pass it.
    const size_t longest = 64;
    Map one, other;
    const bool passed = nmap_text_parse(text, longest, longest, &one);
    if (nmap_text_parse(text, block, longest, &other) != passed || (passed && !fuzz_same_map(one, other)) ||
        (passed && !ok))
        std::abort();
    return 0;
}
