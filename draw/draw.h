// Drawing primitives: the frame buffer every routine writes through, the table
// of per-format routines, and the pixel back ends. Uses only runtime/.
#pragma once

#include <cstdint>

// 0x00RRGGBB. Stored blue first: byte 0 blue, byte 1 green, byte 2 red. The top
// byte is never stored, and the fourth byte of a 4-byte pixel is never touched.
typedef uint32_t Colour;

// The process-wide drawing target, set by the display layer. `pixels` and
// `pitch` change after every present and when the surface is made again, so
// routines read them afresh on every call. The clip rectangle is columns
// clip_left .. width - 1 and rows clip_top .. height - 1.
struct FrameBuffer {
    uint8_t *pixels;
    int32_t pitch;           // bytes per row; may exceed width * bytes_per_pixel
    int32_t width;
    int32_t height;
    int32_t bytes_per_pixel; // 3 or 4
    int32_t clip_left;       // always 0
    int32_t clip_top;        // always 0
};

extern FrameBuffer frame_buffer;

// A glyph picture, one block of 2 + 3 * width * height bytes, read by the glyph
// blit as it stands: the pixels row by row from the top, each blue, green, red.
// The pixel of colour glyph_transparent is transparent. Text owns glyphs;
// drawing only reads them.
struct Glyph {
    uint8_t width;
    uint8_t height;
    uint8_t pixels[];
};

constexpr Colour glyph_transparent = 0x123456;
// Whether the three bytes (blue, green, red) of a glyph pixel are the key.
inline bool glyph_pixel_transparent(const uint8_t *pixel)
{
    return pixel[0] == uint8_t(glyph_transparent) && pixel[1] == uint8_t(glyph_transparent >> 8) &&
           pixel[2] == uint8_t(glyph_transparent >> 16);
}

