// The golden flight again, in this process, with the straightforward passes
// and the plain 64-bit camera in place of the viewer's own, through the
// viewer's own start-up and frame loop and the same headless window system,
// display and input: every capture must equal the accepted golden image, so
// the goldens are what the straightforward 64-bit arithmetic draws.
#include "platform/headless.h"
#include "tests/model.h"
#include "tests/reference_passes.h"
#include "tests/support.h"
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

// The passes of a frame: the reference passes in place of the viewer's
// link and node passes, then the straightforward reset of the link
// distances, every hop whatever was reached.
void reference_passes()
{
    if (viewer.links_shown)
        reference_link_pass();
    outline_pass();
    reference_node_pass();
    label_pass();
    std::memset(viewer.node_hops, 255, size_t(viewer.map->nodes.count));
    std::memset(viewer.link_hops, 255, size_t(viewer.map->links.count));
    if (viewer.selected_node >= 0)
        viewer.node_hops[viewer.selected_node] = 0;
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

        // The viewer's own start-up, frame loop and end, in the folder it
        // reads web.dat and font.dat from.
        fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / "font.dat", fs::path(dir) / "font.dat");
        const fs::path was = fs::current_path();
        fs::current_path(dir);
        if (viewer_start(&instance))
            while (viewer_frame_with(reference_passes, model_view_update)) {
            }
        viewer_map_release();
        viewer_end();
        fs::current_path(was);

        for (const std::string &name : names) {
            Image want, got;
            ASSERT_TRUE(read_png(dir + "/" + name, &got)) << name;
            ASSERT_TRUE(read_png((golden / name).string(), &want)) << name;
            EXPECT_EQ(first_difference(want, got), "") << name;
        }
    }
}

} // namespace
