// The display layer over the headless back end, in this process: frame
// buffer, presents, the pump, the mouse latch and minimising.
#include "display/display.h"

#include "platform/headless.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Only its address matters: open_display takes it as the instance handle.
char instance;

// Opens a fresh 800 x 600 display under a headless script. The input state and the pixel routines
// are globals that outlive a test, so both are reset before open_display; otherwise a test, or a
// later pass of a loop, would begin with what the last one left.
void start(const char *script)
{
    std::string error;
    ASSERT_TRUE(headless_start(script, &error)) << error;
    input_state = InputState{0, 0, 0, 1, {}};
    primitives = PrimitiveTable{};
    open_display(&instance, 800, 600, "test");
}

// Counts by pitch, not width, so the padding at the end of each row is included: a pitch of 2432
// gives 1,459,200 bytes, of which 1,440,000 are 24-bit pixels.
size_t frame_bytes() { return size_t(frame_buffer.pitch) * size_t(frame_buffer.height); }

bool all_bytes(uint8_t value)
{
    for (size_t i = 0; i < frame_bytes(); ++i)
        if (frame_buffer.pixels[i] != value)
            return false;
    return true;
}

// The pixel routines the display chose write its frame's own format: a
// pixel's three bytes at x times the bytes a pixel, a fourth left alone.
void expect_routines_write_the_frames_format()
{
    const size_t bytes = size_t(frame_buffer.bytes_per_pixel);
    uint8_t *const row = frame_buffer.pixels + frame_buffer.pitch;
    std::memset(row, 0, 6 * bytes);
    // The top byte, AB, must be dropped and the rest stored low byte first: 56 34 12. At three
    // bytes a pixel these land at offsets 3 to 5 of the row; at four, at 4 to 6, with byte 7 still
    // 0.
    primitives.put_pixel(1, 1, 0xAB123456);
    // A rectangle of size 0 by 0 still paints one pixel, its corner at x = 3.
    primitives.outline_rect(3, 1, 0, 0, 0x654321);
    std::vector<uint8_t> want(6 * bytes, 0);
    for (size_t k = 0; k < 3; ++k) {
        want[bytes + k] = uint8_t(0x123456 >> (8 * k));
        want[3 * bytes + k] = uint8_t(0x654321 >> (8 * k));
    }
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6 * bytes), want);
}

std::vector<uint8_t> fill_pattern()
{
    std::vector<uint8_t> pattern(frame_bytes());
    // i * 7 alone repeats every 256 bytes, and two rows of 2432 bytes are exactly 19 such runs, so
    // every second row would look the same. The slow i / 4093 term makes those rows differ, and a
    // row copied to the wrong place shows up.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 7 + i / 4093);
    std::memcpy(frame_buffer.pixels, pattern.data(), pattern.size());
    return pattern;
}

TEST(Display, OpensBlackIn24Bits)
{
    start("");
    EXPECT_EQ(frame_buffer.width, 800);
    EXPECT_EQ(frame_buffer.height, 600);
    EXPECT_EQ(frame_buffer.bytes_per_pixel, 3);
    EXPECT_EQ(frame_buffer.pitch, 2400);
    EXPECT_EQ(frame_buffer.clip_left, 0);
    EXPECT_EQ(frame_buffer.clip_top, 0);
    EXPECT_EQ(headless_present_count(), 1); // the start-up clear
    EXPECT_TRUE(all_bytes(0));
    expect_routines_write_the_frames_format();
}

TEST(Display, RefusedTwentyFourBitsGivesFourBytePixels)
{
    start("fault mode24\n");
    EXPECT_EQ(frame_buffer.bytes_per_pixel, 4);
    EXPECT_EQ(frame_buffer.pitch, 3200);
    expect_routines_write_the_frames_format();
}

TEST(Display, PresentShowsTheFrameAndClearsTheWholePaddedBuffer)
{
    // Both scripts leave 100 bytes of padding a row: 2500 against 800 x 3, and 3300 against 800 x
    // 4.
    for (const char *script : {"pitch 2500\n", "pitch 3300\nfault mode24\n"}) {
        start(script);
        uint8_t *before = frame_buffer.pixels;
        std::memset(frame_buffer.pixels, 0xFF, frame_bytes()); // padding included
        primitives.put_pixel(799, 599, 0x00ABCDEF);
        present_and_clear(0);
        // A present moves drawing to another buffer, so a pixel pointer taken before it must not
        // be used afterwards.
        EXPECT_NE(frame_buffer.pixels, before) << script;
        EXPECT_TRUE(all_bytes(0)) << script;
        EXPECT_EQ(headless_screen_pixel(799, 599), 0xABCDEFu) << script;
        EXPECT_EQ(headless_screen_pixel(0, 0), 0xFFFFFFu) << script;
        // Drawing after a present lands in the new buffer and shows next time.
        primitives.put_pixel(1, 1, 0x123456);
        present_and_clear(0);
        EXPECT_EQ(headless_screen_pixel(1, 1), 0x123456u) << script;
        EXPECT_EQ(headless_screen_pixel(799, 599), 0u) << script;
    }
}

