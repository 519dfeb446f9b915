// The pixel routines of both formats on a frame buffer whose rows are padded,
// filled with a marker so that every byte written by mistake shows.
#include "draw/draw.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

const uint8_t marker = 0xEE;
const Colour colour = 0xAB123456; // the top byte must never be stored

class Pixels : public ::testing::TestWithParam<int> {
protected:
    std::vector<uint8_t> memory;

    void SetUp() override
    {
        const int bpp = GetParam();
        frame_buffer = FrameBuffer{nullptr, 800 * bpp + 20, 800, 600, bpp, 0, 0};
        memory.assign(size_t(frame_buffer.pitch) * 600, marker);
        frame_buffer.pixels = memory.data();
        primitives = PrimitiveTable{};
        select_pixel_routines();
    }

    const uint8_t *at(int x, int y) const
    {
        return memory.data() + size_t(y) * size_t(frame_buffer.pitch) + size_t(x) * size_t(GetParam());
    }

    // The pixels whose bytes differ from the marker, checking on the way that
    // each is exactly `expect` and that nothing else changed.
    std::set<std::pair<int, int>> written(Colour expect = colour & 0xFFFFFF) const
    {
        std::set<std::pair<int, int>> found;
        const int bpp = GetParam();
        for (int y = 0; y < 600; ++y) {
            const uint8_t *row = memory.data() + size_t(y) * size_t(frame_buffer.pitch);
            for (int i = 800 * bpp; i < frame_buffer.pitch; ++i)
                EXPECT_EQ(row[i], marker) << "padding of row " << y;
            for (int x = 0; x < 800; ++x) {
                const uint8_t *p = at(x, y);
                if (bpp == 4) {
                    EXPECT_EQ(p[3], marker) << "fourth byte at " << x << "," << y;
                }
                if (p[0] == marker && p[1] == marker && p[2] == marker)
                    continue;
                EXPECT_EQ(Colour(p[0] | p[1] << 8 | p[2] << 16), expect) << x << "," << y;
                found.insert({x, y});
            }
        }
        return found;
    }
};

std::set<std::pair<int, int>> rect_pixels(int x0, int y0, int x1, int y1, bool left, bool right, bool top, bool bottom)
{
    std::set<std::pair<int, int>> s;
    for (int y = y0; y <= y1; ++y) {
        if (left) s.insert({x0, y});
        if (right) s.insert({x1, y});
    }
    for (int x = x0; x <= x1; ++x) {
        if (top) s.insert({x, y0});
        if (bottom) s.insert({x, y1});
    }
    return s;
}

TEST_P(Pixels, PutPixelWritesOnlyInsideTheClip)
{
    const struct {
        int x, y;
    } outside[] = {{-1, 0}, {0, -1}, {800, 0}, {0, 600}, {INT32_MIN, 5}, {5, INT32_MAX}};
    for (const auto &p : outside)
        primitives.put_pixel(p.x, p.y, colour);
    EXPECT_TRUE(written().empty());

    primitives.put_pixel(0, 0, colour);
    primitives.put_pixel(799, 599, colour);
    EXPECT_EQ(written(), (std::set<std::pair<int, int>>{{0, 0}, {799, 599}}));
    const uint8_t *last = at(799, 599);
    EXPECT_EQ(last[0], 0x56);
    EXPECT_EQ(last[1], 0x34);
    EXPECT_EQ(last[2], 0x12);
}

TEST_P(Pixels, GetPixelReadsBackWithoutTheTopByteAndGivesZeroOutside)
{
    primitives.put_pixel(10, 20, colour);
    EXPECT_EQ(primitives.get_pixel(10, 20), 0x123456u);
    EXPECT_EQ(primitives.get_pixel(-1, 20), 0u);
    EXPECT_EQ(primitives.get_pixel(10, 600), 0u);
    EXPECT_EQ(primitives.get_pixel(11, 20), 0xEEEEEEu);
}

