// The real viewer, flown by scripts over a small map of our own: every
// captured frame must equal its accepted golden image pixel for pixel.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Toward a host, then links, then another root; links shown all the way down
// past an address cell; and links through the centre down to where their ends
// lie 10^16 pixels off screen. Each script with its map.
const struct {
    const char *script, *map;
} flights[] = {{"script.txt", "map.txt"}, {"deep.txt", "map.txt"}, {"star.txt", "star-map.txt"}};

// The same flight over other frame buffers must give the same pictures: the
// pixel format and the pitch change only how bytes are laid out. A pitch
// below a row is widened to the row by the device, so the 4-byte run takes
// one wider than its 3200-byte rows.
const struct {
    const char *name, *set_up;
} variants[] = {
    {"plain", ""},
    {"four_byte_pixels", "fault mode24\n"},
    {"wide_pitch", "pitch 2432\n"},
    {"four_byte_pixels_wide_pitch", "fault mode24\npitch 3232\n"},
};

TEST(Golden, FlightsEqualTheirAcceptedFramesInEveryLayout)
{
    const fs::path golden = ZINTROVA_GOLDEN_DIR;
    // Only the plain run is accepted; the others are then held to what it gave.
    const bool accept = std::getenv("ZINTROVA_ACCEPT_GOLDEN") && *std::getenv("ZINTROVA_ACCEPT_GOLDEN") == '1';

    for (const auto &flight : flights) {
        const std::string map_dir = make_temp_dir();
        const std::string build = std::string("'") + ZINTROVA_MAP_TOOL + "' build -o '" + map_dir + "/web.dat' '" +
                                  (golden / flight.map).string() + "'";
        ASSERT_EQ(std::system(build.c_str()), 0);
        const std::string script = read_file((golden / flight.script).string());
        const std::vector<std::string> frames = script_captures(script);
        ASSERT_FALSE(frames.empty());
        for (const auto &variant : variants) {
            SCOPED_TRACE(std::string(flight.script) + ", " + variant.name);
            const std::string dir = make_temp_dir();
            fs::copy_file(map_dir + "/web.dat", dir + "/web.dat");
            fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / "font.dat", dir + "/font.dat");
            const ViewerRun run = run_viewer(dir, variant.set_up + script);
            ASSERT_EQ(run.exit_code, 0) << run.output;

            const bool plain = variant.set_up[0] == 0;
            const fs::path actual = fs::path(ZINTROVA_BINARY_DIR) / "golden-actual" / (plain ? "" : variant.name);
            for (const std::string &name : frames) {
                Image want, got;
                ASSERT_TRUE(read_png(dir + "/" + name, &got)) << name;
                if (accept && plain) {
                    fs::copy_file(dir + "/" + name, golden / name, fs::copy_options::overwrite_existing);
                    continue;
                }
                ASSERT_TRUE(read_png((golden / name).string(), &want)) << name;
                const std::string difference = first_difference(want, got);
                if (!difference.empty()) {
                    fs::create_directories(actual);
                    fs::copy_file(dir + "/" + name, actual / name, fs::copy_options::overwrite_existing);
                }
                EXPECT_EQ(difference, "") << name << " differs from its golden image; the new frame is "
                                          << (actual / name).string() << " (see tests/golden/README.md)";
            }
        }
    }
}

// What the goldens are meant to show, so that a wrong frame accepted by
// mistake is caught: no link before L has been read, then links of every hop
// distance from 0 to 4, in their shades of 0x102; deep down, the root's ring
// and links that end far off screen.
TEST(Golden, TheAcceptedFramesShowTheLinksOnlyAfterL)
{
    const uint32_t shades[] = {127 * 0x102, 85 * 0x102, 63 * 0x102, 51 * 0x102, 42 * 0x102};
    const auto count_shades = [&](const char *name, int counts[5]) {
        Image image;
        ASSERT_TRUE(read_png((fs::path(ZINTROVA_GOLDEN_DIR) / name).string(), &image)) << name;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int hop = 0; hop < 5; ++hop)
                    counts[hop] += image.pixel(x, y) == shades[hop];
    };
    int zoomed[5] = {}, links[5] = {}, moved[5] = {};
    count_shades("zoomed.png", zoomed);
    count_shades("links.png", links);
    count_shades("moved.png", moved);
    for (int hop = 0; hop < 5; ++hop) {
        EXPECT_EQ(zoomed[hop], 0) << hop;
        EXPECT_GT(links[hop] + moved[hop], 0) << hop;
    }
    EXPECT_GT(moved[4], 0);

    // Down past the cell: the root's ring, and links from it that end far off
    // screen yet cross it.
    int ring = 0, far[5] = {};
    Image image;
    ASSERT_TRUE(read_png((fs::path(ZINTROVA_GOLDEN_DIR) / "deep-ring.png").string(), &image));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ring += image.pixel(x, y) == 0x800000;
    count_shades("deep-far.png", far);
    EXPECT_GT(ring, 500);
    EXPECT_GT(far[0] + far[1], 500);

    // At a zoom of 10^17 the links through the centre still cross the frame.
    int star[5] = {};
    count_shades("star-420.png", star);
    EXPECT_GT(star[0] + star[1], 1000);
}

} // namespace
