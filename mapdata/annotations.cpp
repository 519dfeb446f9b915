// Reading annotation files line by line as they stream in, and the nested
// index a frame descends.
#include "mapdata/annotations.h"

#include "mapdata/address_geometry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

// Turns annotation text into sorted CIDR blocks with colours and labels, then answers which blocks
// a window shows and which block holds an address. Bytes go through reader_feed, which cuts them
// into lines. reader_take picks one of three line formats for each, and the format's parser
// appends to the Reader's blocks and labels. reader_finish must come last: it sorts the blocks,
// builds the length groups and moves the file into the set, so a refused input leaves the set as
// it was. The lookups depend on that sort order and on keys having the first octet highest.
constexpr size_t line_most = 4096;

// A view of bytes owned elsewhere (the caller's text, the read block or the carry), valid only
// while that buffer is neither changed nor refilled. Whatever must outlive the line is copied into
// the labels.
struct Span {
    const char *at, *end;
    bool empty() const { return at == end; }
    size_t size() const { return size_t(end - at); }
    bool is(const char *word) const { return size() == std::strlen(word) && std::memcmp(at, word, size()) == 0; }
};

bool blank(char c) { return c == ' ' || c == '\t'; }

Span trimmed(Span s)
{
    while (!s.empty() && blank(*s.at))
        ++s.at;
    while (!s.empty() && blank(s.end[-1]))
        --s.end;
    return s;
}

std::string text_of(Span s) { return std::string(s.at, s.size()); }

// The first `c` in the span, or null.
const char *find(const char *at, const char *end, char c)
{
    for (; at < end; ++at)
        if (*at == c)
            return at;
    return nullptr;
}

// Decimal digits, the whole span, at most `most`.
bool parse_number(Span s, uint64_t most, uint64_t *value)
{
    // Ten digits are enough for 4294967296, the largest bound asked for, and cannot overflow the
    // 64-bit sum. Leading zeros count towards the ten.
    if (s.empty() || s.size() > 10)
        return false;
    uint64_t v = 0;
    for (const char *p = s.at; p < s.end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + uint64_t(*p - '0');
    }
    if (v > most)
        return false;
    *value = v;
    return true;
}

// A.B.C.D in decimal, the whole span, to its key (first octet highest).
bool parse_address(Span s, uint32_t *key)
{
    uint32_t k = 0;
    for (int octet = 0; octet < 4; ++octet) {
        // The first three octets end at the next dot and the fourth at the span's end, so a
        // surplus dot lands in the fourth octet and fails as a non-digit. Too few dots give null,
        // which is refused below.
        const char *dot = octet < 3 ? find(s.at, s.end, '.') : s.end;
        uint64_t v;
        if (!dot || !parse_number(Span{s.at, dot}, 255, &v) || dot - s.at > 3)
            return false;
        k = k << 8 | uint32_t(v);
        s.at = dot + (octet < 3);
    }
    *key = k;
    return true;
}

// Length 0 is handled apart because shifting a 32-bit value by 32 is undefined. A length of 24
// gives 0xFFFFFF00.
uint32_t prefix_mask(int length) { return length == 0 ? 0 : ~uint32_t(0) << (32 - length); }

std::string dotted(uint32_t key)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", key >> 24, key >> 16 & 255, key >> 8 & 255, key & 255);
    return text;
}