TEST_P(Pixels, OutlineRectCases)
{
    const struct {
        int x, y, w, h;
        std::set<std::pair<int, int>> expect;
    } cases[] = {
        {10, 20, 0, 0, {{10, 20}}},
        {10, 20, 4, 2, rect_pixels(10, 20, 14, 22, true, true, true, true)},
        // No left edge; top and bottom cut at column 0; right edge at column 7.
        {-3, 5, 10, 4, rect_pixels(0, 5, 7, 9, false, true, true, true)},
        {20, 30, -1, 5, {}},
        {20, 30, 5, -1, {}},
        // Bottom edge below the frame: sides run to row 599.
        {0, 590, 20, 20, rect_pixels(0, 590, 20, 599, true, true, true, false)},
        // Right edge past the frame: top and bottom end at column 799.
        {790, 0, 20, 3, rect_pixels(790, 0, 799, 3, true, false, true, true)},
        // Around the whole frame: no edge is inside.
        {-1, -1, 801, 601, {}},
        {800, 0, 3, 3, {}},
        {0, 600, 3, 3, {}},
        {-10, -10, 5, 5, {}},
        // Sums beyond the integer range must not wrap into the frame.
        {799, 599, INT32_MAX, INT32_MAX, {{799, 599}}},
        {INT32_MIN, INT32_MIN, 5, 5, {}},
    };
    for (const auto &c : cases) {
        std::fill(memory.begin(), memory.end(), marker);
        primitives.outline_rect(c.x, c.y, c.w, c.h, colour);
        EXPECT_EQ(written(), c.expect) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST_P(Pixels, RoutinesReadThePointerAndPitchAfresh)
{
    std::vector<uint8_t> other(size_t(frame_buffer.pitch + 8) * 600, marker);
    frame_buffer.pixels = other.data();
    frame_buffer.pitch += 8;
    primitives.put_pixel(3, 2, colour);
    primitives.outline_rect(0, 0, 1, 1, colour);
    frame_buffer.pixels = memory.data();
    frame_buffer.pitch -= 8;
    EXPECT_TRUE(written().empty());
    const uint8_t *p = other.data() + 2 * size_t(frame_buffer.pitch + 8) + 3 * size_t(GetParam());
    EXPECT_EQ(p[0], 0x56);
}

// Marks on a frame that ends at its last pixel's last byte, rows unpadded:
// every pixel marked k times (null times: once) is the single mark done k
// times, the bytes between pixels (a 4-byte pixel's fourth) are kept, and
// nothing is read or written past the frame's end.
TEST_P(Pixels, MarkPointsAsRepeatedSingleMarksUpToTheFramesLastByte)
{
    const int bpp = GetParam(), width = 5, height = 3;
    std::vector<uint8_t> tight(size_t(width * bpp * height));
    for (size_t i = 0; i < tight.size(); ++i)
        tight[i] = uint8_t(i * 37 + 11);
    const std::vector<uint8_t> before = tight;
    frame_buffer = FrameBuffer{tight.data(), width * bpp, width, height, bpp, 0, 0};
    std::vector<uint32_t> points, times;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            points.push_back(uint32_t(y) << 16 | uint32_t(x));
            times.push_back(uint32_t(x + y * width) % 26);
        }
    // Neighbours one after the other, and the last pixel, twice.
    points.push_back(uint32_t(height - 1) << 16 | uint32_t(width - 1));
    times.push_back(2);
    primitives.mark_points(points.data(), times.data(), int32_t(points.size()));
    primitives.mark_points(points.data() + 5, nullptr, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t((y * width + x) * bpp), i = size_t(x + y * width);
            uint32_t expect = uint32_t(before[at] | before[at + 1] << 8 | before[at + 2] << 16);
            const uint32_t marks = times[i] + (i == times.size() - 2 ? 2 : 0) + (i >= 5 && i < 8 ? 1 : 0);
            for (uint32_t k = 0; k < marks; ++k)
                expect = expect >> 1 | 0x800000;
            EXPECT_EQ(uint32_t(tight[at] | tight[at + 1] << 8 | tight[at + 2] << 16), expect) << x << "," << y;
            if (bpp == 4) {
                EXPECT_EQ(tight[at + 3], before[at + 3]) << x << "," << y;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, Pixels, ::testing::Values(3, 4), pixel_size_name);

TEST(PixelTable, OtherFormatsLeaveTheTableAlone)
{
    primitives = PrimitiveTable{};
    frame_buffer.bytes_per_pixel = 2;
    select_pixel_routines();
    EXPECT_EQ(primitives.put_pixel, nullptr);
    EXPECT_EQ(primitives.get_pixel, nullptr);
    EXPECT_EQ(primitives.outline_rect, nullptr);
}

} // namespace
