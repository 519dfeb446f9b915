// Any bytes as font.dat: loading reads no more than the file, the bytes in
// memory load as the file does, the check finds a file sound only where its
// records end where it does, and text drawn with the font stays inside the
// frame.
#include "fuzz/support.h"
#include "text/text.h"

// Where the records of a sound file end: at the end of the file.
static size_t records_end(const uint8_t *data, size_t size)
{
    size_t at = 0;
    for (int i = 0; i < font_glyph_count && at + 2 <= size; ++i)
        at += 2 + size_t(data[at]) * data[at + 1];
    return at;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFrame frame;
    frame.open(size % 2 ? 4 : 3, 200, 150);
    load_font(fuzz_file(data, size).c_str(), "normal");
    const Font *from_file = text_state.current_font;
    load_font_bytes(data, size, "bytes");
    const Font *from_bytes = text_state.current_font;
    for (int i = 0; i < font_glyph_count; ++i) {
        const Glyph *a = from_file->glyphs[i], *b = from_bytes->glyphs[i];
        if (a->width != b->width || a->height != b->height ||
            std::memcmp(a->pixels, b->pixels, 3 * size_t(a->width) * a->height) != 0)
            std::abort();
    }
    if (font_check(data, size).empty() != (records_end(data, size) == size))
        std::abort();
    // A few glyphs the input picks, across the bottom edge, and an escape
    // to the upper slots: the drawing itself is the text target's.
    char text[12] = {'A', 'g', '[', '.', 2, 1, 5, 0};
    for (size_t i = 0; i < 3 && i < size; ++i)
        text[8 + i] = char(data[i] | 1);
    text[11] = 0;
    draw_text(-3, 140, text, 0xFFFFFF);
    draw_text(190, 2, text + 8, 0x607080);
    (void)text_width(text);
    frame.check_padding();
    while (font_registry.slot && font_registry.fonts.count > 0)
        remove_font(font_registry.slot[0]);
    return 0;
}
