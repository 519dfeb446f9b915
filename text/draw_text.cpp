#include "text/text.h"

#include <cstdint>
#include <cstring>

int32_t text_width(const char *text)
{
    if (!text_state.glyph_table)
        return -1;
    // 64 bits: a name may run to the end of a huge map file.
    int64_t width = 0;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(text); *p != 0 && *p != 10; ++p)
        width += text_state.glyph_table[*p]->width + 1;
    return width - 1 > INT32_MAX ? INT32_MAX : int32_t(width - 1);
}

// The slow path, for glyphs that cross an edge: each pixel clipped, tinted,
// and handed to text_pixel.
static void draw_glyph_clipped(int64_t px, int64_t py, const Glyph *g, Colour colour)
{
    const FrameBuffer &fb = frame_buffer;
    const uint32_t cr = colour >> 16 & 0xFF, cg = colour >> 8 & 0xFF, cb = colour & 0xFF;
    const uint8_t *pixel = g->pixels;
    for (int32_t r = 0; r < g->height; ++r) {
        const int64_t y = py + r;
        for (int32_t c = 0; c < g->width; ++c, pixel += 3) {
            const int64_t x = px + c;
            if (x < fb.clip_left || x >= fb.width || y < fb.clip_top || y >= fb.height || glyph_pixel_transparent(pixel))
                continue;
            const Colour tint = (cr * pixel[2] >> 8) << 16 | (cg * pixel[1] >> 8) << 8 | (cb * pixel[0] >> 8);
            primitives.text_pixel(int32_t(x), int32_t(y), tint);
        }
    }
}

void draw_text(int32_t x, int32_t y, const char *text, Colour colour)
{
    draw_text_bytes(x, y, text, std::strlen(text), colour);
}

void draw_text_bytes(int32_t x, int32_t y, const char *text, size_t length, Colour colour)
{
    Glyph *const *glyphs = text_state.glyph_table;
    if (!glyphs)
        return;
    const FrameBuffer &fb = frame_buffer;
    const int64_t line_height = text_state.font_height;
    int64_t px = x, py = y; // 64 bits: line breaks may carry py far beyond the frame
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text), *const end = p + length;
    for (; p < end && *p != 0 && px < fb.width; ++p) {
        uint32_t code = *p;
        if (code == 2) {
            // An escape cut short by the end of the text ends the text.
            if (end - p < 3)
                return;
            code = uint32_t(p[1]) << 8 | p[2];
            p += 2;
        }
        if (code == 10) {
            px = x;
            py += line_height + 1;
            continue;
        }
        // Escapes reach 65535, the font only 511: beyond it a glyph of width 0.
        if (code >= font_glyph_count) {
            px += 1;
            continue;
        }
        const Glyph *g = glyphs[code];
        if (px >= fb.clip_left && py >= fb.clip_top && px + g->width - 1 < fb.width && py + line_height - 1 < fb.height)
            primitives.blit_glyph(int32_t(px), int32_t(py), g, colour);
        else
            draw_glyph_clipped(px, py, g, colour);
        px += g->width + 1;
    }
}
