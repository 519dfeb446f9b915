#include "text/text.h"

#include "runtime/runtime.h"
#include "text/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

FontRegistry font_registry;
TextState text_state;

static Glyph *new_glyph(uint8_t width, uint8_t height)
{
    Glyph *g = static_cast<Glyph *>(heap_alloc(2 + 3 * size_t(width) * size_t(height)));
    g->width = width;
    g->height = height;
    return g;
}

static Glyph *blank_glyph()
{
    Glyph *g = new_glyph(1, 1);
    g->pixels[0] = 0;   // blue
    g->pixels[1] = 0;   // green
    g->pixels[2] = 128; // red
    return g;
}

static Font *new_font(const char *name)
{
    Font *font = static_cast<Font *>(heap_alloc(sizeof(Font)));
    const size_t length = std::strlen(name);
    font->name = static_cast<char *>(heap_alloc(length + 1));
    std::memcpy(font->name, name, length + 1);
    font->height = 0;
    return font;
}

// Codes 17..39 are the 23 grey levels; every other code is transparent.
static void store_code(uint8_t *pixel, int code)
{
    if (code >= 17 && code <= 39) {
        const uint8_t grey = uint8_t(11 * (code - 16));
        pixel[0] = pixel[1] = pixel[2] = grey;
    } else {
        pixel[0] = uint8_t(glyph_transparent);
        pixel[1] = uint8_t(glyph_transparent >> 8);
        pixel[2] = uint8_t(glyph_transparent >> 16);
    }
}

// The stream is this thread's alone: unlocked byte reads.
static void read_font(Font *font, FILE *file)
{
    for (int i = 0; i < font_glyph_count; ++i) {
        const int w = getc_unlocked(file), h = getc_unlocked(file);
        // A read error counts as the end of the file.
        if (std::feof(file) || std::ferror(file)) {
            font->glyphs[i] = blank_glyph();
            continue;
        }
        Glyph *g = new_glyph(uint8_t(w), uint8_t(h));
        const int pixels = g->width * g->height;
        for (int p = 0; p < pixels; ++p)
            store_code(g->pixels + 3 * p, getc_unlocked(file) & 0xFF);
        font->glyphs[i] = g;
    }
}

void load_font(const char *file_name, const char *font_name)
{
    Font *font;
    FILE *file = std::fopen(file_name, "rb");
    if (file) {
        font = new_font(font_name);
        read_font(font, file);
        std::fclose(file);
    } else {
        // The removal moves the last font into the hole, which is examined too.
        for (int32_t i = 0; font_registry.slot && i < font_registry.fonts.count;) {
            Font *registered = font_registry.slot[i];
            if (strcasecmp(registered->name, font_name) == 0)
                remove_font(registered);
            else
                ++i;
        }
        font = new_font(font_name);
        for (int i = 0; i < font_glyph_count; ++i)
            font->glyphs[i] = blank_glyph();
    }
    for (int i = 0; i < font_glyph_count; ++i)
        if (font->glyphs[i]->height > font->height)
            font->height = font->glyphs[i]->height;
    if (!primitives.multiply_pixel)
        select_blend_routines();
    if (!font_registry.slot) {
        font_registry.fonts = grow_array_create(int32_t(sizeof(Font *)));
        grow_array_attach(&font_registry.fonts, &font_registry.slot);
    }
    grow_array_add(&font_registry.fonts, &font);
    select_font(font);
}

void select_font(Font *font)
{
    if (font == text_state.current_font)
        return;
    text_state.current_font = font;
    text_state.glyph_table = font->glyphs;
    text_state.font_height = font->height;
}

void remove_font(Font *font)
{
    const bool was_current = font == text_state.current_font;
    if (font_registry.slot)
        grow_array_remove(&font_registry.fonts, grow_array_find(&font_registry.fonts, &font));
    for (int i = 0; i < font_glyph_count; ++i)
        std::free(font->glyphs[i]);
    std::free(font->name);
    std::free(font);
    if (was_current) {
        // Nothing may refer to the freed font, even when a new font is later
        // made in its memory.
        text_state = TextState{nullptr, nullptr, 0};
        const int32_t remaining = font_registry.slot ? font_registry.fonts.count : 0;
        if (remaining >= 1)
            select_font(font_registry.slot[random_index(remaining)]);
    }
}

// Both in 64-bit intermediates, each result stored as a double.
double random_real(double x) { return double(Wide(runtime_rand()) / 32767.0 * x); }

int32_t random_index(int32_t n) { return trunc_to_int(random_real(double(Wide(n) - 0.0001))); }
