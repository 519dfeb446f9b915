// Any bytes as the text of zintrova-map build: it is refused, or makes a map
// whose every link joins two of its hosts and whose names hold no 0 byte
// (the file ends a name at a 0; a line break may come in as \x0A). The line
// reader, handed the same text in pieces (sizes from the input, reads asking
// for a few bytes, so that lines outgrow its buffer), gives the lines that
// the text's own reader finds in it whole, so build's readers agree on
// every line ending.
#include "fuzz/map_checks.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tool_name = "fuzz";
    const std::string text(reinterpret_cast<const char *>(data), size);
    Map map;
    if (map_text_parse(text, "input", &map))
        check_map(map, size, false);
    FuzzPieces pieces{text.data(), text.size(), 0, data, size, 0};
    LineInput input;
    line_input_over_reader(&input, fuzz_pieces_read, &pieces, "input");
    input.block = size ? 1 + size_t(data[0] % 32) : 1;
    std::string_view line;
    size_t at = 0, next = 0;
    for (; line_input_next(&input, &line); at = next)
        if (at >= text.size() || line != std::string_view(text).substr(at, line_length(text, at, &next)))
            std::abort();
    if (at != text.size() || input.failed)
        std::abort();
    return 0;
}