// Routines chosen once for the pixel format; every entry is null until filled.
struct PrimitiveTable {
    // Writes one pixel if it lies inside the clip rectangle.
    void (*put_pixel)(int32_t x, int32_t y, Colour colour);
    // Reads one pixel; 0 outside the clip rectangle.
    Colour (*get_pixel)(int32_t x, int32_t y);
    // Outlines the rectangle with corners (x, y) and (x + w, y + h), both
    // included, each edge clipped on its own; nothing for w < 0 or h < 0.
    void (*outline_rect)(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
    // Marks point i times[i] times as put_pixel(x, y, get_pixel(x, y) >> 1 |
    // 0x800000) would: hosts' dots, so that hosts sharing a pixel glow. Points
    // are y << 16 | x, every one inside the clip rectangle; any order gives
    // the same frame. Null times: each point once (points in raster order
    // then go at the memory's pace, unfetched).
    void (*mark_points)(const uint32_t *points, const uint32_t *times, int32_t count);
    // Blend the colour into the pixel in place, per channel: multiply
    // (p * c >> 8) or screen (255 - ((255 - p) * (255 - c) >> 8)). No clip:
    // the caller keeps (x, y) inside.
    void (*multiply_pixel)(int32_t x, int32_t y, Colour colour);
    void (*screen_pixel)(int32_t x, int32_t y, Colour colour);
    // Draws a glyph with its top-left pixel at (x, y), each pixel tinted by the
    // colour and screened onto the frame, transparent pixels skipped. Only for
    // glyphs wholly inside the clip rectangle: nothing else is clipped, except
    // that memory outside the frame is never written.
    void (*blit_glyph)(int32_t x, int32_t y, const Glyph *glyph, Colour colour);
    // One already tinted text pixel: nothing for colour 0 or outside the clip
    // rectangle, else screen_pixel.
    void (*text_pixel)(int32_t x, int32_t y, Colour colour);
    int32_t text_blend_mode; // 3, the screen blend: the only mode with routines
    // Blends the colour over columns x .. x + w - 1 of rows y .. y + h - 1,
    // clipped, at one quarter: each channel becomes (3 p + c) >> 2. Nothing
    // for w <= 0 or h <= 0. Filled with the pixel routines.
    void (*blend_fill_rect)(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
};

extern PrimitiveTable primitives;

// Fills put_pixel, get_pixel, outline_rect, mark_points and blend_fill_rect for
// frame_buffer.bytes_per_pixel (3 or 4; any other value leaves them as they
// are). Called once by the display layer when the mode is set and the frame
// buffer exists, before any drawing.
void select_pixel_routines();

// Fills multiply_pixel and screen_pixel for the pixel format, then
// set_text_blend_mode(text_blend_mode). Called by the first font load; a
// second call changes nothing.
void select_blend_routines();

// Stores the mode; mode 3 also sets blit_glyph and text_pixel to the
// screen-blend routines. Other modes change no entry.
void set_text_blend_mode(int32_t mode);

// Per channel a * b >> 8 on 0x00RRGGBB values (255 * 255 gives 254).
Colour colour_multiply(Colour a, Colour b);
// Per channel 255 - ((255 - a) * (255 - b) >> 8): brightens, never darkens.
Colour colour_screen(Colour a, Colour b);

// A one-pixel line between two real end points, anywhere: cut to the clip
// rectangle, then stepped along its major axis (pixels by truncation; an
// x-major line starts at the floor of its first column). Lines with a squared
// length below 0.1 are one pixel. Writes the frame buffer directly, both formats.
// Steps outside the frame are skipped, not taken one by one: a line costs
// about the frame's extent in steps, however far its ends lie.
void draw_line(float x0, float y0, float x1, float y1, Colour colour);

// A bit a pixel of the frame buffer, row by row: column c of row r is bit
// c % 64 of bits[r * words_per_row + c / 64]. Owned by the caller, sized for
// the frame (words_per_row * 64 >= width, one row of words a row).
struct LineCoverage {
    uint64_t *bits;
    int32_t words_per_row;
};
// draw_line's pixels, the same ones by the same stepping, but each written
// only where its coverage bit is clear, which it then sets; runs of covered
// pixels along a row are passed over. Lines drawn so from the first to the
// last leave each pixel as draw_line from the last to the first does (the
// link pass with LinkPassState::front_to_back).
void draw_line_uncovered(float x0, float y0, float x1, float y1, Colour colour, LineCoverage coverage);

// Rows that draw_line(x0, y0, x1, y1, ...) may write into the clip rectangle
// of the moment lie in *top .. *bottom (none where *top > *bottom): a bound
// from the cut ends, every row where it cannot be sure. For callers that
// share lines out by bands of rows.
void line_row_span(float x0, float y0, float x1, float y1, int32_t *top, int32_t *bottom);
// draw_line's pixels in rows band_top .. band_end - 1 alone (cut to the clip
// rectangle's rows), the same ones by the same stepping, the steps before the
// band taken in one go: threads that each draw a band apart, every line in
// the same order, leave the frame draw_line leaves. Safe to call on several
// threads at once for bands apart while nothing else writes the frame.
void draw_line_band(float x0, float y0, float x1, float y1, Colour colour, int32_t band_top, int32_t band_end);

// What draw_line(x0, y0, x1, y1, colour) writes into the clip rectangle of
// the moment, as far as its ends alone tell: nothing; exactly the pixel
// (trunc x0, trunc y0); or what the line between these very ends writes
// (any of the three). For callers that tell calls writing alike apart
// without drawing them (the link pass).
enum LineExtent { line_extent_nothing, line_extent_pixel, line_extent_line };
LineExtent line_extent(float x0, float y0, float x1, float y1);

// Outline of the circle of radius r around (cx, cy), eight mirrored points per
// step through put_pixel, coordinates truncated toward zero; for r up to about
// 0.5 a cluster of three pixels. Needs put_pixel filled.
void draw_circle(float cx, float cy, float r, Colour colour);

// The variants behind the table, for tests and benchmarks; callers draw through
// `primitives`.
void put_pixel_3(int32_t x, int32_t y, Colour colour);
void put_pixel_4(int32_t x, int32_t y, Colour colour);
Colour get_pixel_3(int32_t x, int32_t y);
Colour get_pixel_4(int32_t x, int32_t y);
void outline_rect_3(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
void outline_rect_4(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
void mark_points_3(const uint32_t *points, const uint32_t *times, int32_t count);
void blend_fill_rect_3(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
void blend_fill_rect_4(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
void mark_points_4(const uint32_t *points, const uint32_t *times, int32_t count);
void multiply_pixel_3(int32_t x, int32_t y, Colour colour);
void multiply_pixel_4(int32_t x, int32_t y, Colour colour);
void screen_pixel_3(int32_t x, int32_t y, Colour colour);
void screen_pixel_4(int32_t x, int32_t y, Colour colour);
void blit_glyph_screen(int32_t x, int32_t y, const Glyph *glyph, Colour colour);
void text_pixel_screen(int32_t x, int32_t y, Colour colour);
// What `times` steps value = value + step leave, each sum rounded to float
// (nearest, ties to even), as draw_line's row accumulator steps: bit for bit,
// in time that grows with the binades crossed, not with `times`.
float repeated_add(float value, float step, uint64_t times);