TEST(Display, ButtonHeldFromStartUpCountsOnlyAfterAllAreReleased)
{
    start("press start left\npress 1 right\nrelease 2 left\nrelease 3 right\npress 4 left\n");
    // Left is held from the start, and right joins it before left is let go, so frames 0 to 2
    // report nothing. Frame 3 is the first with both up, which ends the latch, and the press in
    // frame 4 counts as 1.
    const int32_t expect[] = {0, 0, 0, 0, 1};
    for (int frame = 0; frame < 5; ++frame) {
        // Each present moves the script on one frame, so frame 0 is pumped without one.
        if (frame)
            present_and_clear(0);
        pump_window_messages();
        EXPECT_EQ(input_state.mouse_buttons, expect[frame]) << frame;
    }
    EXPECT_EQ(input_state.button_latch, 0);
}

TEST(Display, MouseUpdateTakesTheLastPosition)
{
    start("move 0 12 34\nmove 1 65535 0\n");
    pump_window_messages();
    EXPECT_EQ(input_state.mouse_x, 12);
    EXPECT_EQ(input_state.mouse_y, 34);
    // The scripted move of frame 1 comes after this placing and wins. Its x of 65535 must come
    // back as it is, not as -1.
    display_place_cursor(400, 300);
    present_and_clear(0);
    pump_window_messages();
    EXPECT_EQ(input_state.mouse_x, 65535);
    EXPECT_EQ(input_state.mouse_y, 0);
}

TEST(Display, MinimiseKeepsEveryByteOfAPaddedFrameBuffer)
{
    start("pitch 2432\nminimise 0\n");
    const std::vector<uint8_t> pattern = fill_pattern();
    EXPECT_EQ(pump_window_messages(), 0);
    EXPECT_EQ(headless_minimise_count(), 1);
    EXPECT_EQ(frame_buffer.pitch, 2432);
    EXPECT_EQ(std::memcmp(frame_buffer.pixels, pattern.data(), pattern.size()), 0);
    // Presents go on with the new surface.
    present_and_clear(0);
    EXPECT_TRUE(all_bytes(0));
}

TEST(Display, RestoreIntoASurfaceOfAnotherPitchCopiesWhatFits)
{
    for (int32_t pitch : {2416, 2448}) {
        start("pitch 2432\nminimise 0\n");
        const std::vector<uint8_t> pattern = fill_pattern();
        // Set once the display is open, so the new pitch applies to the surface made on restoring,
        // not to the one holding the pattern.
        headless_set_pitch(pitch);
        pump_window_messages();
        ASSERT_EQ(frame_buffer.pitch, pitch);
        // At 2416 the last 16 bytes of each old row are dropped; at 2448 all 2432 are kept and the
        // 16 beyond them must be 0.
        const size_t row = size_t(std::min(pitch, 2432));
        for (int y = 0; y < 600; ++y) {
            const uint8_t *got = frame_buffer.pixels + size_t(y) * size_t(pitch);
            ASSERT_EQ(std::memcmp(got, pattern.data() + size_t(y) * 2432, row), 0) << pitch << " row " << y;
            for (size_t i = row; i < size_t(pitch); ++i)
                ASSERT_EQ(got[i], 0) << pitch << " row " << y;
        }
    }
}

TEST(Display, MinimiseKeys)
{
    // Either Windows key, or Escape with either Control, minimises once; Escape or Control alone
    // does not.
    const struct {
        const char *script;
        int minimised;
    } cases[] = {
        {"keydown 0 LWIN\nkeyup 1 LWIN\n", 1},
        {"keydown 0 RWIN\nkeyup 1 RWIN\n", 1},
        {"keydown 0 LCONTROL\nkeydown 0 ESCAPE\nkeyup 1 ESCAPE\n", 1},
        {"keydown 0 RCONTROL\nkeydown 0 ESCAPE\nkeyup 1 ESCAPE\n", 1},
        {"keydown 0 ESCAPE\n", 0},
        {"keydown 0 LCONTROL\n", 0},
    };
    for (const auto &c : cases) {
        start(c.script);
        pump_window_messages(); // retrieves the keys
        present_and_clear(0);
        pump_window_messages(); // its snapshot shows them
        EXPECT_EQ(headless_minimise_count(), c.minimised) << c.script;
        EXPECT_TRUE(all_bytes(0)) << c.script;
    }
}

TEST(Display, QuitMessageClosesTheDisplayAndStopsTheLoop)
{
    start("");
    PostQuitMessage(0);
    EXPECT_NE(pump_window_messages(), 0);
}

// EXPECT_EXIT runs each statement in a child process, so the exit ends only that child.
TEST(DisplayDeathTest, ExitCodes)
{
    EXPECT_EXIT(start("fault class\n"), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(start("fault window\n"), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(start("fault surface\n"), ::testing::ExitedWithCode(2), "");
    // Refusing 24 bits alone falls back to four-byte pixels, so both modes must be refused for
    // opening to fail.
    EXPECT_EXIT(start("fault mode24\nfault mode32\n"), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(
        {
            start("close 0\n");
            pump_window_messages();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            start("fault resurface\nminimise 0\n");
            pump_window_messages();
        },
        ::testing::ExitedWithCode(2), "");
}

} // namespace
