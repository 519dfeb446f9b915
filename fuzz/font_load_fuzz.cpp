// Any bytes as font.dat: loading reads no more than the file, and text drawn
// with the font stays inside the frame.
#include "fuzz/support.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFrame frame;
    frame.open(size % 2 ? 4 : 3, 200, 150);
    load_font(fuzz_file(data, size).c_str(), "normal");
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
