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

// Routines chosen once for the pixel format; every entry is null until filled.
struct PrimitiveTable {
    // Writes one pixel if it lies inside the clip rectangle.
    void (*put_pixel)(int32_t x, int32_t y, Colour colour);
    // Reads one pixel; 0 outside the clip rectangle.
    Colour (*get_pixel)(int32_t x, int32_t y);
    // Outlines the rectangle with corners (x, y) and (x + w, y + h), both
    // included, each edge clipped on its own; nothing for w < 0 or h < 0.
    void (*outline_rect)(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
};

extern PrimitiveTable primitives;

// Fills put_pixel, get_pixel and outline_rect for frame_buffer.bytes_per_pixel
// (3 or 4; any other value leaves them as they are). Called once by the display
// layer when the mode is set and the frame buffer exists, before any drawing.
void select_pixel_routines();

// The variants behind the table, for tests and benchmarks; callers draw through
// `primitives`.
void put_pixel_3(int32_t x, int32_t y, Colour colour);
void put_pixel_4(int32_t x, int32_t y, Colour colour);
Colour get_pixel_3(int32_t x, int32_t y);
Colour get_pixel_4(int32_t x, int32_t y);
void outline_rect_3(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
void outline_rect_4(int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
