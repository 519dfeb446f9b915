// sheet: draws a font file, read exactly as the viewer reads it, to an RGB PNG.
//
// Layout, for W and H the largest glyph width and height in the file: 32 × 16
// cells of (max(W, 11) + 2) × (H + 8) pixels inside one-pixel grid lines; in
// each, the slot number in 3 × 5 digits at (1, 1) and the glyph's own box at
// (1, 7). Below the grid, sample text drawn as the viewer draws it (advance
// width + 1, lines H + 1 apart), wrapped to the grid's width less a 4-pixel
// margin each side, 4 pixels below the grid and 3 above the bottom edge.
#include "tools/font/font_tool.h"

#include "runtime/runtime.h"

#include <png.h>

#include <cerrno>
#include <cstring>

// What the viewer keeps of a record: a colour per pixel, or clear.
struct SheetGlyph {
    int width = 0, height = 0;
    std::vector<int32_t> pixels; // 0xRRGGBB, or -1 for clear
};

enum { columns = 32, rows = 16, label_width = 11, margin = 4 };

static const uint32_t background = 0x202020, grid_line = 0x505050, glyph_box = 0x343434, label_colour = 0x7090B8;

// What the viewer substitutes for a record the file does not hold.
static SheetGlyph blank_glyph()
{
    SheetGlyph g;
    g.width = g.height = 1;
    g.pixels.push_back(0x800000);
    return g;
}

static void read_font_file(FILE *file, std::vector<SheetGlyph> *glyphs)
{
    for (int i = 0; i < font_slot_count; ++i) {
        const int w = std::getc(file), h = std::getc(file);
        if (std::feof(file) || std::ferror(file)) {
            glyphs->push_back(blank_glyph());
            continue;
        }
        SheetGlyph g;
        g.width = w;
        g.height = h;
        for (int p = 0; p < w * h; ++p) {
            // Past the end getc gives EOF, whose low byte is a clear code.
            const int code = std::getc(file) & 0xFF;
            g.pixels.push_back(code >= 17 && code <= 39 ? int32_t(0x010101 * (11 * (code - 16))) : -1);
        }
        glyphs->push_back(g);
    }
}

struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;
};

static void fill(Canvas *canvas, int x, int y, int w, int h, uint32_t colour)
{
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) {
            uint8_t *p = &canvas->rgb[(size_t(row) * size_t(canvas->width) + size_t(col)) * 3];
            p[0] = uint8_t(colour >> 16);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour);
        }
}

// The viewer's text blend: the pixel tints white, then screens onto the frame.
static void screen(Canvas *canvas, int x, int y, uint32_t colour)
{
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height)
        return;
    uint8_t *p = &canvas->rgb[(size_t(y) * size_t(canvas->width) + size_t(x)) * 3];
    for (int k = 0; k < 3; ++k) {
        const uint32_t tint = 255 * (colour >> (16 - 8 * k) & 0xFF) >> 8;
        p[k] = uint8_t(255 - ((255 - p[k]) * (255 - tint) >> 8));
    }
}

static void draw_glyph(Canvas *canvas, int x, int y, const SheetGlyph &g)
{
    for (int row = 0; row < g.height; ++row)
        for (int col = 0; col < g.width; ++col) {
            const int32_t pixel = g.pixels[size_t(row) * size_t(g.width) + size_t(col)];
            if (pixel >= 0)
                screen(canvas, x + col, y + row, uint32_t(pixel));
        }
}

// 3 × 5 digits, one row of three bits per digit row, top row first.
static const uint16_t digit_shapes[10] = {
    0x7B6F, 0x2C97, 0x73E7, 0x72CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF,
};

static void draw_number(Canvas *canvas, int x, int y, int number, uint32_t colour)
{
    const std::string digits = std::to_string(number);
    for (char d : digits) {
        const uint16_t shape = digit_shapes[d - '0'];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (shape >> (14 - 3 * row - col) & 1)
                    fill(canvas, x + col, y + row, 1, 1, colour);
        x += 4;
    }
}

// Slot numbers: code point = slot, so every character here is its own slot.
static const char16_t sample_text[] =
    u"[*] [12] [12.34.56] [10.0.0.1] Use mouse and buttons to navigate, L to toggle links display\n"
    u"The quick brown fox jumps over the lazy dog. 0123456789 ()[]{}<>/\\|@#$%&*+-=_~^`'\"!?;:,.\n"
    u"Grüße, café, Ångström, £5, ½ × 3 ± 0,5 °C, ¿qué? «¡olé!» Łódź, Čeština, Ğ, ő, ŉ, ſ, ƒ, ǅ, ǽ";

static int advance(const std::vector<SheetGlyph> &glyphs, char16_t slot) { return glyphs[slot].width + 1; }

