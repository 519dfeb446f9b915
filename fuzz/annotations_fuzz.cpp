// Any bytes as an annotation file: refused with a line number, or read into
// blocks that are real CIDR blocks (host bits zero), sorted, with labels
// inside the file's label bytes and 0-ended, and groups that hold every
// block once; the nested index finds, in a window taken from the input,
// exactly what a scan finds.
#include "mapdata/annotations.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    AnnotationSet set;
    std::string error;
    if (!annotation_set_read_text(&set, reinterpret_cast<const char *>(data), size, "input", &error)) {
        if (error.rfind("line ", 0) != 0 || !set.files.empty())
            std::abort();
        return 0;
    }
    const AnnotationFile &file = set.files.at(0);
    size_t grouped = 0;
    for (const std::vector<AnnotationKey> &group : file.groups)
        grouped += group.size();
    if (grouped != file.blocks.size())
        std::abort();
    for (size_t i = 0; i < file.blocks.size(); ++i) {
        const AnnotationBlock &b = file.blocks[i];
        if (b.length > 32 || (b.length < 32 && (b.first & (0xFFFFFFFFu >> b.length)) != 0))
            std::abort();
        if (b.label >= file.labels.size() ||
            !std::memchr(file.labels.data() + b.label, 0, file.labels.size() - b.label))
            std::abort();
        if (i > 0 && (file.blocks[i - 1].first > b.first ||
                      (file.blocks[i - 1].first == b.first && file.blocks[i - 1].length > b.length)))
            std::abort();
    }
    uint8_t view[8] = {};
    std::memcpy(view, data, size < 8 ? size : 8);
    const double x = view[0] * 256.0 + view[1], y = view[2] * 256.0 + view[3];
    const double side = double(1u << (view[4] % 17)), least = side / (1 + view[5]);
    const AnnotationWindow window{x, x + side, y, y + side, least};
    std::vector<uint32_t> fast, plain;
    annotation_visible(file, window, &fast);
    annotation_visible_scan(file, window, &plain);
    if (fast != plain)
        std::abort();
    return 0;
}
