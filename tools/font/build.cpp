// build: renders the 512 slots of an outline font with FreeType's anti-aliasing
// into a font file.
#include "tools/font/font_tool.h"

#include "runtime/runtime.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <cerrno>
#include <climits>
#include <cstring>

enum { default_size = 10, smallest_size = 4, largest_size = 96 };

// Coverage below this is a fringe too faint to help at text size; dropping it
// keeps the strokes crisp instead of haloed.
static const int fringe_grey = 40;

// The nearest of the 23 grey levels, or 0 (clear) for a fringe.
static uint8_t code_of_grey(int grey)
{
    if (grey < fringe_grey)
        return 0;
    return uint8_t(16 + max_int(1, min_int(23, (grey + 5) / 11)));
}

// Control characters have no glyph worth drawing; 10 (the line break) and 2 (the
// escape) are never drawn at all.
static bool is_control_slot(int slot) { return slot < 32 || (slot >= 127 && slot < 160); }

// One slot as rendered, trimmed to its opaque pixels. Ink is absent for control
// slots and code points the font lacks.
struct Ink {
    bool present = false;
    int advance = 0;       // whole pixels
    int left = 0, top = 0; // first opaque column from the pen; top edge above the baseline
    int width = 0, rows = 0;
    std::vector<uint8_t> codes; // width × rows
};

static std::string slot_name(int slot)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(slot));
    return name;
}

static std::string freetype_message(FT_Error error)
{
    const char *text = FT_Error_String(error);
    return text ? text : "FreeType error " + std::to_string(error);
}

// Renders one code point; false with a message when FreeType fails.
static bool render_slot(FT_Face face, int slot, Ink *ink, std::string *error)
{
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(slot));
    if (index == 0)
        return true;
    // Embedded bitmaps would be two-level; outlines give the grey coverage.
    FT_Error e = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
    if (!e)
        e = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    if (e) {
        *error = "cannot render " + slot_name(slot) + ": " + freetype_message(e);
        return false;
    }
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap &bitmap = g->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows * bitmap.width != 0) {
        *error = "FreeType gave a bitmap that is not grey coverage";
        return false;
    }
    ink->present = true;
    ink->advance = max_int(0, int32_t((g->advance.x + 32) >> 6));

    const int width = int(bitmap.width), rows = int(bitmap.rows);
    std::vector<uint8_t> codes(size_t(width) * size_t(rows));
    int first_col = INT_MAX, last_col = -1, first_row = INT_MAX, last_row = -1;
    for (int r = 0; r < rows; ++r) {
        // A negative pitch lists the rows from the bottom.
        const ptrdiff_t start =
            bitmap.pitch >= 0 ? ptrdiff_t(r) * bitmap.pitch : ptrdiff_t(rows - 1 - r) * -bitmap.pitch;
        for (int c = 0; c < width; ++c) {
            const uint8_t code = code_of_grey(bitmap.buffer[start + c]);
            codes[size_t(r) * size_t(width) + size_t(c)] = code;
            if (code) {
                first_col = min_int(first_col, c);
                last_col = max_int(last_col, c);
                first_row = min_int(first_row, r);
                last_row = max_int(last_row, r);
            }
        }
    }
    if (last_col < 0)
        return true;
    ink->left = g->bitmap_left + first_col;
    ink->top = g->bitmap_top - first_row;
    ink->width = last_col - first_col + 1;
    ink->rows = last_row - first_row + 1;
    ink->codes.resize(size_t(ink->width) * size_t(ink->rows));
    for (int r = 0; r < ink->rows; ++r)
        std::memcpy(&ink->codes[size_t(r) * size_t(ink->width)],
                    &codes[size_t(first_row + r) * size_t(width) + size_t(first_col)], size_t(ink->width));
    return true;
}

// The line box holds all the ink of slots 0..255, the ones texts reach without
// an escape, so none of their accents is cut off. Slots 256..511 lose what
// sticks out (at ten pixels, a row of a few stacked accents and commas below),
// which keeps the line two rows lower. Each glyph is its advance less the gap
// the viewer adds, widened where ink would otherwise spill out of it.
static bool encode_font(const std::vector<Ink> &inks, std::vector<uint8_t> *out, int *font_height, int *cut,
                        std::string *error)
{
    int line_top = INT_MIN, line_bottom = INT_MAX;
    for (int slot = 0; slot < font_slot_count; ++slot) {
        const Ink &ink = inks[size_t(slot)];
        if (ink.width > 0 && slot < 256) {
            line_top = max_int(line_top, ink.top);
            line_bottom = min_int(line_bottom, ink.top - ink.rows);
        }
    }
    if (line_top == INT_MIN)
        line_top = line_bottom = 0;
    const int height = line_top - line_bottom;
    if (height > 255) {
        *error = "glyphs are " + std::to_string(height) + " pixels high; at most 255 fit: choose a smaller size";
        return false;
    }
    *font_height = height;

    for (int slot = 0; slot < font_slot_count; ++slot) {
        const Ink &ink = inks[size_t(slot)];
        int cell_left = 0, cell_right = 0;
        if (ink.present) {
            cell_right = max_int(0, ink.advance - 1);
            if (ink.width > 0) {
                cell_left = min_int(0, ink.left);
                cell_right = max_int(cell_right, ink.left + ink.width);
            }
        }
        const int width = cell_right - cell_left;
        if (width > 255) {
            *error = slot_name(slot) + " is " + std::to_string(width) +
                     " pixels wide; at most 255 fit: choose a smaller size";
            return false;
        }
        out->push_back(uint8_t(width));
        out->push_back(uint8_t(height));
        const size_t start = out->size();
        out->resize(start + size_t(width) * size_t(height), 0);
        const int first_row = line_top - ink.top;
        if (ink.rows > 0 && (first_row < 0 || first_row + ink.rows > height))
            ++*cut;
        for (int r = max_int(0, -first_row); r < min_int(ink.rows, height - first_row); ++r)
            for (int c = 0; c < ink.width; ++c)
                (*out)[start + size_t(first_row + r) * size_t(width) + size_t(ink.left - cell_left + c)] =
                    ink.codes[size_t(r) * size_t(ink.width) + size_t(c)];
    }
    return true;
}