// Greedy wrapping at spaces; a word wider than a line is broken where it must.
static std::vector<std::u16string> wrap_sample(const std::vector<SheetGlyph> &glyphs, int width)
{
    std::vector<std::u16string> lines;
    std::u16string line;
    int line_width = 0;
    for (const char16_t *p = sample_text;; ++p) {
        if (*p == 0 || *p == u'\n') {
            lines.push_back(line);
            line.clear();
            line_width = 0;
            if (*p == 0)
                return lines;
            continue;
        }
        const int step = advance(glyphs, *p);
        if (line_width + step > width && !line.empty()) {
            std::u16string carried;
            const size_t space = line.rfind(u' ');
            if (space != std::u16string::npos) {
                carried = line.substr(space + 1);
                line.erase(space);
            }
            lines.push_back(line);
            line = carried;
            line_width = 0;
            for (char16_t c : line)
                line_width += advance(glyphs, c);
            if (*p == u' ' && line.empty())
                continue;
        }
        line += *p;
        line_width += step;
    }
}

static Canvas draw_sheet(const std::vector<SheetGlyph> &glyphs)
{
    int max_width = 0, max_height = 0;
    for (const SheetGlyph &g : glyphs) {
        max_width = max_int(max_width, g.width);
        max_height = max_int(max_height, g.height);
    }
    const int cell_width = max_int(max_width, label_width) + 2, cell_height = max_height + 8;
    const int grid_width = columns * (cell_width + 1) + 1, grid_height = rows * (cell_height + 1) + 1;
    const std::vector<std::u16string> lines = wrap_sample(glyphs, grid_width - 2 * margin);
    const int line_step = max_height + 1;

    Canvas canvas;
    canvas.width = grid_width;
    canvas.height = grid_height + margin + int(lines.size()) * line_step + margin - 1;
    canvas.rgb.assign(size_t(canvas.width) * size_t(canvas.height) * 3, 0);
    fill(&canvas, 0, 0, canvas.width, canvas.height, background);
    for (int c = 0; c <= columns; ++c)
        fill(&canvas, c * (cell_width + 1), 0, 1, grid_height, grid_line);
    for (int r = 0; r <= rows; ++r)
        fill(&canvas, 0, r * (cell_height + 1), grid_width, 1, grid_line);

    for (int slot = 0; slot < font_slot_count; ++slot) {
        const int x = slot % columns * (cell_width + 1) + 1, y = slot / columns * (cell_height + 1) + 1;
        const SheetGlyph &g = glyphs[size_t(slot)];
        draw_number(&canvas, x + 1, y + 1, slot, label_colour);
        fill(&canvas, x + 1, y + 7, g.width, g.height, glyph_box);
        draw_glyph(&canvas, x + 1, y + 7, g);
    }

    int y = grid_height + margin;
    for (const std::u16string &line : lines) {
        int x = margin;
        for (char16_t slot : line) {
            draw_glyph(&canvas, x, y, glyphs[slot]);
            x += advance(glyphs, slot);
        }
        y += line_step;
    }
    return canvas;
}

static bool encode_png(const Canvas &canvas, std::vector<uint8_t> *bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(canvas.width);
    image.height = png_uint_32(canvas.height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, canvas.rgb.data(), 0, nullptr)) {
        tool_report("cannot encode the PNG: %s", image.message);
        return false;
    }
    bytes->resize(size);
    if (!png_image_write_to_memory(&image, bytes->data(), &size, 0, canvas.rgb.data(), 0, nullptr)) {
        tool_report("cannot encode the PNG: %s", image.message);
        return false;
    }
    bytes->resize(size);
    return true;
}

int sheet_command(const CommandLine &line)
{
    if (line.operands.size() > 1)
        return tool_fail(tool_exit_usage, "sheet: give at most one font file (see --help)");
    const std::string input = line.operands.empty() ? "font.dat" : line.operands[0];
    const std::string output = line.output.empty() ? "font-sheet.png" : line.output;
    // A PNG under another image's name would be opened as that kind, and fail.
    if (!tool_png_name(output))
        return tool_fail(tool_exit_usage, "sheet: the sheet is a PNG: name it OUT.png or with no extension, not %s",
                         output.c_str());

    FILE *file = std::fopen(input.c_str(), "rb");
    if (!file)
        return tool_fail(tool_exit_failed, "cannot open %s: %s", input.c_str(), std::strerror(errno));
    std::vector<SheetGlyph> glyphs;
    read_font_file(file, &glyphs);
    // A folder opens but cannot be read: no sheet of blanks for it.
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed)
        return tool_fail(tool_exit_failed, "cannot read %s: %s", input.c_str(), std::strerror(error));

    std::vector<uint8_t> bytes;
    if (!encode_png(draw_sheet(glyphs), &bytes) || !replace_file(output, bytes))
        return tool_exit_failed;
    return tool_exit_ok;
}
