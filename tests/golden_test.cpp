// The real viewer, flown by a script over a small map of our own: every
// captured frame must equal its accepted golden image pixel for pixel.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const char *const frames[] = {"start.png", "zoomed.png", "links.png", "moved.png"};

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

TEST(Golden, FlightTowardAHostThenLinksThenAnotherRoot)
{
    const fs::path golden = ZINTROVA_GOLDEN_DIR;
    const std::string map_dir = make_temp_dir();
    const std::string build = std::string("'") + ZINTROVA_MAP_TOOL + "' build -o '" + map_dir + "/web.dat' '" +
                              (golden / "map.txt").string() + "'";
    ASSERT_EQ(std::system(build.c_str()), 0);
    const std::string script = read_file((golden / "script.txt").string());
    // Only the plain run is accepted; the others are then held to what it gave.
    const bool accept = std::getenv("ZINTROVA_ACCEPT_GOLDEN") && *std::getenv("ZINTROVA_ACCEPT_GOLDEN") == '1';

    for (const auto &variant : variants) {
        SCOPED_TRACE(variant.name);
        const std::string dir = make_temp_dir();
        fs::copy_file(map_dir + "/web.dat", dir + "/web.dat");
        fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / "font.dat", dir + "/font.dat");
        const ViewerRun run = run_viewer(dir, variant.set_up + script);
        ASSERT_EQ(run.exit_code, 0) << run.output;

        const bool plain = variant.set_up[0] == 0;
        const fs::path actual = fs::path(ZINTROVA_BINARY_DIR) / "golden-actual" / (plain ? "" : variant.name);
        for (const char *name : frames) {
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

// What the goldens are meant to show, so that a wrong frame accepted by
// mistake is caught: no link before L has been read, then links of every hop
// distance from 0 to 4, in their shades of 0x102.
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
}

} // namespace
