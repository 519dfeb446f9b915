// The camera and every pass, frame after frame, with any sequence of inputs
// (the mouse anywhere the pump can put it, buttons, L) on a small map made from the input: nothing
// outside the frame is written, the selected host is one of the map's.
#include "fuzz/support.h"
#include "text/text.h"
#include "viewer/viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFrame frame;
    static bool font_loaded = false;
    FuzzInput in{data, size};
    frame.open(in.take<uint8_t>() & 1 ? 4 : 3);
    if (!font_loaded) {
        load_font(ZINTROVA_DATA_DIR "/font.dat", "normal");
        font_loaded = true;
    }
    MapGraph *map = map_create();
    const int32_t nodes = in.take<uint8_t>() % 48, links = nodes ? in.take<uint8_t>() % 96 : 0;
    for (int32_t i = 0; i < nodes; ++i) {
        MapNode node{in.take<uint32_t>(), static_cast<char *>(std::calloc(1, 8))};
        node.name[0] = char(in.take<uint8_t>());
        grow_array_add(&map->nodes, &node);
    }
    for (int32_t i = 0; i < links; ++i) {
        const MapLink link{in.take<uint8_t>() % nodes, in.take<uint8_t>() % nodes};
        grow_array_add(&map->links, &link);
    }
    viewer = Viewer{};
    viewer.map = map;
    viewer.view = view_start(600);
    viewer.selected_node = -1;
    viewer_map_prepare();
    for (int frame_number = 0; frame_number < 64 && in.size > 0; ++frame_number) {
        viewer_passes();
        if (viewer.selected_node < -1 || viewer.selected_node >= nodes)
            std::abort();
        frame.check_padding();
        frame.open(frame_buffer.bytes_per_pixel); // cleared, as a present leaves it
        // What the pump can give: 16-bit unsigned positions.
        const int32_t mouse_x = in.take<uint16_t>(), mouse_y = in.take<uint16_t>();
        const uint8_t keys = in.take<uint8_t>();
        view_update(&viewer.view, 800, 600, mouse_x, mouse_y, keys & 1, keys & 2);
        if (keys & 4)
            viewer.links_shown ^= 1;
    }
    viewer_passes();
    frame.check_padding();
    viewer_map_release();
    map_free(map);
    viewer.map = nullptr;
    return 0;
}
