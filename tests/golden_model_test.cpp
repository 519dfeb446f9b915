// The golden flight again, in this process, with the straightforward passes
// and the plain 64-bit camera in place of the viewer's own, through the same
// headless window system, display and input: every capture must equal the
// accepted golden image, so the goldens are what the straightforward 64-bit
// arithmetic draws.
#include "display/display.h"
#include "platform/headless.h"
#include "tests/model.h"
#include "tests/reference_passes.h"
#include "tests/support.h"
#include "text/text.h"
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

char instance;

// The viewer's frame, step for step, with the reference passes and camera.
bool model_frame()
{
    display_place_cursor(frame_buffer.width / 2, frame_buffer.height / 2);
    if (viewer.links_shown)
        reference_link_pass();
    outline_pass();
    reference_node_pass();
    label_pass();
    // The straightforward reset: every hop, whatever was reached.
    std::memset(viewer.node_hops, 255, size_t(viewer.map->nodes.count));
    std::memset(viewer.link_hops, 255, size_t(viewer.map->links.count));
    if (viewer.selected_node >= 0)
        viewer.node_hops[viewer.selected_node] = 0;
    present_and_clear(0);
    model_view_update(&viewer.view, frame_buffer.width, frame_buffer.height, input_state.mouse_x, input_state.mouse_y,
                      input_state.mouse_buttons & display_button_left, input_state.mouse_buttons & display_button_right);
    if (display_key_down(display_key_l))
        viewer.links_shown ^= 1;
    const bool quit = pump_window_messages() != 0;
    return !quit && !display_key_down(display_key_q) && !display_key_down(display_key_escape);
}

TEST(GoldenModel, TheStraightforwardSixtyFourBitPassesDrawTheGoldenFrames)
{
    const fs::path golden = ZINTROVA_GOLDEN_DIR;
    const struct {
        const char *script, *map;
    } flights[] = {{"script.txt", "map.txt"}, {"deep.txt", "map.txt"}, {"star.txt", "star-map.txt"}};
    for (const auto &flight : flights) {
        SCOPED_TRACE(flight.script);
        const std::string dir = make_temp_dir();
        const std::string build = std::string("'") + ZINTROVA_MAP_TOOL + "' build -o '" + dir + "/web.dat' '" +
                                  (golden / flight.map).string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(build.c_str()), 0);
        // The script with its captures put into the temporary folder.
        std::istringstream lines(read_file((golden / flight.script).string()));
        std::string script, line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string command, present, name;
            if (words >> command >> present >> name && command == "capture")
                line = "capture " + present + " " + dir + "/" + name;
            script += line + "\n";
        }
        const std::vector<std::string> names = script_captures(read_file((golden / flight.script).string()));
        ASSERT_FALSE(names.empty());
        std::string error;
        ASSERT_TRUE(headless_start(script.c_str(), &error)) << error;

        open_display(&instance, 800, 600, "Zintrova (Tremmick 2002)");
        load_font(ZINTROVA_DATA_DIR "/font.dat", "normal");
        viewer.map = map_load((dir + "/web.dat").c_str());
        viewer.view = view_start(frame_buffer.height);
        viewer.links_shown = 0;
        viewer.selected_node = -1;
        viewer_map_prepare();
        if (pump_window_messages() == 0)
            while (model_frame()) {
            }
        viewer_map_release();
        map_free(viewer.map);
        viewer.map = nullptr;

        for (const std::string &name : names) {
            Image want, got;
            ASSERT_TRUE(read_png(dir + "/" + name, &got)) << name;
            ASSERT_TRUE(read_png((golden / name).string(), &want)) << name;
            EXPECT_EQ(first_difference(want, got), "") << name;
        }
    }
}

} // namespace
