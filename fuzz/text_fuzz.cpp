// Any bytes as a text, at any position, with the shipped font and with the
// blank one: drawing stays inside the frame, measuring never fails.
#include "fuzz/support.h"
#include "text/text.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFrame frame;
    static Font *shipped = nullptr, *blank = nullptr;
    FuzzInput in{data, size};
    const uint8_t choice = in.take<uint8_t>();
    frame.open(choice & 1 ? 4 : 3, 200, 150);
    if (!shipped) {
        load_font(ZINTROVA_DATA_DIR "/font.dat", "normal");
        shipped = text_state.current_font;
        load_font("/nonexistent/font.dat", "blank");
        blank = text_state.current_font;
    }
    select_font(choice & 2 ? blank : shipped);
    const int32_t x = in.take<int32_t>(), y = in.take<int32_t>();
    const uint32_t colour = in.take<uint32_t>() & 0xFFFFFF;
    const std::string text(reinterpret_cast<const char *>(in.data), in.size);
    draw_text(x, y, text.c_str(), colour);
    draw_text(x % 250, y % 200, text.c_str(), colour);
    (void)text_width(text.c_str());
    frame.check_padding();
    return 0;
}
