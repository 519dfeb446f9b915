// Where --goto takes the view: an address, a prefix, a host's name or a
// label, found once before the first frame.
#include "viewer/viewer.h"

#include "mapdata/address_geometry.h"
#include "runtime/runtime.h"
#include "runtime/wide.h"

#include <cstring>
#include <strings.h>
#include <string_view>

// The block of an address (plane order) and prefix length, centred on its
// middle: cell edges are multiples of 2^-16 and their midpoints of 2^-17
// below 1, exact in float.
static GotoPlace block_place(uint32_t address, int32_t length)
{
    const uint32_t mask = length == 0 ? 0 : ~0u << (32 - length);
    uint32_t column, row, width, height;
    annotation_block_cells(address_key(address) & mask, length, &column, &row, &width, &height);
    return GotoPlace{column, row, column + width - 1, row + height - 1, float(2 * column + width) * 0x1p-17f,
                     float(2 * row + height) * 0x1p-17f};
}

bool goto_find(const char *target, const MapGraph &map, const AnnotationSet &annotations, GotoPlace *place)
{
    const std::string_view text = target;
    uint32_t address;
    int octets;
    if (address_parse_octets(text, &address, &octets) && octets == 4) {
        // An address is shown with its /24 around it, centred on its cell.
        *place = block_place(address, 24);
        plane_position(address, true, &place->centre_x, &place->centre_y);
        return true;
    }
    const size_t slash = text.find('/');
    if (slash != std::string_view::npos && address_parse_octets(text.substr(0, slash), &address, &octets) &&
        octets == 4) {
        const std::string_view digits = text.substr(slash + 1);
        int length = 0;
        bool good = !digits.empty() && digits.size() <= 2;
        for (char c : digits)
            good = good && c >= '0' && c <= '9' && (length = length * 10 + (c - '0')) <= 32;
        if (good) {
            // Host bits are dropped: 8.8.8.8/24 is the block 8.8.8.0/24.
            *place = block_place(address, length);
            return true;
        }
    }
    // The programs keep the C locale: ASCII case alone is ignored, as
    // annotation labels are matched.
    for (int32_t i = 0; i < map.nodes.count; ++i)
        if (strcasecmp(target, map.node_data[i].name) == 0) {
            *place = block_place(map.node_data[i].address, 24);
            plane_position(map.node_data[i].address, true, &place->centre_x, &place->centre_y);
            return true;
        }
    AnnotationFound found;
    if (!annotation_find_label(annotations, target, &found))
        return false;
    *place = block_place(key_address(found.block->first), found.block->length);
    return true;
}

ViewState goto_view(const GotoPlace &place, int32_t width, int32_t height)
{
    // The block fitted with the start view's margin: the whole plane gives
    // the start view itself.
    const Wide w = Wide(place.column1 - place.column0 + 1) * 0x1p-16L;
    const Wide h = Wide(place.row1 - place.row0 + 1) * 0x1p-16L;
    const Wide across = Wide(width) / w, down = Wide(height) / h;
    const float zoom = float(0.9 * (across < down ? across : down));
    return ViewState{place.centre_x, place.centre_y, zoom, 1.0f, 0.0f, 0.0f};
}