int hex_digit(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// One file being read: its blocks and labels grow as lines come.
struct Reader {
    // Blocks name their labels by offset into one string of 0-ended texts, so the string may move
    // as it grows without breaking them.
    AnnotationFile file;
    uint64_t line = 0;
    std::string error; // the first bad line's reason, with its number
    std::string carry; // a line cut by a block's end
};

// Offsets and indexes are 32-bit: a file past them is refused.
bool reader_full(const Reader *r) { return r->file.labels.size() > 0xFFFF0000u || r->file.blocks.size() > 0xFFFF0000u; }

// Returns false so that a parser can refuse and return in one statement. The line must already be
// counted in r->line.
bool reader_refuse(Reader *r, const std::string &why)
{
    r->error = "line " + std::to_string(r->line) + ": " + why;
    return false;
}

// The parts joined by single spaces, empty ones left out: the label's offset.
uint32_t reader_add_label_parts(Reader *r, const Span *parts, int count)
{
    const uint32_t at = uint32_t(r->file.labels.size());
    for (int i = 0; i < count; ++i) {
        if (parts[i].empty())
            continue;
        // Anything past the starting offset means a part has been written, so a space goes only
        // between two parts that are not empty. The parts "US", "" and "allocated" give "US
        // allocated"; if all are empty the label is just its ending 0.
        if (r->file.labels.size() > at)
            r->file.labels.push_back(' ');
        r->file.labels.append(parts[i].at, parts[i].size());
    }
    r->file.labels.push_back(0);
    return at;
}

uint32_t reader_add_label(Reader *r, Span s) { return reader_add_label_parts(r, &s, 1); }

void reader_add_range(Reader *r, uint32_t first, uint32_t last, uint32_t colour, uint32_t label)
{
    // The split leaves colour and label at 0, so the blocks from the old size onwards are filled
    // in here. All blocks of one range share a single label offset.
    const size_t from = r->file.blocks.size();
    annotation_split_range(first, last, &r->file.blocks);
    for (size_t i = from; i < r->file.blocks.size(); ++i) {
        r->file.blocks[i].colour = colour;
        r->file.blocks[i].label = label;
    }
}

uint32_t reader_label_colour(const Reader *r, uint32_t label)
{
    // This pointer holds only until the labels grow, so it is used at once. The label must already
    // have its ending 0.
    const char *text = r->file.labels.data() + label;
    return annotation_label_colour(text, std::strlen(text));
}

// registry|cc|type|start|value|date|status[|...]: ipv4 records only.
bool reader_delegated(Reader *r, Span s)
{
    Span fields[8];
    int count = 0;
    for (const char *p = s.at;; ++count) {
        const char *bar = find(p, s.end, '|');
        // Fields past the eighth are counted but not stored, so long records stay within the
        // array.
        if (count < 8)
            fields[count] = trimmed(Span{p, bar ? bar : s.end});
        if (!bar) {
            ++count;
            break;
        }
        p = bar + 1;
    }
    // The tests below look at fields 1, 2 and 5, so six fields must exist first. Summary lines
    // have no seventh, which is why that is demanded only of the records that are kept.
    if (count < 6)
        return reader_refuse(r, "a delegated-statistics line has at least 6 fields parted by |, this one " +
                      std::to_string(count));
    // The version line, ipv6 and asn records, and the summary lines.
    if (!fields[2].is("ipv4") || fields[1].is("*") || fields[5].is("summary"))
        return true;
    if (count < 7)
        return reader_refuse(r, "an ipv4 record needs 7 fields (registry|cc|ipv4|start|count|date|status), this "
                                "one has " +
                      std::to_string(count));
    uint32_t first;
    if (!parse_address(fields[3], &first))
        return reader_refuse(r, "bad start address '" + text_of(fields[3]) + "'");
    uint64_t hosts;
    if (!parse_number(fields[4], uint64_t(1) << 32, &hosts) || hosts == 0)
        return reader_refuse(r, "bad address count '" + text_of(fields[4]) + "' (1 to 4294967296)");
    if (first + hosts - 1 > 0xFFFFFFFFu)
        return reader_refuse(r, text_of(fields[4]) + " addresses from " + dotted(first) + " run past 255.255.255.255");
    const Span parts[] = {fields[1], fields[0], fields[6]};
    // The label reads country field, registry, status, and the colour is hashed from it, so
    // records that agree in these three share a colour. The count need not be a power of two,
    // since reader_add_range splits it into blocks.
    const uint32_t label = reader_add_label_parts(r, parts, 3);
    reader_add_range(r, first, uint32_t(first + hosts - 1), reader_label_colour(r, label), label);
    return true;
}

// prefix TAB length TAB AS, the AS a number or a set of them joined by _
// (several origins) or , (an AS set).
bool reader_prefix_to_as(Reader *r, Span s)
{
    Span fields[3];
    int count = 0;
    for (const char *p = s.at;;) {
        const char *tab = find(p, s.end, '\t');
        if (count < 3)
            fields[count] = Span{p, tab ? tab : s.end};
        ++count;
        if (!tab)
            break;
        p = tab + 1;
    }
    if (count != 3)
        return reader_refuse(r, "a prefix-to-AS line is prefix TAB length TAB AS, this one has " +
                                    std::to_string(count) +
                      " fields");
    uint32_t first;
    uint64_t length;
    if (!parse_address(fields[0], &first))
        return reader_refuse(r, "bad address '" + text_of(fields[0]) + "'");
    if (!parse_number(fields[1], 32, &length))
        return reader_refuse(r, "bad prefix length '" + text_of(fields[1]) + "' (0 to 32)");
    if (first & ~prefix_mask(int(length)))
        return reader_refuse(r, "host bits set in " + dotted(first) + "/" + std::to_string(length) + " (the block is " +
                      dotted(first & prefix_mask(int(length))) + "/" + std::to_string(length) + ")");
    const Span as = fields[2];
    // Each number between separators is checked, and an empty one fails, so "701__702" and "701_"
    // are refused. The field is then kept whole, making a label such as "AS701_702".
    for (const char *p = as.at;;) {
        const char *q = p;
        while (q < as.end && *q != '_' && *q != ',')
            ++q;
        uint64_t number;
        if (!parse_number(Span{p, q}, 0xFFFFFFFFu, &number))
            return reader_refuse(r, "bad AS '" + text_of(as) + "' (a number, or numbers joined by _ or ,)");
        if (q == as.end)
            break;
        p = q + 1;
    }
    const uint32_t label = uint32_t(r->file.labels.size());
    r->file.labels += "AS";
    r->file.labels.append(as.at, as.size());
    r->file.labels.push_back(0);
    r->file.blocks.push_back(AnnotationBlock{first, reader_label_colour(r, label), label, uint8_t(length)});
    return true;
}

// PREFIX/LEN or FIRST-LAST, then an optional #RRGGBB, then the label.
bool reader_prefix(Reader *r, Span s, Span word)
{
    uint32_t first, last;
    const char *slash = find(word.at, word.end, '/');
    if (slash) {
        uint64_t length;
        if (!parse_address(Span{word.at, slash}, &first))
            return reader_refuse(r, "bad address '" + text_of(Span{word.at, slash}) + "'");
        if (!parse_number(Span{slash + 1, word.end}, 32, &length))
            return reader_refuse(r, "bad prefix length '" + text_of(Span{slash + 1, word.end}) + "' (0 to 32)");
        if (first & ~prefix_mask(int(length)))
            return reader_refuse(r, "host bits set in " + text_of(word) + " (the block is " +
                          dotted(first & prefix_mask(int(length))) + "/" + std::to_string(length) + ")");
        last = first | ~prefix_mask(int(length));
    } else {
        const char *dash = find(word.at, word.end, '-');
        if (!parse_address(Span{word.at, dash}, &first))
            return reader_refuse(r, "bad address '" + text_of(Span{word.at, dash}) + "'");
        if (!parse_address(Span{dash + 1, word.end}, &last))
            return reader_refuse(r, "bad address '" + text_of(Span{dash + 1, word.end}) + "'");
        if (first > last)
            return reader_refuse(r, "the range " + text_of(word) + " ends before it starts");
    }
    Span rest = trimmed(Span{word.end, s.end});
    // Kept apart from the value because #000000 is a valid colour and must not fall back to the
    // hashed one.
    bool colour_given = false;
    uint32_t colour = 0;
    // A word starting with # right after the prefix is taken as a colour, so a label cannot begin
    // with # unless a colour stands before it.
    if (!rest.empty() && *rest.at == '#') {
        const char *end = rest.at;
        while (end < rest.end && !blank(*end))
            ++end;
        bool good = end - rest.at == 7;
        for (const char *p = rest.at + 1; good && p < end; ++p)
            good = hex_digit(*p) >= 0;
        if (!good)
            return reader_refuse(r, "bad colour '" + text_of(Span{rest.at, end}) + "' (#RRGGBB)");
        for (const char *p = rest.at + 1; p < end; ++p)
            colour = colour << 4 | uint32_t(hex_digit(*p));
        colour_given = true;
        rest = trimmed(Span{end, rest.end});
    }
    if (rest.empty())
        return reader_refuse(r, "no label after " + text_of(word));
    const uint32_t label = reader_add_label(r, rest);
    reader_add_range(r, first, last, colour_given ? colour : reader_label_colour(r, label), label);
    return true;
}

bool reader_take(Reader *r, Span s)
{
    // Counted before anything can refuse or skip the line, so blank lines and comments keep the
    // numbers in step with the file.
    ++r->line;
    // A byte-order mark, as some editors save text, before the first line.
    if (r->line == 1 && s.size() >= 3 && std::memcmp(s.at, "\xEF\xBB\xBF", 3) == 0)
        s.at += 3;
    // Lines are cut at the newline only, so the carriage return of a CRLF ending is dropped here.
    // Left in, it would be refused below as a control byte.
    if (!s.empty() && s.end[-1] == '\r')
        --s.end;
    s = trimmed(s);
    if (s.empty() || *s.at == '#')
        return true;
    if (reader_full(r))
        return reader_refuse(r, "too many blocks or labels for one file");
    // A 0 byte inside a label would end it early for every reader of the 0-ended texts. The
    // unsigned cast lets bytes from 0x80 up through, so UTF-8 labels are accepted.
    for (const char *p = s.at; p < s.end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            char why[64];
            std::snprintf(why, sizeof why, "control byte 0x%02X at column %zu", c, size_t(p - s.at) + 1);
            return reader_refuse(r, why);
        }
    }
    // The first word alone decides the format: a bar right after it means a delegated record, a
    // slash or dash inside it a prefix or range, and an address followed by a tab a prefix-to-AS
    // line. Bars and slashes later in a label therefore do not matter.
    const char *word_end = s.at;
    while (word_end < s.end && !blank(*word_end) && *word_end != '|')
        ++word_end;
    const Span word{s.at, word_end};
    if (word_end < s.end && *word_end == '|')
        return reader_delegated(r, s);
    if (find(word.at, word.end, '/') || find(word.at, word.end, '-'))
        return reader_prefix(r, s, word);
    uint32_t address;
    if (word_end < s.end && *word_end == '\t' && parse_address(word, &address))
        return reader_prefix_to_as(r, s);
    return reader_refuse(r, "'" + text_of(word) +
                  "' starts no prefix (A.B.C.D/LEN), range (FIRST-LAST), delegated-statistics record "
                  "(registry|cc|ipv4|...) or prefix-to-AS line (prefix TAB length TAB AS)");
}

