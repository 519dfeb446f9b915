// Colour arithmetic and the blending primitives: multiply and screen for
// each pixel format, and the text blend modes that pick between them.
#include "draw/draw.h"

#include "draw/internal.h"

#include <cstddef>

Colour colour_multiply(Colour a, Colour b)
{
    const uint32_t red = (a >> 16) * (b >> 16) >> 8;
    const uint32_t green = ((a >> 8) & 0xFF) * ((b >> 8) & 0xFF) >> 8;
    const uint32_t blue = (a & 0xFF) * (b & 0xFF) >> 8;
    return red << 16 | green << 8 | blue;
}

Colour colour_screen(Colour a, Colour b) { return colour_multiply(a ^ 0xFFFFFF, b ^ 0xFFFFFF) ^ 0xFFFFFF; }

static inline uint8_t screen_byte(uint32_t p, uint32_t c) { return uint8_t(255 - ((255 - p) * (255 - c) >> 8)); }

template <int BPP>
static void multiply_pixel_n(int32_t x, int32_t y, Colour colour)
{
    uint8_t *p = pixel_at<BPP>(x, y);
    p[0] = uint8_t(p[0] * (colour & 0xFF) >> 8);
    p[1] = uint8_t(p[1] * ((colour >> 8) & 0xFF) >> 8);
    p[2] = uint8_t(p[2] * ((colour >> 16) & 0xFF) >> 8);
}

template <int BPP>
static void screen_pixel_n(int32_t x, int32_t y, Colour colour)
{
    uint8_t *p = pixel_at<BPP>(x, y);
    p[0] = screen_byte(p[0], colour & 0xFF);
    p[1] = screen_byte(p[1], (colour >> 8) & 0xFF);
    p[2] = screen_byte(p[2], (colour >> 16) & 0xFF);
}

void multiply_pixel_3(int32_t x, int32_t y, Colour colour) { multiply_pixel_n<3>(x, y, colour); }
void multiply_pixel_4(int32_t x, int32_t y, Colour colour) { multiply_pixel_n<4>(x, y, colour); }
void screen_pixel_3(int32_t x, int32_t y, Colour colour) { screen_pixel_n<3>(x, y, colour); }
void screen_pixel_4(int32_t x, int32_t y, Colour colour) { screen_pixel_n<4>(x, y, colour); }

void text_pixel_screen(int32_t x, int32_t y, Colour colour)
{
    // A black tint would still brighten by one step: skip it.
    if (colour == 0 || !frame_inside(x, y))
        return;
    primitives.screen_pixel(x, y, colour);
}

// The fast path for glyphs that lie inside the frame: one address, then one
// pointer step per pixel. A row that starts past the last place where a whole
// row fits is moved up by height - 1 rows. Rows that still lie outside the
// frame after that (only for callers that break the inside contract) are
// skipped: columns that do not fit skip the glyph, rows beyond the end skip
// the row.
void blit_glyph_screen(int32_t x, int32_t y, const Glyph *glyph, Colour colour)
{
    const FrameBuffer &fb = frame_buffer;
    const int64_t bpp = fb.bytes_per_pixel, pitch = fb.pitch;
    const int32_t w = glyph->width, h = glyph->height;
    const uint32_t cb = colour & 0xFF, cg = (colour >> 8) & 0xFF, cr = (colour >> 16) & 0xFF;
    if (x < fb.clip_left)
        x += fb.width - fb.clip_left;
    if (y < fb.clip_top)
        y += fb.height - fb.clip_top;
    if (x < 0 || int64_t(x) + w > fb.width)
        return;
    const int64_t frame_end = int64_t(fb.height) * pitch; // bytes of the locked memory
    const int64_t guard = int64_t(fb.height - 1) * pitch + int64_t(fb.width - w) * bpp;
    const int64_t row_bytes = int64_t(w) * bpp;
    int64_t o = int64_t(y) * pitch + int64_t(x) * bpp;
    const uint8_t *q = glyph->pixels;
    for (int32_t row = 0; row < h; ++row, o += pitch, q += 3 * w) {
        if (o > guard)
            o -= int64_t(fb.height - 1) * pitch;
        if (o < 0 || o + row_bytes > frame_end)
            continue;
        uint8_t *p = fb.pixels + o;
        const uint8_t *g = q;
        for (int32_t i = 0; i < w; ++i, p += bpp, g += 3) {
            if (glyph_pixel_transparent(g))
                continue;
            p[0] = screen_byte(p[0], cb * g[0] >> 8);
            p[1] = screen_byte(p[1], cg * g[1] >> 8);
            p[2] = screen_byte(p[2], cr * g[2] >> 8);
        }
    }
}

void set_text_blend_mode(int32_t mode)
{
    if (mode == 3) {
        primitives.blit_glyph = blit_glyph_screen;
        primitives.text_pixel = text_pixel_screen;
    }
    primitives.text_blend_mode = mode;
}

void select_blend_routines()
{
    if (frame_buffer.bytes_per_pixel == 3) {
        primitives.multiply_pixel = multiply_pixel_3;
        primitives.screen_pixel = screen_pixel_3;
    } else if (frame_buffer.bytes_per_pixel == 4) {
        primitives.multiply_pixel = multiply_pixel_4;
        primitives.screen_pixel = screen_pixel_4;
    }
    set_text_blend_mode(primitives.text_blend_mode);
}
