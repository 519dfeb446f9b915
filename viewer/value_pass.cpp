// The values layer's start and its legend: the values file read and checked
// against its map, the range of the scale, and the bar of the colour map
// with the scale's ends drawn at the bottom right.
#include "viewer/internal.h"
#include "viewer/node_internal.h"
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "mapdata/host_values.h"
#include "runtime/runtime.h"
#include "text/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

ViewerValues viewer_values;

bool viewer_read_values(const char *program, const char *path, const MapGraph &map)
{
    // A values file holds 8 bytes a host past its header: no more is read
    // than that and one byte over, which tells a longer file.
    const size_t hosts = size_t(map.nodes.count > 0 ? map.nodes.count : 0);
    std::string bytes;
    if (!viewer_read_file(program, "values", path, host_values_header_size + 8 * hosts + 1, &bytes))
        return false;
    double *values = nullptr;
    // Only the start of a longer file was read: it is either no values file
    // at all (a map named by mistake) or one of more values than hosts.
    const bool longer = bytes.size() > host_values_header_size + 8 * hosts;
    const std::string fault =
        !longer ? host_values_read(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), map, &values)
        : std::memcmp(bytes.data(), host_values_magic, sizeof host_values_magic) != 0
            ? "it is not a values file (it does not start with ZNTRVAL1)"
            : "it is longer than the values of a map of " + std::to_string(hosts) + (hosts == 1 ? " host" : " hosts");
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: values '%s' do not fit the map: %s\n", program, path, fault.c_str());
        return false;
    }
    // A map of no host has no values to hold, and shows its legend all the same.
    viewer_values.values = values ? values : static_cast<double *>(heap_alloc(sizeof(double)));
    return true;
}

bool viewer_parse_value_range(const char *text, double *min, double *max)
{
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return false;
    const std::string low(text, colon), high(colon + 1);
    const auto real = [](const std::string &part, double *value) {
        if (part.empty() || std::isspace(static_cast<unsigned char>(part[0])))
            return false;
        char *end;
        errno = 0;
        *value = std::strtod(part.c_str(), &end);
        return *end == 0 && errno == 0 && std::isfinite(*value);
    };
    double a, b;
    if (!real(low, &a) || !real(high, &b) || !(a > 0 && a < b))
        return false;
    *min = a;
    *max = b;
    return true;
}

void value_scale_make(ValueScale *scale, const ViewerValues &values, int32_t hosts, int32_t unit)
{
    *scale = ValueScale{};
    scale->unit = unit;
    if (values.range_given) {
        scale->min = values.range_min;
        scale->max = values.range_max;
        scale->any = true;
    } else {
        for (int32_t i = 0; i < hosts; ++i) {
            const double value = values.values[i];
            if (value > 0) {
                scale->min = scale->any ? min_real(scale->min, value) : value;
                scale->max = scale->any ? max_real(scale->max, value) : value;
                scale->any = true;
            }
        }
    }
    if (scale->any) {
        scale->log_min = std::log(Wide(scale->min));
        scale->log_span = std::log(Wide(scale->max)) - scale->log_min;
    }
    value_colour_map_make(scale->map);
}

void value_legend_pass()
{
    const NodePassState &state = node_pass_state;
    if (!state.valued)
        return;
    // The bar: 128 x 8 pixels, every second entry of the map, 8 pixels in
    // from the right; its end values on the line under it, just above the
    // help line.
    enum { bar_width = 128, bar_height = 8, margin = 8 };
    const int32_t h = text_state.font_height;
    const int32_t right = frame_buffer.width - margin, left = right - bar_width;
    const int32_t text_top = frame_buffer.height - 2 * h - 2, bar_top = text_top - 2 - bar_height;
    for (int32_t x = 0; x < bar_width; ++x)
        for (int32_t y = 0; y < bar_height; ++y)
            primitives.put_pixel(left + x, bar_top + y, state.scale->map[x * value_colour_count / bar_width]);
    char low[64], high[64];
    if (state.scale->any) {
        std::snprintf(low, sizeof low, "%.3g", state.scale->min);
        std::snprintf(high, sizeof high, "%.3g", state.scale->max);
    } else {
        std::snprintf(low, sizeof low, "no value above 0");
        high[0] = 0;
    }
    draw_text(left, text_top, low, 0x808080);
    draw_text(right - text_width(high), text_top, high, 0x808080);
}