bool block_before(const AnnotationBlock &a, const AnnotationBlock &b)
{
    // At the same start the shorter prefix comes first, so an enclosing block precedes those
    // nested in it. Equal blocks compare as neither before the other, which lets the stable sort
    // keep their line order.
    return a.first != b.first ? a.first < b.first : a.length < b.length;
}

// Takes every whole line of the bytes, keeping a cut last one in carry.
bool reader_feed(Reader *reader, const char *at, const char *end, bool last)
{
    // With `last` set, the loop also runs on no new bytes while the carry holds something, which
    // is how a final line without a newline gets read.
    while (at < end || (last && !reader->carry.empty())) {
        const char *newline = static_cast<const char *>(at < end ? std::memchr(at, '\n', size_t(end - at)) : nullptr);
        const char *line_end = newline ? newline : end;
        if (!newline && !last) {
            // Checked before appending, so input without newlines cannot grow the carry past
            // line_most. The line is counted here because reader_take, which normally counts it,
            // is not reached.
            if (reader->carry.size() + size_t(end - at) > line_most) {
                ++reader->line;
                return reader_refuse(reader, "longer than " + std::to_string(line_most) + " bytes");
            }
            reader->carry.append(at, size_t(end - at));
            return true;
        }
        bool good;
        if (reader->carry.empty()) {
            if (size_t(line_end - at) > line_most) {
                ++reader->line;
                return reader_refuse(reader, "longer than " + std::to_string(line_most) + " bytes");
            }
            // A line lying whole in the buffer is parsed in place; only one cut by a block's end
            // is copied through the carry.
            good = reader_take(reader, Span{at, line_end});
        } else {
            reader->carry.append(at, size_t(line_end - at));
            if (reader->carry.size() > line_most) {
                ++reader->line;
                return reader_refuse(reader, "longer than " + std::to_string(line_most) + " bytes");
            }
            good = reader_take(reader, Span{reader->carry.data(), reader->carry.data() + reader->carry.size()});
            // Cleared only after reader_take returns, since the span it was given points into the
            // carry.
            reader->carry.clear();
        }
        if (!good)
            return false;
        at = newline ? newline + 1 : end;
    }
    return true;
}

