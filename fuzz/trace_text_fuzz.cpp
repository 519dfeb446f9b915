// Any bytes as traceroute or mtr output: refused, or a map whose every link
// joins two distinct hosts of it, each host at an address of its own, names
// holding no 0 byte or line break. Read through the line reader as the
// command reads a pipe, in pieces of a few bytes at a time, and with its
// first line longer than the reader's buffer, it gives the same map.
#include "fuzz/map_checks.h"
#include "fuzz/support.h"

#include <cstring>

namespace {

struct Pieces {
    const std::string *text;
    size_t at, piece, scale;
};

// Short reads, as a pipe gives while its writer is slow.
int64_t read_piece(void *source, char *bytes, size_t size)
{
    Pieces *pieces = static_cast<Pieces *>(source);
    const size_t n = std::min({size, pieces->piece * pieces->scale, pieces->text->size() - pieces->at});
    std::memcpy(bytes, pieces->text->data() + pieces->at, n);
    pieces->at += n;
    pieces->piece = pieces->piece % 7 + 1;
    return int64_t(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tool_name = "fuzz";
    const std::string text(reinterpret_cast<const char *>(data), size);
    Map map;
    const bool ok = trace_text_parse(text, "input", &map);
    if (ok) {
        check_map(map, size, true);
        for (const Host &host : map.hosts)
            if (host.name.find_first_of("\n\r") != std::string::npos)
                std::abort();
    }
    // Spaces at a line's end are no part of what it says; these take the
    // first line past the reader's 64 KB (for one input in 32, which is
    // enough to reach every path through a long line, and keeps the rest fast).
    const size_t first = size ? size_t(data[0]) : 1;
    std::string long_line;
    if (first % 32 == 0) {
        long_line = text;
        long_line.insert(std::min(text.find_first_of("\r\n"), text.size()), 70000, ' ');
    }
    // Pieces of a few bytes, and of a few KB for the long line.
    const std::string *inputs[] = {&text, &long_line};
    for (const std::string *input : inputs) {
        if (input->empty() && input != &text)
            continue;
        Pieces pieces{input, 0, first % 7 + 1, input == &text ? 1u : 1000u};
        LineInput lines;
        line_input_over_reader(&lines, read_piece, &pieces, "input");
        Map piecewise;
        const bool same = trace_lines_parse(&lines, &piecewise) == ok && (!ok || fuzz_same_map(map, piecewise));
        line_input_close(&lines);
        if (!same)
            std::abort();
    }
    return 0;
}
