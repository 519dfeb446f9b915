// The camera and the plane: positions of addresses, the start view, the
// update of each frame against the plain 64-bit model, its fast forms, and
// views driven to the float limits and back.
#include "viewer/viewer.h"

#include "runtime/runtime.h"
#include "runtime/wide.h"
#include "tests/model.h"
#include "tests/support.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

namespace {

const int W = 800, H = 600;

TEST(Plane, PositionsOfAddresses)
{
    float x, y;
    plane_position(0, false, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    plane_position(0, true, &x, &y);
    EXPECT_EQ(x, 0.5f / 65536);
    EXPECT_EQ(y, 0.5f / 65536);
    plane_position(0xFFFFFFFF, false, &x, &y);
    EXPECT_EQ(x, 1.0f - 1.0f / 65536);
    EXPECT_EQ(y, 1.0f - 1.0f / 65536);
    // First octet 0x12 (lowest byte): column 2, row 1 of level 1.
    plane_position(0x12, false, &x, &y);
    EXPECT_EQ(x, 2.0f / 16);
    EXPECT_EQ(y, 1.0f / 16);
    // 10.0.0.1: 0x0A in the first octet, 1 in the last (highest byte).
    plane_position(0x0100000A, false, &x, &y);
    EXPECT_EQ(x, 10.0f / 16 + 1.0f / 65536);
    EXPECT_EQ(y, 0.0f);
}

TEST(Plane, ScreenPositionUsesTheIntegerHalves)
{
    ViewState v = view_start(H);
    float sx, sy;
    screen_position(v, W, H, 0.0f, 0.0f, &sx, &sy);
    EXPECT_EQ(sx, 130.0f);
    EXPECT_EQ(sy, 30.0f);
    screen_position(v, 801, 601, 0.5f, 0.5f, &sx, &sy);
    EXPECT_EQ(sx, 400.0f);
    EXPECT_EQ(sy, 300.0f);
}

TEST(Camera, StartsAtRestOverTheWholePlane)
{
    ViewState v = view_start(H);
    EXPECT_EQ(v.centre_x, 0.5f);
    EXPECT_EQ(v.centre_y, 0.5f);
    EXPECT_EQ(v.zoom, 540.0f);
    EXPECT_EQ(v.zoom_rate, 1.0f);
    EXPECT_EQ(v.pan_x, 0.0f);
    EXPECT_EQ(v.pan_y, 0.0f);
}

TEST(Camera, HeldButtonsSettleTheZoomRate)
{
    const struct {
        bool left, right;
        float rate, factor;
    } cases[] = {{true, false, 1.07f, 1.10f}, {false, true, 0.93f, 0.90f}, {true, true, 1.0f, 1.0f}};
    for (const auto &c : cases) {
        ViewState v = view_start(H);
        float before = v.zoom;
        for (int frame = 0; frame < 60; ++frame) {
            before = v.zoom;
            view_update(&v, W, H, W / 2, H / 2, c.left, c.right);
        }
        EXPECT_NEAR(v.zoom_rate, c.rate, 1e-5) << c.left << c.right;
        EXPECT_NEAR(v.zoom / before, c.factor, 1e-5) << c.left << c.right;
    }
}

TEST(Camera, BothButtonsOnlyRelaxTheRate)
{
    ViewState v = view_start(H);
    v.zoom_rate = 1.5f;
    view_update(&v, W, H, W / 2, H / 2, true, true);
    EXPECT_FLOAT_EQ(v.zoom, 540.0f * 1.5f);
    EXPECT_FLOAT_EQ(v.zoom_rate, 0.7f * 1.5f + 0.3f);
}

TEST(Camera, StepsRunInOrder)
{
    ViewState v = view_start(H);
    // One frame with the left button and the mouse 100 pixels right of centre:
    // the rate rises before the zoom uses it, and the push uses the new zoom.
    view_update(&v, W, H, W / 2 + 100, H / 2 - 50, true, false);
    const float rate = float(Wide(1) + 0.03), zoom = float(Wide(540) * rate);
    EXPECT_EQ(v.zoom, zoom);
    EXPECT_EQ(v.zoom_rate, float(0.7 * Wide(rate) + 0.3));
    const float push_x = float(0.3 * Wide(100) / zoom), push_y = float(0.3 * Wide(-50) / zoom);
    EXPECT_EQ(v.centre_x, float(Wide(0.5) + push_x));
    EXPECT_EQ(v.centre_y, float(Wide(0.5) + push_y));
    EXPECT_EQ(v.pan_x, float(Wide(push_x) * 0.7));
    EXPECT_EQ(v.pan_y, float(Wide(push_y) * 0.7));
}

TEST(Camera, StillMouseGlidesToRest)
{
    ViewState v = view_start(H);
    view_update(&v, W, H, W / 2 + 40, H / 2, false, false);
    float last_x = v.centre_x, speed = v.pan_x;
    ASSERT_GT(speed, 0.0f);
    for (int frame = 0; frame < 5; ++frame) {
        view_update(&v, W, H, W / 2, H / 2, false, false);
        EXPECT_EQ(v.centre_x, last_x + speed) << frame;
        EXPECT_EQ(v.pan_x, float(Wide(speed) * 0.7)) << frame;
        last_x = v.centre_x;
        speed = v.pan_x;
    }
    EXPECT_EQ(v.zoom, 540.0f);
    EXPECT_EQ(v.centre_y, 0.5f);
}

// Every field finite and the zoom above zero: a view the next frame can
// draw and move.
bool finite(const ViewState &v)
{
    return v.zoom > 0 && std::isfinite(v.zoom) && std::isfinite(v.zoom_rate) && std::isfinite(v.centre_x) &&
           std::isfinite(v.centre_y) && std::isfinite(v.pan_x) && std::isfinite(v.pan_y);
}

std::string describe(const ViewState &v)
{
    std::ostringstream out;
    out << std::hexfloat << "centre " << v.centre_x << " " << v.centre_y << ", zoom " << v.zoom << ", rate "
        << v.zoom_rate << ", pan " << v.pan_x << " " << v.pan_y;
    return out.str();
}

// A stretch of frames with the mouse offset (dx, dy) from the screen centre.
struct Hold {
    int frames;
    int32_t dx, dy;
    bool left, right;
};

// A user bringing a view home: the mouse pushes toward where the middle of
// the plane is on the screen (a quarter of its offset, at most 400 pixels),
// the right button held while that is off the screen, then a button toward
// the start zoom.
Hold steer_home(const ViewState &v)
{
    const Wide dx = (Wide(0.5) - v.centre_x) * v.zoom, dy = (Wide(0.5) - v.centre_y) * v.zoom;
    const bool off_screen = std::fabs(dx) > W / 2 || std::fabs(dy) > H / 2;
    return Hold{1, trunc_to_int(std::clamp(dx / 4, Wide(-400), Wide(400))), trunc_to_int(std::clamp(dy / 4, Wide(-400), Wide(400))),
                !off_screen && v.zoom < 300, off_screen || v.zoom > 1000};
}

// A fast machine holds a button for thousands of frames, or flings the
// mouse while zoomed far out. The plain arithmetic ends at infinity, NaN or a
// subnormal zoom that no button moves any more; the camera stays finite, and
// a user steering toward the plane brings it back to the start view.
TEST(Camera, OverflowingViewsStayFiniteAndComeBack)
{
    const struct {
        const char *name;
        Hold drive[2];
    } cases[] = {
        {"zoom in", {{5000, 0, 0, true, false}}},
        {"zoom out", {{5000, 0, 0, false, true}}},
        {"pushed far, zoomed out", {{5000, 65535, -65535, false, true}}},
        {"pushed far, then zoomed in", {{2500, -65535, 65535, false, true}, {2500, 0, 0, true, false}}},
        {"flung both ways", {{2500, 400, 300, false, true}, {2500, -400, -300, false, true}}},
    };
    for (const auto &c : cases) {
        ViewState v = view_start(H), plain = v;
        for (const Hold &hold : c.drive)
            for (int frame = 0; frame < hold.frames; ++frame) {
                view_update(&v, W, H, W / 2 + hold.dx, H / 2 + hold.dy, hold.left, hold.right);
                model_view_update(&plain, W, H, W / 2 + hold.dx, H / 2 + hold.dy, hold.left, hold.right);
                ASSERT_TRUE(finite(v)) << c.name << ", frame " << frame;
            }
        EXPECT_FALSE(finite(plain) && std::isnormal(plain.zoom)) << c.name << ": the plain arithmetic is still good";
        int frame = 0;
        for (; frame < 5000 && !(v.zoom > 100 && v.zoom < 1000 && v.centre_x >= 0 && v.centre_x < 1 &&
                                 v.centre_y >= 0 && v.centre_y < 1);
             ++frame) {
            const Hold home = steer_home(v);
            view_update(&v, W, H, W / 2 + home.dx, H / 2 + home.dy, home.left, home.right);
            ASSERT_TRUE(finite(v)) << c.name << ", frame " << frame << " home";
        }
        EXPECT_LT(frame, 5000) << c.name << ": not home, zoom " << v.zoom << ", centre " << v.centre_x << " "
                               << v.centre_y;
    }
}

// Flights far out of any useful view that the plain arithmetic keeps finite,
// with a normal zoom, all the way: the camera must be that arithmetic, every
// field of every frame, whatever a bound short of the float range would
// have made of them. Each goes past 1e30 or below 1e-30 somewhere; the last
// two end a frame before the zoom would overflow or leave the normal floats.
TEST(Camera, ViewsThePlainArithmeticKeepsFiniteAreItsOwn)
{
    const struct {
        const char *name;
        Hold holds[2];
    } cases[] = {
        {"in 665, back out", {{665, 0, 0, true, false}, {700, 0, 0, false, true}}},
        {"out 725, back in", {{725, 0, 0, false, true}, {900, 0, 0, true, false}}},
        {"out 700, pushed right", {{700, 3, 0, false, true}, {300, -2, 1, true, false}}},
        {"in to the largest zoom", {{867, 0, 0, true, false}}},
        {"out to the smallest zoom", {{891, 0, 0, false, true}}},
    };
    // A lambda, so that a failing frame ends its case only.
    const auto fly = [](const auto &c) {
        ViewState v = view_start(H), want = v;
        bool far = false;
        int frame = 0;
        for (const Hold &hold : c.holds)
            for (int k = 0; k < hold.frames; ++k, ++frame) {
                view_update(&v, W, H, W / 2 + hold.dx, H / 2 + hold.dy, hold.left, hold.right);
                model_view_update(&want, W, H, W / 2 + hold.dx, H / 2 + hold.dy, hold.left, hold.right);
                ASSERT_TRUE(finite(want) && std::isnormal(want.zoom)) << c.name << ", frame " << frame;
                ASSERT_EQ(std::memcmp(&v, &want, sizeof v), 0)
                    << c.name << ", frame " << frame << ": " << describe(v) << ", not " << describe(want);
                far = far || !(want.zoom >= 1e-30f && want.zoom <= 1e30f) ||
                      std::fmax(std::fabs(want.centre_x), std::fabs(want.pan_x)) > 1e30f;
            }
        EXPECT_TRUE(far) << c.name;
    };
    for (const auto &c : cases)
        fly(c);
}

// The program itself, flown far out and back on the headless back end over
// an empty map with the blank font, draws at the end the frame of the plain
// arithmetic's view, drawn here by the same passes. At these frames a camera
// bounded short of the float range would be at another zoom and show other
// outlines.
TEST(Camera, FlightFarOutAndBackDrawsThePlainArithmeticsFrame)
{
    const struct {
        bool in;
        int held, capture;
    } flights[] = {{true, 665, 1270}, {false, 725, 1521}};
    for (const auto &f : flights) {
        SCOPED_TRACE(f.in ? "in and out" : "out and in");
        const std::string dir = make_temp_dir();
        const std::string there = f.in ? "left" : "right", back = f.in ? "right" : "left";
        const std::string held = std::to_string(f.held), capture = std::to_string(f.capture);
        const std::string script = "press 0 " + there + "\nrelease " + held + " " + there + "\npress " + held + " " +
                                   back + "\ncapture " + capture + " frame.png\nkeydown " + capture + " Q\n";
        const ViewerRun run = run_viewer(dir, script);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        Image got;
        ASSERT_TRUE(read_png(dir + "/frame.png", &got));
        ASSERT_EQ(got.width, W);
        ASSERT_EQ(got.height, H);

        // The press reaches the camera from the update after present 1; the
        // capture shows the view after `capture` updates.
        ViewState view = view_start(H);
        for (int update = 0; update < f.capture; ++update) {
            const bool going = update >= 1 && update <= f.held, coming = update > f.held;
            model_view_update(&view, W, H, W / 2, H / 2, f.in ? going : coming, f.in ? coming : going);
        }
        TestFrame frame;
        frame.open(3);
        remove_all_fonts();
        load_font((dir + "/font.dat").c_str(), "normal"); // none there, as for the program: the blank font
        viewer.map = map_create();
        viewer.view = view;
        viewer.links_shown = 0;
        viewer.selected_node = -1;
        viewer_map_prepare();
        outline_pass();
        node_pass();
        label_pass();
        viewer_map_release();
        map_free(viewer.map);
        viewer.map = nullptr;
        int differing = 0, drawn = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                differing += frame.pixel(x, y) != got.pixel(x, y);
                drawn += frame.pixel(x, y) != 0;
            }
        EXPECT_EQ(differing, 0) << "zoom " << view.zoom;
        EXPECT_GT(drawn, 1000); // outlines, not an empty frame
    }
}

// Steps whose 64-bit results lie a hair beside a midpoint of 32-bit reals,
// where a 53-bit intermediate rounds onto the midpoint and the tie goes the
// other way: each stored field must be the 64-bit one.
TEST(Camera, HardRoundingsTakeTheSixtyFourBitResult)
{
    const struct {
        ViewState before;
        int32_t mouse_x, mouse_y;
        bool left, right;
        ViewState after;
    } cases[] = {
        // pan_x * 0.7 lies 6e-17 below a midpoint: 0x1.665172p-9, not ...174.
        {{0.444360584f, 0.443401426f, 768.473206f, 1.01098633f, -0.00206390629f, -0.0012111672f}, 415, 300, false, true,
         {0x1.cb063ap-2f, 0x1.c4cd86p-2f, 0x1.78ee4ep+9f, 0x1.f92f7ep-1f, 0x1.665172p-9f, -0x1.bc8014p-11f}},
        {{0x1.0b4f82p-1f, 0x1.8a0f9p-2f, 0x1.62d0e6p+18f, 0x1.d46dc6p-1f, 0x1.094a2cp-11f, 0x1.ab4b72p-11f}, 378, 287, true,
         false, {0x1.0b8f5p-1f, 0x1.8ae23cp-2f, 0x1.4f44p+18f, 0x1.ec408cp-1f, 0x1.654b76p-12f, 0x1.26efecp-11f}},
        {{0x1.4817fcp-2f, 0x1.351938p-2f, 0x1.dc6a8p+14f, 0x1.02a304p+0f, 0x1.3db7f2p-12f, -0x1.4cec42p-11f}, 420, 286, true,
         false, {0x1.4899p-2f, 0x1.34500cp-2f, 0x1.ef9d94p+14f, 0x1.0738c4p+0f, 0x1.693fp-12f, -0x1.19a41ep-11f}},
        // The relaxed rate: 0x1.0685dap+0, not ...dc.
        {{0x1.2551d6p-1f, 0x1.cd9b5ep-3f, 0x1.f0e56p+13f, 0x1.095182p+0f, 0x1.d2179p-11f, -0x1.733226p-12f}, 406, 329, false,
         false, {0x1.25d4acp-1f, 0x1.cdf68ep-3f, 0x1.017dd2p+14f, 0x1.0685dap+0f, 0x1.6e59d4p-11f, 0x1.fea936p-14f}},
    };
    for (const auto &c : cases) {
        ViewState v = c.before;
        view_update(&v, W, H, c.mouse_x, c.mouse_y, c.left, c.right);
        const float *got = &v.centre_x, *want = &c.after.centre_x;
        for (int field = 0; field < 6; ++field)
            EXPECT_EQ(got[field], want[field]) << "field " << field << " from zoom " << c.before.zoom;
    }
}

// Random states and inputs against the plain 64-bit model, every field; a
// 53-bit evaluation would leave it on many of them.
TEST(Camera, EveryStepIsTheSixtyFourBitModels)
{
    std::mt19937 random(11);
    const auto unit = [&] { return float(random() % 1000000) / 1e6f; };
    int hard = 0;
    for (int i = 0; i < 200000; ++i) {
        ViewState v{unit(), unit(), std::ldexp(1 + unit(), int(random() % 40) - 5), 0.9f + unit() / 5,
                    (unit() - 0.5f) / 500, (unit() - 0.5f) / 500};
        const int32_t mouse_x = int32_t(random() % 81) + 360, mouse_y = int32_t(random() % 81) + 260;
        const bool left = random() % 3 == 0, right = random() % 3 == 0;
        ViewState want = v, naive = v;
        view_update(&v, W, H, mouse_x, mouse_y, left, right);
        model_view_update(&want, W, H, mouse_x, mouse_y, left, right);
        ASSERT_EQ(std::memcmp(&v, &want, sizeof v), 0) << "case " << i;
        // The same step in double, to show that the cases reach the roundings.
        if (left)
            naive.zoom_rate = float(double(naive.zoom_rate) + 0.03);
        if (right)
            naive.zoom_rate = float(double(naive.zoom_rate) - 0.03);
        naive.zoom = naive.zoom * naive.zoom_rate;
        naive.zoom_rate = float(0.7 * naive.zoom_rate + 0.3);
        naive.pan_x = float(naive.pan_x + 0.3 * (mouse_x - W / 2) / naive.zoom);
        naive.pan_y = float(naive.pan_y + 0.3 * (mouse_y - H / 2) / naive.zoom);
        naive.pan_x = float(naive.pan_x * 0.7);
        naive.pan_y = float(naive.pan_y * 0.7);
        hard += naive.zoom_rate != want.zoom_rate || naive.pan_x != want.pan_x || naive.pan_y != want.pan_y;
    }
    EXPECT_GT(hard, 1000);
}

// The fast forms store what the plain 64-bit arithmetic stores: hard cases
// found by search (a double evaluation gives the value one float step away,
// and for the screen case the pixel beside), then random ones.
TEST(Plane, FastScreenCoordinateAndDistanceAreTheModels)
{
    const struct {
        float p, centre, zoom;
        float want;
    } screens[] = {
        {0x1.8d8p-8f, 0x1.e148fap-28f, 0x1.019c3ep+14f, 0x1.f3fffep+8f}, // column 499.99998, not 500
        {0x1.8c8p-8f, 0x1.354522p-35f, 0x1.02427ep+14f, 0x1.f3fffep+8f},
        {0x1.8a8p-8f, -0x1.68543p-22f, 0x1.038df8p+14f, 0x1.f3fffep+8f},
        {0x1p-17f, 0x1.0a3d62p-37f, 0x1.900016p+23f, 0x1.f3fffep+8f},
    };
    for (const auto &c : screens) {
        EXPECT_EQ(screen_coordinate(c.p, c.centre, c.zoom, 400), c.want) << c.p << " " << c.centre << " " << c.zoom;
        ViewState view{c.centre, 0, c.zoom, 1, 0, 0};
        float sx, sy;
        screen_position(view, W, H, c.p, 0, &sx, &sy);
        EXPECT_EQ(sx, c.want);
    }
    // 0x1.7baef2p-7, where a double evaluation gives ...f4.
    EXPECT_EQ(node_distance(0x1.b8e8p-4f, 0.25f, 0x1.f6d1b6p-24f, 0.25f), 0x1.7baef2p-7f);

    std::mt19937 random(5);
    int near = 0;
    for (int i = 0; i < 300000; ++i) {
        const float x = float(double(random() % 65536) + 0.5) / 65536, y = float(double(random() % 65536) + 0.5) / 65536;
        // Centres from on the grid to far off it, some tiny (where the
        // difference carries the most bits), zooms from the start view to deep.
        float cx = std::ldexp(float(random() % (1 << 24)), -int(random() % 50) - 1);
        float cy = random() % 2 ? y + std::ldexp(float(random() % 1024), -int(random() % 40) - 20) : cx;
        if (random() % 4 == 0)
            cx = x - std::ldexp(float(random() % (1 << 24)), -int(random() % 50) - 24);
        const float zoom = std::ldexp(1 + float(random() % (1 << 23)) / (1 << 23), int(random() % 30) + 9);
        const ViewState view{cx, cy, zoom, 1, 0, 0};
        float sx, sy;
        model_screen_position(view, W, H, x, y, &sx, &sy);
        // Bit for bit: a zero's sign too.
        ASSERT_EQ(std::bit_cast<uint32_t>(screen_coordinate(x, cx, zoom, W / 2)), std::bit_cast<uint32_t>(sx)) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(screen_coordinate(y, cy, zoom, H / 2)), std::bit_cast<uint32_t>(sy)) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(node_distance(x, y, cx, cy)), std::bit_cast<uint32_t>(model_distance(view, x, y)))
            << i;
        // Values a plain double evaluation would get wrong, or leave in
        // doubt (both ends of its error reach not rounding alike).
        const double d = (double(x) - cx) * zoom + W / 2, reach = std::fabs(d) * 0x1p-49;
        float settled;
        near += !float_rounds_alike(d - reach, d + reach, &settled);
    }
    EXPECT_GT(near, 100);
}

TEST(Camera, CentreOutsideThePlaneStaysDefined)
{
    ViewState v = view_start(H);
    v.centre_x = -3.0f;
    v.centre_y = 7.0f;
    float sx, sy;
    screen_position(v, W, H, 0.0f, 0.0f, &sx, &sy);
    EXPECT_EQ(sx, 400.0f + 3.0f * 540.0f);
    EXPECT_EQ(sy, 300.0f - 7.0f * 540.0f);
}

} // namespace