void reader_finish(Reader *reader, AnnotationSet *set, const char *name)
{
    reader->file.name = name;
    AnnotationFile &file = reader->file;
    // Stable, so that among blocks of equal start and length the later line stays last, the one
    // annotation_innermost returns. It must run before the groups are built, as their keys store
    // indexes into the sorted blocks.
    std::stable_sort(file.blocks.begin(), file.blocks.end(), block_before);
    file.blocks.shrink_to_fit();
    for (uint32_t i = 0; i < file.blocks.size(); ++i) {
        int group = 0;
        // Ends only if the table has an entry above 32 after the last group. Since blocks are
        // visited in sorted order, each group comes out sorted too, as descend needs.
        while (file.blocks[i].length >= annotation_group_first[group + 1])
            ++group;
        file.groups[group].push_back(AnnotationKey{file.blocks[i].first, i, file.blocks[i].length});
    }
    for (std::vector<AnnotationKey> &group : file.groups)
        group.shrink_to_fit();
    reader->file.labels.shrink_to_fit();
    set->files.push_back(std::move(reader->file));
}

// Whether any block of the node (first, length) may be visible: blocks
// inside it are no wider, no taller and no further in.
bool cells_visible(const AnnotationWindow &w, uint32_t first, int32_t length)
{
    uint32_t column, row, width, height;
    annotation_block_cells(first, length, &column, &row, &width, &height);
    // Edges are half open: a block that only touches the window is out. One at column 0 and 16
    // wide is not seen by a window whose left is 16.
    return double(width) >= w.least && double(height) >= w.least && double(column) < w.right &&
           double(column) + width > w.left && double(row) < w.bottom && double(row) + height > w.top;
}

