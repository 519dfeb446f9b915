// Any bytes as masscan -oL or -oJ output: refused, or a map of distinct
// addresses with empty names and no links. The same text handed to the line
// reader in pieces (sizes from the input, reads asking for a few bytes, so
// that lines outgrow the reader's buffer) gives the same answer and map.
#include "fuzz/map_checks.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    Map map;
    const bool read = masscan_text_parse(text, &map);
    FuzzPieces pieces{text.data(), text.size(), 0, data, size, 0};
    LineInput input;
    line_input_over_reader(&input, fuzz_pieces_read, &pieces, "input");
    input.block = size ? 1 + size_t(data[size - 1] % 32) : 1;
    Map map_of_pieces;
    if (masscan_lines_parse(&input, &map_of_pieces) != read || (read && !fuzz_same_map(map, map_of_pieces)))
        std::abort();
    if (!read)
        return 0;
    check_map(map, 0, true);
    if (!map.links.empty())
        std::abort();
    return 0;
}
