// Measuring and drawing text in the current font: the pen walk over codes,
// escapes and line breaks, with glyphs blitted whole or clipped pixel by
// pixel, and the scans that pass what cannot be seen eight bytes at a time,
// so that a text far off the frame or of any length costs little.
#include "text/text.h"

#include <algorithm>
#include <bit>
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
// and handed to text_pixel. The loops run over the glyph's part inside the
// clip rectangle only, in the same order, so a glyph far outside costs nothing.
static void draw_glyph_clipped(int64_t px, int64_t py, const Glyph *g, Colour colour)
{
    const FrameBuffer &fb = frame_buffer;
    const int64_t c0 = std::max<int64_t>(0, fb.clip_left - px), c1 = std::min<int64_t>(g->width, fb.width - px);
    const int64_t r0 = std::max<int64_t>(0, fb.clip_top - py), r1 = std::min<int64_t>(g->height, fb.height - py);
    const uint32_t cr = colour >> 16 & 0xFF, cg = colour >> 8 & 0xFF, cb = colour & 0xFF;
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t *pixel = g->pixels + 3 * (r * g->width + c0);
        for (int64_t c = c0; c < c1; ++c, pixel += 3) {
            if (glyph_pixel_transparent(pixel))
                continue;
            const Colour tint = (cr * pixel[2] >> 8) << 16 | (cg * pixel[1] >> 8) << 8 | (cb * pixel[0] >> 8);
            primitives.text_pixel(int32_t(px + c), int32_t(py + r), tint);
        }
    }
}