// The blocks keys[lo .. hi - 1] all lie in the node (prefix, length) and
// none is larger than it; none longer than `longest` can be visible.
void descend(const AnnotationKey *keys, uint32_t lo, uint32_t hi, uint32_t prefix, int32_t length, int32_t longest,
             const AnnotationWindow &w, std::vector<uint32_t> *visible)
{
    while (lo < hi) {
        // One block left: its own test answers for every node down to it.
        if (hi - lo == 1) {
            if (cells_visible(w, keys[lo].first, keys[lo].length))
                visible->push_back(keys[lo].block);
            return;
        }
        // A node that is outside the window or too small rules out every block in it, so the whole
        // run is dropped with one test.
        if (!cells_visible(w, prefix, length))
            return;
        // The node's own blocks, duplicates included, are at the front of the run: any other block
        // in it starts later or has a longer prefix.
        for (; lo < hi && keys[lo].first == prefix && keys[lo].length == length; ++lo)
            visible->push_back(keys[lo].block);
        // Below here every node, and so every block, is too small.
        if (lo == hi || length >= longest)
            return;
        const uint32_t middle = prefix | uint32_t(1) << (31 - length);
        const uint32_t split = uint32_t(
            std::partition_point(keys + lo, keys + hi, [&](const AnnotationKey &k) { return k.first < middle; }) -
            keys);
        // Own blocks, then the lower half, then the upper: this gives the indexes in sorted order,
        // the same as annotation_visible_scan.
        descend(keys, lo, split, prefix, length + 1, longest, w, visible);
        // The upper half in this loop: the depth stays the prefix length.
        lo = split;
        prefix = middle;
        ++length;
    }
}

} // namespace

