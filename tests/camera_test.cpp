#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <cmath>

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
    const float zoom = float(540.0 * float(1.0 + 0.03));
    EXPECT_EQ(v.zoom, zoom);
    EXPECT_EQ(v.zoom_rate, float(0.7 * float(1.03) + 0.3));
    const float push_x = float(0.3 * 100 / zoom), push_y = float(0.3 * -50 / zoom);
    EXPECT_EQ(v.centre_x, float(0.5 + push_x));
    EXPECT_EQ(v.centre_y, float(0.5 + push_y));
    EXPECT_EQ(v.pan_x, float(push_x * 0.7));
    EXPECT_EQ(v.pan_y, float(push_y * 0.7));
}

TEST(Camera, StillMouseGlidesToRest)
{
    ViewState v = view_start(H);
    view_update(&v, W, H, W / 2 + 40, H / 2, false, false);
    float last_x = v.centre_x, speed = v.pan_x;
    ASSERT_GT(speed, 0.0f);
    for (int frame = 0; frame < 5; ++frame) {
        view_update(&v, W, H, W / 2, H / 2, false, false);
        EXPECT_EQ(v.centre_x, float(last_x + speed)) << frame;
        EXPECT_EQ(v.pan_x, float(speed * 0.7)) << frame;
        last_x = v.centre_x;
        speed = v.pan_x;
    }
    EXPECT_EQ(v.zoom, 540.0f);
    EXPECT_EQ(v.centre_y, 0.5f);
}

TEST(Camera, ZoomStaysFiniteAndRecovers)
{
    // A fast machine holds a button for thousands of frames.
    for (bool in : {true, false}) {
        ViewState v = view_start(H);
        for (int frame = 0; frame < 5000; ++frame)
            view_update(&v, W, H, frame % 2 ? 0 : 65535, frame % 3 ? 65535 : 0, in, !in);
        EXPECT_TRUE(std::isnormal(v.zoom)) << in;
        EXPECT_GE(v.zoom, view_zoom_min);
        EXPECT_LE(v.zoom, view_zoom_max);
        for (float f : {v.centre_x, v.centre_y, v.pan_x, v.pan_y})
            EXPECT_TRUE(std::isfinite(f)) << in;
        // The other button brings the zoom back into a useful range.
        for (int frame = 0; frame < 5000 && !(v.zoom > 100 && v.zoom < 1000); ++frame)
            view_update(&v, W, H, W / 2, H / 2, !in, in);
        EXPECT_GT(v.zoom, 100.0f) << in;
        EXPECT_LT(v.zoom, 1000.0f) << in;
    }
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