static bool parse_size(const std::string &text, int *size)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *size = std::stoi(text);
    return *size >= smallest_size && *size <= largest_size;
}

// What rendering noticed, told once the file is written.
struct RenderNotes {
    int missing; // code points without a glyph
    int cut;     // glyphs of slots 256..511 taller than the line
};

// The whole of the font file; false, having said why, when it cannot be
// opened or read.
static bool read_font_source(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        tool_report("cannot open font file %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed)
        tool_report("cannot read font file %s: %s", path.c_str(), std::strerror(error));
    return !failed;
}

// Renders every slot of the face at `size` pixels per em into font-file bytes.
static bool render_font(const std::string &font_path, int size, std::vector<uint8_t> *bytes, int *font_height,
                        RenderNotes *notes)
{
    // Read once, whole, and handed to FreeType from memory: a pipe or FIFO
    // cannot be opened a second time, and a missing file is named as such,
    // not as a bad font.
    std::vector<uint8_t> file_bytes;
    if (!read_font_source(font_path, &file_bytes))
        return false;

    FT_Library library;
    if (FT_Error e = FT_Init_FreeType(&library)) {
        tool_report("cannot start FreeType: %s", freetype_message(e).c_str());
        return false;
    }
    // The older TrueType interpreter also hints across, snapping stems and dots
    // to whole pixels: at ten pixels that is the difference between a grey
    // smudge and a crisp full stop. Naming it also keeps the output
    // independent of the library's default.
    FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
    if (FT_Property_Set(library, "truetype", "interpreter-version", &interpreter) != 0)
        tool_report("note: this FreeType cannot select the full TrueType hinting; output may differ");
    FT_Face face = nullptr;
    std::string error;
    std::vector<Ink> inks(font_slot_count);
    int missing = 0;
    if (file_bytes.size() > size_t(LONG_MAX) ||
        FT_New_Memory_Face(library, file_bytes.data(), FT_Long(file_bytes.size()), 0, &face) != 0) {
        error = font_path + " is not a font FreeType can read";
        face = nullptr; // not promised on failure
    } else if (!FT_IS_SCALABLE(face)) {
        error = font_path + " is a bitmap font; an outline font is needed";
    } else if (FT_Error e = FT_Set_Pixel_Sizes(face, 0, FT_UInt(size))) {
        error = "cannot set " + font_path + " to " + std::to_string(size) + " pixels: " + freetype_message(e);
    } else {
        for (int slot = 0; slot < font_slot_count && error.empty(); ++slot)
            if (!is_control_slot(slot) && render_slot(face, slot, &inks[size_t(slot)], &error))
                missing += !inks[size_t(slot)].present;
    }
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);

    int cut = 0;
    if (error.empty() && !encode_font(inks, bytes, font_height, &cut, &error))
        bytes->clear();
    if (!error.empty()) {
        tool_report("%s", error.c_str());
        return false;
    }
    *notes = RenderNotes{missing, cut};
    return true;
}

int build_command(const CommandLine &line)
{
    if (line.operands.size() != 1)
        return tool_fail(tool_exit_usage, "%s",
                         line.operands.empty() ? "build: no font file given (see --help)"
                                               : "build: give exactly one font file (see --help)");
    int size = default_size;
    if (line.size_given && !parse_size(line.size, &size))
        return tool_fail(tool_exit_usage, "--size must be a whole number of pixels from %d to %d, not '%s'",
                         int(smallest_size), int(largest_size), line.size.c_str());
    const std::string output = line.output.empty() ? "font.dat" : line.output;

    std::vector<uint8_t> bytes;
    int font_height = 0;
    RenderNotes notes{};
    if (!render_font(line.operands[0], size, &bytes, &font_height, &notes) || !replace_file(output, bytes))
        return tool_exit_failed;
    if (notes.missing)
        tool_report("note: %s no glyph in %s; %s empty",
                    tool_count(notes.missing, "code point has", "code points have").c_str(), line.operands[0].c_str(),
                    notes.missing == 1 ? "its slot is" : "their slots are");
    if (notes.cut)
        tool_report("note: %s of slots 256..511 %s taller than the line and %s cut",
                    tool_count(notes.cut, "glyph", "glyphs").c_str(), notes.cut == 1 ? "is" : "are",
                    notes.cut == 1 ? "is" : "are");
    // On standard error with the notes, as zintrova-map's closing lines are:
    // standard output may be the font itself (-o /dev/stdout).
    tool_report("%s: %d slots, font height %d, %zu bytes", output.c_str(), int(font_slot_count), font_height,
                bytes.size());
    return tool_exit_ok;
}