uint32_t annotation_label_colour(const char *label, size_t length)
{
    // An FNV-1a hash of the label's bytes, so equal labels get equal colours in any file or run.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(label[i])) * 16777619u;
    // The hue circle has six sectors of 256 steps; in each, one channel stays at 0xFF, one at
    // 0x40, and the third rises or falls between them. Hue 300 is step 44 of sector 1: up is 64 +
    // 44 * 191 / 255 = 96, down is 223, and the colour is 0xDFFF40.
    const uint32_t hue = hash % 1536, up = 0x40 + (hue % 256) * (0xFF - 0x40) / 255, down = 0xFF + 0x40 - up;
    const uint32_t channels[6][3] = {{0xFF, up, 0x40},   {down, 0xFF, 0x40}, {0x40, 0xFF, up},
                                     {0x40, down, 0xFF}, {up, 0x40, 0xFF},   {0xFF, 0x40, down}};
    const uint32_t *c = channels[hue / 256];
    return c[0] << 16 | c[1] << 8 | c[2];
}

void annotation_split_range(uint32_t first, uint32_t last, std::vector<AnnotationBlock> *blocks)
{
    uint64_t at = first;
    const uint64_t end = uint64_t(last) + 1;
    while (at < end) {
        // The largest aligned block at `at` that ends by `end`.
        int size_bits = at == 0 ? 32 : __builtin_ctzll(at);
        while (at + (uint64_t(1) << size_bits) > end)
            --size_bits;
        blocks->push_back(AnnotationBlock{uint32_t(at), 0, 0, uint8_t(32 - size_bits)});
        at += uint64_t(1) << size_bits;
    }
}

bool annotation_set_read_text(AnnotationSet *set, const char *text, size_t size, const char *name,
                              std::string *error)
{
    Reader reader;
    if (!reader_feed(&reader, text, text + size, true)) {
        *error = reader.error;
        return false;
    }
    reader_finish(&reader, set, name);
    return true;
}

bool annotation_set_read_fd(AnnotationSet *set, int fd, const char *name, std::string *error)
{
    Reader reader;
    // Static, to keep 64 KB off the stack, and one per thread, so that threads may read files at
    // the same time.
    static thread_local char block[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        // The empty read at the end of input is fed too, with `last` set, so that a line left in
        // the carry is taken.
        if (!reader_feed(&reader, block, block + got, got == 0)) {
            *error = reader.error;
            return false;
        }
        if (got == 0)
            break;
    }
    reader_finish(&reader, set, name);
    return true;
}

