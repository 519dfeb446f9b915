// Font files and the font registry: glyphs read from a font file's bytes
// (blank where missing, so a missing file still gives a font), the check
// that names a file's damage, selecting and removing fonts by name.
#include "text/text.h"

#include "runtime/runtime.h"
#include "text/internal.h"

#include <algorithm>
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

// Glyph records from the bytes of a font file; the slots past the last
// record are blank, and a record cut short is transparent where its codes
// are missing.
static void read_font(Font *font, const uint8_t *bytes, size_t size)
{
    size_t at = 0;
    for (int i = 0; i < font_glyph_count; ++i) {
        if (size - at < 2) {
            at = size;
            font->glyphs[i] = blank_glyph();
            continue;
        }
        Glyph *g = new_glyph(bytes[at], bytes[at + 1]);
        at += 2;
        const size_t pixels = size_t(g->width) * g->height;
        const size_t given = std::min(pixels, size - at);
        for (size_t p = 0; p < pixels; ++p)
            store_code(g->pixels + 3 * p, p < given ? bytes[at + p] : 0xFF);
        at += given;
        font->glyphs[i] = g;
    }
}

// Registers and selects the font, its height that of its tallest glyph.
static void register_font(Font *font)
{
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

void load_font(const char *file_name, const char *font_name)
{
    FILE *file = std::fopen(file_name, "rb");
    if (!file) {
        // The removal moves the last font into the hole, which is examined too.
        for (int32_t i = 0; font_registry.slot && i < font_registry.fonts.count;) {
            Font *registered = font_registry.slot[i];
            if (strcasecmp(registered->name, font_name) == 0)
                remove_font(registered);
            else
                ++i;
        }
        Font *font = new_font(font_name);
        for (int i = 0; i < font_glyph_count; ++i)
            font->glyphs[i] = blank_glyph();
        register_font(font);
        return;
    }
    // Never more than the 512 records can take; a read error counts as the
    // end of the file.
    size_t room = 65536, size = 0;
    uint8_t *bytes = static_cast<uint8_t *>(heap_alloc(room));
    for (;;) {
        size += std::fread(bytes + size, 1, room - size, file);
        if (size < room || room >= font_file_most)
            break;
        uint8_t *larger = static_cast<uint8_t *>(heap_alloc(std::min(2 * room, font_file_most)));
        std::memcpy(larger, bytes, size);
        std::free(bytes);
        bytes = larger;
        room = std::min(2 * room, font_file_most);
    }
    std::fclose(file);
    load_font_bytes(bytes, size, font_name);
    std::free(bytes);
}

void load_font_bytes(const uint8_t *bytes, size_t size, const char *font_name)
{
    Font *font = new_font(font_name);
    read_font(font, bytes, size);
    register_font(font);
}

std::string font_check(const uint8_t *bytes, size_t size)
{
    char reason[200];
    size_t at = 0;
    for (int i = 0; i < font_glyph_count && at < size; ++i) {
        if (size - at == 1) {
            std::snprintf(reason, sizeof reason, "glyph %d at offset %zu: the file ends after its width", i, at);
            return reason;
        }
        const size_t pixels = size_t(bytes[at]) * bytes[at + 1];
        if (size - at - 2 < pixels) {
            std::snprintf(reason, sizeof reason,
                          "glyph %d at offset %zu: the file ends inside its pixels (%d x %d takes %zu bytes; the file "
                          "holds %zu)",
                          i, at, bytes[at], bytes[at + 1], pixels, size - at - 2);
            return reason;
        }
        at += 2 + pixels;
    }
    if (at < size) {
        std::snprintf(reason, sizeof reason, "offset %zu: bytes after the %dth glyph, which the viewer never reads", at,
                      font_glyph_count);
        return reason;
    }
    return "";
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
