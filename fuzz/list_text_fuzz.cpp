// Any bytes as a list of build --values or --column (with --value-column),
// with --merge or --skip-bad as the first byte says: refused, or hosts with
// addresses of their own when merged, names holding no 0 byte, no links,
// and where values are kept one finite value a host. The same
// text handed to the line reader in pieces (sizes from the input, reads
// asking for as few bytes as the first byte's high half says, so that lines
// outgrow the reader's buffer) gives the same answer and the same map.
#include "fuzz/map_checks.h"
#include "fuzz/support.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Options options;
    if (data[0] & 1)
        options.column = "ip";
    else
        options.values = "on";
    if (data[0] & 2)
        options.merge = "on";
    if (data[0] & 4)
        options.skip_bad = "on";
    if ((data[0] & 9) == 9)
        options.name_column = "name";
    if ((data[0] & 0x11) == 0x11)
        options.value_column = "value";
    const bool keeps_values = !options.values.empty() || !options.value_column.empty();
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    Map map;
    std::vector<double> values;
    const bool read = list_text_parse(text, options, &map, &values);
    FuzzPieces pieces{text.data(), text.size(), 0, data, size, 0};
    LineInput input;
    line_input_over_reader(&input, fuzz_pieces_read, &pieces, "input");
    input.block = 1 + size_t(data[0] >> 4);
    Map map_of_pieces;
    std::vector<double> values_of_pieces;
    if (list_lines_parse(&input, options, &map_of_pieces, &values_of_pieces) != read ||
        (read && !fuzz_same_map(map, map_of_pieces)))
        std::abort();
    if (values.size() != values_of_pieces.size() ||
        (!values.empty() && std::memcmp(values.data(), values_of_pieces.data(), 8 * values.size()) != 0))
        std::abort();
    if (!read)
        return 0;
    if (values.size() != (keeps_values ? map.hosts.size() : 0))
        std::abort();
    for (const double value : values)
        if (!std::isfinite(value))
            std::abort();
    // Merged, addresses are distinct; there are no links either way.
    check_map(map, size, !options.merge.empty());
    if (!map.links.empty())
        std::abort();
    return 0;
}
