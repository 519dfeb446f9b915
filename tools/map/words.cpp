// The words of the map text: names escaped and unescaped (\\ and \xNN),
// lines, spaces and the words between them.
#include "tools/map/map_tool.h"

// Spaces inside a name stay plain. A space at either end becomes \x20, so trim and next_word,
// which stop at the backslash, cannot lose it: " a b" is written as \x20a b.
std::string escape_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool end_space = c == ' ' && (i == 0 || i + 1 == name.size());
        // Tested before the printable range, which also holds the backslash; otherwise a lone one
        // would read back as the start of an escape.
        if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F && !end_space)
            out += char(c);
        else
            out += {'\\', 'x', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
    }
    return out;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Gives nullptr on success, else the message to show; after a failure *name holds only the part
// decoded so far.
const char *unescape_name(std::string_view text, std::string *name)
{
    name->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0')
            return "a name cannot hold a 0 byte";
        if (text[i] != '\\') {
            name->push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            name->push_back('\\');
            ++i;
            continue;
        }
        // Both digits must lie inside the text, so \x4 at its end is refused. A failed first digit
        // leaves low at -1 too, and one test covers every bad form.
        const int high = i + 3 < text.size() && text[i + 1] == 'x' ? hex_value(text[i + 2]) : -1;
        const int low = high >= 0 ? hex_value(text[i + 3]) : -1;
        if (low < 0)
            return "bad escape: \\\\ is a backslash and \\xNN (two hex digits) any byte";
        if (high == 0 && low == 0)
            return "\\x00 cannot be part of a name, which ends at a 0 byte";
        name->push_back(char(high * 16 + low));
        // The loop's own ++i passes the fourth character of \xNN.
        i += 3;
    }
    return nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Gives the line's length without its ending and sets *next to the following line's start:
// "ab\r\ncd" from 0 gives 2 and *next 4. A lone \r or \n also ends a line. The start must not
// exceed text.size().
size_t line_length(const std::string &text, size_t at, size_t *next)
{
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) {
        *next = text.size();
        return text.size() - at;
    }
    *next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    return end - at;
}

std::string_view trim(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin]))
        ++begin;
    while (end > begin && is_space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The word that starts at or after *at, or an empty view at the end; *at
// moves past it.
static std::string_view next_word(std::string_view text, size_t *at)
{
    size_t i = *at;
    while (i < text.size() && is_space(text[i]))
        ++i;
    const size_t begin = i;
    while (i < text.size() && !is_space(text[i]))
        ++i;
    *at = i;
    return text.substr(begin, i - begin);
}

// The words are views into the text, which must outlive them. Trailing spaces give an empty last
// word, which is dropped.
std::vector<std::string_view> split_words(std::string_view text)
{
    std::vector<std::string_view> words;
    for (size_t at = 0; at < text.size();)
        if (const std::string_view word = next_word(text, &at); !word.empty())
            words.push_back(word);
    return words;
}

// The array needs room for `most` words; what follows them is left unread.
size_t split_first_words(std::string_view text, std::string_view *words, size_t most)
{
    size_t count = 0;
    for (size_t at = 0; at < text.size() && count < most;)
        if (const std::string_view word = next_word(text, &at); !word.empty())
            words[count++] = word;
    return count;
}

// Empty text is no number. The length is not limited, so the caller must still check the range.
bool all_digits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}
