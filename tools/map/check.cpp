#include "tools/map/map_tool.h"

#include <cstdio>
#include <cstring>

static int32_t int32_at(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k)
        value |= uint32_t(static_cast<unsigned char>(bytes[at + size_t(k)])) << (8 * k);
    return int32_t(value);
}

// Listing every bad link of a big file helps no one.
static const int listed_bad_links = 10;

CheckResult check_map_bytes(std::string_view bytes)
{
    CheckResult result{{}, 0, 0, {}};
    const size_t size = bytes.size();
    if (size < 8) {
        result.faults.push_back(tool_printf("offset %d: the file ends inside the %s count (it is %zu bytes long; "
                                            "the two counts take 8)",
                                            size < 4 ? 0 : 4, size < 4 ? "node" : "link", size));
        return result;
    }
    const int32_t node_count = int32_at(bytes, 0), link_count = int32_at(bytes, 4);
    if (node_count < 0)
        result.notes += tool_printf(" (node count %d means none)", node_count);
    if (link_count < 0)
        result.notes += tool_printf(" (link count %d means none)", link_count);

    size_t at = 8;
    for (int32_t i = 0; i < node_count; ++i) {
        const char *problem = at == size ? "the file ends before the record"
                              : size - at < 4 ? "the file ends inside the address"
                                              : nullptr;
        const void *zero = problem ? nullptr : std::memchr(bytes.data() + at + 4, 0, size - at - 4);
        const bool name_to_end = !problem && !zero;
        if (name_to_end)
            problem = "its name runs to the end of the file with no 0 byte";
        if (name_to_end) {
            // The loader keeps this node, named by the bytes up to the end.
            result.faults.push_back(tool_printf("node %d at offset %zu: %s (the node count says %d; the viewer keeps "
                                                "it, named by the bytes to the end, %d in all)",
                                                i, at, problem, node_count, i + 1));
            return result;
        }
        if (problem) {
            result.faults.push_back(tool_printf("node %d at offset %zu: %s (the node count says %d; the file holds %d)", i,
                                                at, problem, node_count, i));
            return result;
        }
        at = size_t(static_cast<const char *>(zero) - bytes.data()) + 1;
    }
    result.hosts = node_count > 0 ? node_count : 0;

    const std::string range = result.hosts > 0 ? tool_printf("outside 0 .. %d", result.hosts - 1)
                                               : std::string("outside the nodes (there are none)");
    int32_t bad_links = 0;
    for (int32_t j = 0; j < link_count; ++j, at += 8) {
        if (size - at < 8) {
            const char *problem = at == size       ? "the file ends before the record"
                                  : size - at < 4 ? "the file ends inside end_a"
                                                  : "the file ends inside end_b";
            result.faults.push_back(tool_printf("link %d at offset %zu: %s (the link count says %d; the file holds %d)", j,
                                                at, problem, link_count, j));
            return result;
        }
        const int32_t a = int32_at(bytes, at), b = int32_at(bytes, at + 4);
        const bool bad_a = a < 0 || a >= result.hosts, bad_b = b < 0 || b >= result.hosts;
        if ((bad_a || bad_b) && ++bad_links <= listed_bad_links) {
            const std::string ends = bad_a && bad_b ? tool_printf("end_a %d and end_b %d are", a, b)
                                     : bad_a        ? tool_printf("end_a %d is", a)
                                                    : tool_printf("end_b %d is", b);
            result.faults.push_back(tool_printf("link %d at offset %zu: %s %s", j, at, ends.c_str(), range.c_str()));
        }
    }
    if (bad_links > listed_bad_links)
        result.faults.push_back(tool_printf("%d more links have an end %s", bad_links - listed_bad_links, range.c_str()));
    result.links = link_count > 0 ? link_count : 0;

    if (at < size)
        result.faults.push_back(tool_printf("offset %zu: %zu byte%s after the last %s, which the viewer never reads",
                                            at, size - at, size - at == 1 ? "" : "s",
                                            link_count > 0   ? "link"
                                            : node_count > 0 ? "node"
                                                             : "count"));
    return result;
}

int check_command(const Options &options)
{
    std::string path, bytes;
    if (!map_file_operand("check", options, &path))
        return 2;
    if (!read_input(path, false, &bytes))
        return 2;
    const CheckResult result = check_map_bytes(bytes);
    if (result.faults.empty()) {
        std::printf("%s: sound: %d hosts, %d links%s\n", path.c_str(), result.hosts, result.links,
                    result.notes.c_str());
        return 0;
    }
    for (const std::string &fault : result.faults)
        std::printf("%s: %s\n", path.c_str(), fault.c_str());
    std::printf("%s: damaged; zintrova-map dump %s prints what the viewer loads from it\n", path.c_str(),
                path.c_str());
    return 1;
}
