// Text: bitmap fonts from the font file, the font registry, and the current
// font that text is measured and drawn with. Uses draw/ and mapdata/.
#pragma once

#include "draw/draw.h"
#include "mapdata/mapdata.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum { font_glyph_count = 512 };

// A loaded font: every slot holds a glyph of its own; height is the largest
// glyph height. Owns its glyphs and its name.
struct Font {
    Glyph *glyphs[font_glyph_count];
    uint8_t height;
    char *name;
};

// The registered fonts: a growable array of Font pointers whose storage the
// slot always shows (font i is registry_slot[i]). Zero until the first load.
// The registry owns its fonts.
struct FontRegistry {
    GrowArray fonts;
    Font **slot;
};

extern FontRegistry font_registry;

// The font that text is drawn with: all empty (null, null, 0) before the first
// load, and after the last registered font is removed.
struct TextState {
    Font *current_font;
    Glyph *const *glyph_table;
    uint8_t font_height;
};

extern TextState text_state;

// Reads a font from the file, or, when it cannot be opened, makes a font of
// 512 blank glyphs (one pixel of red 128) after removing every registered
// font of that name in any letter case; registers and selects it. The first
// call also fills the blend entries of the primitive table, so it needs the
// frame buffer's format set. A short file gives blank glyphs from where its
// records stop; more than 512 records are not read.
void load_font(const char *file_name, const char *font_name);

// The most bytes the 512 glyph records of a font file take: what load_font
// reads at most, and, with one byte more, all that font_check needs to see.
constexpr size_t font_file_most = size_t(font_glyph_count) * (2 + 255 * 255);

// load_font of a font file's bytes in memory, read as load_font reads the
// file (which may be freed after); a font file's bytes are always a font.
void load_font_bytes(const uint8_t *bytes, size_t size, const char *font_name);

// Why the bytes of a font file (the whole file, or at least its first
// font_file_most + 1 bytes) are damaged, in one line naming the glyph slot,
// its byte offset and the reason; empty for a sound font. Damaged: the file
// ends inside a record (after its width, or inside its pixels), or bytes
// follow the 512th record, which no load reads. A file that ends between
// records, an empty one too, is sound: its later slots are blank.
std::string font_check(const uint8_t *bytes, size_t size);

// Makes a registered font current; nothing if it is current already.
void select_font(Font *font);

// Frees a registered font and takes it out of the registry; if it was
// current, one of the remaining fonts, chosen at random, becomes current.
void remove_font(Font *font);

// Width in pixels of the text's first line (up to its first byte 0 or 10):
// each byte's glyph width plus one, less one; -1 for an empty line or when no
// font is selected. Escape bytes count as glyphs here.
int32_t text_width(const char *text);

// Draws the text with its first glyph's top-left corner at (x, y): glyph
// pixels tint the colour and are screened onto the frame; the pen moves by
// glyph width + 1. Byte 10 starts a new line font height + 1 lower at x; byte
// 2 and the next two bytes (high, low) name glyph 0 .. 511; a byte 0 ends the
// text, and so does a line that has run past the right edge. Glyphs inside the
// clip rectangle are blitted whole, others pixel by pixel. Nothing without a
// selected font. The text ends at its first byte 0, so an escape whose index
// bytes would reach past it ends the text there. A text costs about what it
// can show: it is not read beyond the first line below the frame, and lines
// above the frame and glyphs far left of it are passed at memory speed, so a
// host name of any length, from any pen, stays cheap.
void draw_text(int32_t x, int32_t y, const char *text, Colour colour);

// The same for the first `length` bytes of a text that may hold 0 bytes as
// escape index bytes (2, 0, 10 is a line break); a 0 where a code is due still
// ends it, and an escape needs its two bytes within `length`.
void draw_text_bytes(int32_t x, int32_t y, const char *text, size_t length, Colour colour);