namespace {

// A text is read up to `end` when it has a length, else up to its first 0
// byte, which nothing here reads past; for such a text, scans remember how far
// they have found no 0 (`known`) and, once they meet it, where it is (`end`,
// one past the 0, so that scans see the 0 itself).
struct TextBytes {
    bool terminated;
    const uint8_t *end;
    const uint8_t *known;
};

// A 0 byte where a code is due ends a text with a length too.
bool text_ended(const TextBytes &t, const uint8_t *p) { return (!t.terminated && p >= t.end) || *p == 0; }

// An escape at p whose two index bytes the text does not hold.
bool escape_cut_short(const TextBytes &t, const uint8_t *p)
{
    return t.terminated ? p[1] == 0 || p[2] == 0 : t.end - p < 3;
}

// Scans read at most this many bytes at once, and seek a terminated text's 0
// at least this far ahead, so that the search for it stays one pass.
const size_t scan_window = 1 << 16, zero_search_step = 1 << 12;

// How many bytes from p one scan may read: at most `within` and a window, and
// never past the text. memchr stops at the first 0 it meets, so it does not
// read past a terminated text either.
size_t readable(TextBytes *t, const uint8_t *p, uint64_t within)
{
    const size_t n = within < scan_window ? size_t(within) : scan_window;
    if (t->terminated && !t->end && p + n > t->known) {
        const uint8_t *const from = std::max(t->known, p);
        const size_t search = std::max(size_t(p + n - from), zero_search_step);
        if (const void *zero = std::memchr(from, 0, search))
            t->end = static_cast<const uint8_t *>(zero) + 1;
        else
            t->known = from + search;
    }
    return t->end ? std::min(n, size_t(t->end - p)) : n;
}

const uint64_t ones = 0x0101010101010101;

// The top bit of each byte of the word that is 0, and only of those.
uint64_t zero_bytes(uint64_t v)
{
    const uint64_t low7 = 0x7F * ones;
    return ~(((v & low7) + low7) | v | low7);
}

bool has_zero_byte(uint64_t v) { return zero_bytes(v) != 0; }

uint64_t word_at(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether the word holds a 0, a 2 (the bytes b with b & ~2 == 0) or a 10.
bool has_special(uint64_t v) { return has_zero_byte(v & ~(2 * ones)) || has_zero_byte(v ^ 10 * ones); }

// The first byte from p, among the next `within` bytes, that stops the scan,
// else p + within or the end of a text with a length. Words of eight bytes
// in which `word_passes` sees no such byte are passed whole.
template <typename WordPasses, typename Stops>
const uint8_t *scan(TextBytes *t, const uint8_t *p, uint64_t within, WordPasses word_passes, Stops stops)
{
    while (within > 0) {
        const size_t n = readable(t, p, within);
        if (n == 0)
            return p;
        const uint8_t *q = p, *const stop = p + n;
        while (stop - q >= 8 && word_passes(word_at(q)))
            q += 8;
        for (; q < stop; ++q)
            if (stops(*q))
                return q;
        p = stop;
        within -= n;
    }
    return p;
}

// The first byte 0, 2 or 10 from p among the next `within` bytes.
const uint8_t *find_special(TextBytes *t, const uint8_t *p, uint64_t within)
{
    return scan(
        t, p, within,
        [](uint64_t v) { return !has_special(v); },
        [](uint8_t b) { return b == 0 || b == 2 || b == 10; });
}

// The first byte from p that is not 10, among the next `within` bytes.
const uint8_t *skip_line_breaks(TextBytes *t, const uint8_t *p, uint64_t within)
{
    return scan(t, p, within, [](uint64_t v) { return v == 10 * ones; }, [](uint8_t b) { return b != 10; });
}

// Where the line running from the code at p ends, if within `reach` bytes:
// its line break (a byte 10 or an escaped 10), the end of the text, or an
// escape cut short by it. Null when the line runs on further.
const uint8_t *line_end_within(TextBytes *t, const uint8_t *p, uint64_t reach)
{
    for (const uint8_t *q = p;;) {
        if (uint64_t(q - p) > reach)
            return nullptr;
        q = find_special(t, q, reach - uint64_t(q - p) + 1);
        if (uint64_t(q - p) > reach)
            return nullptr;
        if (text_ended(*t, q) || *q != 2)
            return q;
        if (escape_cut_short(*t, q) || (q[1] << 8 | q[2]) == 10)
            return q;
        q += 3;
    }
}

// Lines from the line start p that each hold at most `reach` bytes, none of
// them 0 or 2, at most `most` of them: passed eight bytes at a time, their
// breaks counted. Gives the start of the first line not passed and the count
// in *passed. A line within one word is short, so `reach` must be 8 or more.
const uint8_t *pass_short_lines(TextBytes *t, const uint8_t *p, uint64_t reach, uint64_t most, uint64_t *passed)
{
    uint64_t count = 0;
    const uint8_t *line = p, *q = p;
    for (;;) {
        const uint8_t *const stop = q + (readable(t, q, scan_window) & ~size_t(7));
        if (stop == q)
            break;
        for (; q < stop; q += 8) {
            // A 0 or 2, too many lines, or a line too long ends the pass
            // before the word.
            const uint64_t v = word_at(q);
            if (v == 10 * ones)
                break;
            const uint64_t breaks = zero_bytes(v ^ 10 * ones);
            const uint64_t in_word = (breaks >> 7) * ones >> 56; // the sum of the bytes' 0s and 1s
            const bool first_too_long = uint64_t(q + std::countr_zero(breaks) / 8 - line) > reach;
            if (has_zero_byte(v & ~(2 * ones)) | (count + in_word > most) | first_too_long)
                break;
            count += in_word;
            line = breaks ? q + (63 - std::countl_zero(breaks)) / 8 + 1 : line;
        }
        if (q < stop && word_at(q) == 10 * ones && count < most) {
            // A run of empty lines, counted by the plainer scan.
            const uint8_t *const run_end = skip_line_breaks(t, q, most - count);
            count += uint64_t(run_end - q);
            line = q = run_end;
            continue;
        }
        if (q < stop)
            break;
    }
    *passed = count;
    return line;
}

// Pen advances for glyphs that cannot be seen, taken from the font once a
// call needs them.
struct Advances {
    int64_t widest;     // the largest advance of any code, escaped ones included
    uint16_t plain[256]; // width + 1 of each byte's glyph
};

void advances_fill(Advances *a, Glyph *const *glyphs)
{
    a->widest = 1; // what an escaped index past the font advances
    for (int32_t i = 0; i < font_glyph_count; ++i) {
        const uint16_t advance = uint16_t(glyphs[i]->width + 1);
        if (i < 256)
            a->plain[i] = advance;
        a->widest = std::max<int64_t>(a->widest, advance);
    }
}

} // namespace

// The pen runs in 64 bits: from any 32-bit start, a step of at most 256 per
// byte cannot overflow for any text that fits in memory.
static void draw_text_walk(int32_t x, int32_t y, const uint8_t *p, TextBytes t, Colour colour)
{
    Glyph *const *glyphs = text_state.glyph_table;
    if (!glyphs)
        return;
    const FrameBuffer &fb = frame_buffer;
    const int64_t line_height = text_state.font_height, line_step = line_height + 1;
    const int64_t right = fb.width, bottom = fb.height;
    int64_t px = x, py = y;
    Advances advances;
    bool advances_ready = false;
    // Until the pen reaches the line's limit nothing it passes can be seen
    // and the text cannot stop: the right edge on a line above the clip
    // rectangle, else its left edge.
    int64_t limit = 0;
    bool pass_untried = true; // no pass over whole lines tried from this line yet
    bool jump_untried = true; // no jump to this line's end tried yet
    const auto new_line = [&] {
        px = x;
        limit = py + line_height <= fb.clip_top ? right : std::min<int64_t>(fb.clip_left, right);
        pass_untried = jump_untried = true;
    };
    new_line();
    // Lines only go down: once one starts below the frame, nothing further shows.
    while (py < bottom && !text_ended(t, p) && px < right) {
        if (px < limit) {
            if (!advances_ready) {
                advances_fill(&advances, glyphs);
                advances_ready = true;
            }
            const int64_t widest = advances.widest;
            if (px + widest < limit) {
                const uint64_t reach = uint64_t(limit - 1 - px) / uint64_t(widest);
                if (pass_untried && limit == right && reach >= 8) {
                    // Above the frame: whole lines too short to stop the
                    // text, as many as lie above it, by counting their breaks.
                    pass_untried = false;
                    uint64_t passed;
                    const uint8_t *q = pass_short_lines(&t, p, reach, uint64_t((fb.clip_top - line_height - py) / line_step) + 1, &passed);
                    if (passed > 0) {
                        py += int64_t(passed) * line_step;
                        p = q;
                        new_line();
                        pass_untried = false;
                        continue;
                    }
                }
                if (jump_untried) {
                    // Even the widest glyphs over the rest of the line stay
                    // short of the limit: go straight to its end.
                    jump_untried = false;
                    if (const uint8_t *q = line_end_within(&t, p, reach)) {
                        p = q;
                        continue;
                    }
                }
                // Exact pen steps over plain bytes, eight at a time while
                // all eight surely stay short of the limit.
                const uint16_t *a = advances.plain;
                const uint8_t *const from = p, *const stop = p + (readable(&t, p, uint64_t(limit - px)) & ~size_t(7));
                for (; p < stop && px + 8 * widest < limit && !has_special(word_at(p)); p += 8)
                    px += (a[p[0]] + a[p[1]]) + (a[p[2]] + a[p[3]]) + ((a[p[4]] + a[p[5]]) + (a[p[6]] + a[p[7]]));
                if (p != from)
                    continue;
            }
        }
        uint32_t code = *p;
        if (code == 10) {
            // A run of empty lines at once, as far as the bottom edge.
            const uint8_t *q = skip_line_breaks(&t, p, uint64_t((bottom - py + line_step - 1) / line_step));
            py += (q - p) * line_step;
            p = q;
            new_line();
            continue;
        }
        if (code == 2) {
            // An escape cut short by the end of the text ends the text.
            if (escape_cut_short(t, p))
                return;
            code = uint32_t(p[1]) << 8 | p[2];
            p += 3;
            if (code == 10) {
                py += line_step;
                new_line();
                continue;
            }
        } else {
            ++p;
        }
        // Escapes reach 65535, the font only 511: beyond it a glyph of width 0.
        if (code >= font_glyph_count) {
            px += 1;
            continue;
        }
        const Glyph *g = glyphs[code];
        if (px >= fb.clip_left && py >= fb.clip_top && px + g->width - 1 < right && py + line_height - 1 < bottom)
            primitives.blit_glyph(int32_t(px), int32_t(py), g, colour);
        else
            draw_glyph_clipped(px, py, g, colour);
        px += g->width + 1;
    }
}

void draw_text(int32_t x, int32_t y, const char *text, Colour colour)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    draw_text_walk(x, y, p, TextBytes{true, nullptr, p}, colour);
}

void draw_text_bytes(int32_t x, int32_t y, const char *text, size_t length, Colour colour)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    draw_text_walk(x, y, p, TextBytes{false, p + length, p + length}, colour);
}