void annotation_block_cells(uint32_t first, int32_t length, uint32_t *column, uint32_t *row, uint32_t *width,
                            uint32_t *height)
{
    // Within an octet the row nibble's bits come first, then the column's.
    const int32_t whole = length / 8, part = length % 8;
    // A whole octet gives four bits to each axis; a partial one fills the row's four first. A /14
    // has one octet and 6 bits over: 6 column bits and 8 row bits, so it is 1024 cells wide and
    // 256 high.
    const int32_t column_bits = 4 * whole + (part > 4 ? part - 4 : 0);
    const int32_t row_bits = 4 * whole + (part < 4 ? part : 4);
    *column = key_column(first);
    *row = key_row(first);
    *width = uint32_t(1) << (16 - column_bits);
    *height = uint32_t(1) << (16 - row_bits);
}

void annotation_visible(const AnnotationFile &file, const AnnotationWindow &window, std::vector<uint32_t> *visible)
{
    // Sizes shrink as prefixes grow: the longest prefix still large enough.
    int32_t longest = -1;
    // With least at 256 the answer is 16: a /16 is 256 x 256 cells, a /17 only 128 high. If even
    // /0 is too small, longest stays -1 and no group is searched.
    for (int32_t length = 0; length <= 32; ++length) {
        uint32_t column, row, width, height;
        annotation_block_cells(0, length, &column, &row, &width, &height);
        if (double(width) >= window.least && double(height) >= window.least)
            longest = length;
    }
    for (int group = 0; group < annotation_length_groups && annotation_group_first[group] <= longest; ++group)
        descend(file.groups[group].data(), 0, uint32_t(file.groups[group].size()), 0, 0, longest, window, visible);
}

void annotation_visible_scan(const AnnotationFile &file, const AnnotationWindow &window,
                             std::vector<uint32_t> *visible)
{
    // Goes group by group, as annotation_visible does, so that the two lists match in order as
    // well as in content.
    for (int group = 0; group < annotation_length_groups; ++group)
        for (uint32_t i = 0; i < file.blocks.size(); ++i) {
            const AnnotationBlock &b = file.blocks[i];
            if (b.length >= annotation_group_first[group] && b.length < annotation_group_first[group + 1] &&
                cells_visible(window, b.first, b.length))
                visible->push_back(i);
        }
}

bool annotation_innermost(const AnnotationSet &set, uint32_t key, AnnotationFound *found)
{
    *found = AnnotationFound{nullptr, nullptr};
    for (size_t f = set.files.size(); f-- > 0;) {
        const std::vector<AnnotationBlock> &blocks = set.files[f].blocks;
        // Tries the longest prefix first. Files are taken from last to first, and an earlier one
        // is asked only for blocks strictly longer than the one found, so the later file wins a
        // tie: after a /16, only /32 down to /17 are tried.
        for (int32_t length = 32; length >= 0 && (!found->block || length > found->block->length); --length) {
            const AnnotationBlock probe{key & prefix_mask(length), 0, 0, uint8_t(length)};
            // The last of equal blocks: the later line.
            const auto after = std::upper_bound(blocks.begin(), blocks.end(), probe, block_before);
            if (after != blocks.begin() && after[-1].first == probe.first && after[-1].length == length) {
                *found = AnnotationFound{&set.files[f], &after[-1]};
                break;
            }
        }
    }
    return found->block != nullptr;
}

bool annotation_find_label(const AnnotationSet &set, const char *text, AnnotationFound *found)
{
    // Matches whole labels without regard to case. Within a file the first match is the one lowest
    // in address order, not the earliest line. The pointers returned point into the set and hold
    // only while its files stay unchanged.
    for (const AnnotationFile &file : set.files)
        for (const AnnotationBlock &block : file.blocks)
            if (strcasecmp(file.labels.data() + block.label, text) == 0) {
                *found = AnnotationFound{&file, &block};
                return true;
            }
    *found = AnnotationFound{nullptr, nullptr};
    return false;
}

std::string annotation_block_prefix(const AnnotationBlock &block)
{
    return dotted(block.first) + "/" + std::to_string(block.length);
}
