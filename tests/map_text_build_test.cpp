// build's streaming reader (hosts straight into file records, link ends
// looked up through tables made at the first link that needs them) held
// against its plain twin, the reader it replaced: the whole text in memory
// and a std::string and two hash maps per host. Random texts with every
// kind of line and fault give the same map and the same message; a big map
// with links by name and address gives the same file through the command.
#include "tools/map/map_tool.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <random>
#include <unordered_map>

namespace {

// The plain twin: the reader as it was before it streamed.
struct PlainReader {
    Map map;
    std::string input;
    // Raised before a line is looked at, so messages count from one and include blank and comment
    // lines.
    int64_t line;
    // Set when the two tables are filled, which happens once. That is enough because no host can
    // be added after the 'links' line.
    bool indexed;
    std::unordered_map<uint32_t, int32_t> by_address;
    std::unordered_map<std::string, int32_t> by_name;
};

// Returns false so that a caller can report and refuse in one return statement. The attribute lets
// the compiler check the arguments against the format.
[[gnu::format(printf, 2, 3)]] bool plain_fail(const PlainReader *reader, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // A longer message is cut to 511 characters and its terminator.
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    tool_report("%s:%lld: %s", reader->input.c_str(), static_cast<long long>(reader->line), message);
    return false;
}

bool plain_read_host(PlainReader *reader, std::string_view line)
{
    // The address runs to the first space; all that follows, trimmed, is the name, so a name may
    // hold spaces unescaped.
    size_t end = 0;
    while (end < line.size() && !is_space(line[end]))
        ++end;
    const std::string_view word = line.substr(0, end);
    Host host{0, {}};
    if (!parse_address(word, &host.address)) {
        // Two words without a dot, such as "0 1", look like a link placed too early, and the
        // message then adds a hint.
        const bool like_link = split_words(line).size() == 2 && line.find('.') == std::string_view::npos;
        return plain_fail(reader, "'%s' is not a dotted IPv4 address%s", escape_name(word).c_str(),
                          like_link ? " (links come after a 'links' line)" : "");
    }
    if (const char *problem = unescape_name(trim(line.substr(end)), &host.name))
        return plain_fail(reader, "%s", problem);
    // Reached only when address and name are both good, so a refused line adds no host.
    reader->map.hosts.push_back(std::move(host));
    return true;
}

bool plain_find_end(PlainReader *reader, std::string_view word, int32_t *index)
{
    const size_t count = reader->map.hosts.size();
    // Digits alone are tried as an index first, so a host named "1" can be linked by name only as
    // \x31.
    if (all_digits(word)) {
        uint64_t value = 0;
        // The value stops growing once it passes count, so a number of any length cannot overflow.
        // With 3 hosts, "123456789012345678901" goes 1, 12 and stays at 12, which is refused like
        // any index past the end.
        for (char c : word)
            value = value > count ? value : value * 10 + uint64_t(c - '0');
        if (value >= count) {
            // Kept apart because count - 1 would wrap around in the message below.
            if (count == 0)
                return plain_fail(reader, "host index %.*s names no host: there are none", int(word.size()),
                                  word.data());
            return plain_fail(reader, "host index %.*s is outside 0 .. %zu", int(word.size()), word.data(),
                              count - 1);
        }
        *index = int32_t(value);
        return true;
    }
    if (!reader->indexed) {
        reader->indexed = true;
        for (size_t i = 0; i < count; ++i) {
            // emplace leaves an existing key alone, so hosts that share an address or a name
            // resolve to the one with the lowest index.
            reader->by_address.emplace(reader->map.hosts[i].address, int32_t(i));
            reader->by_name.emplace(reader->map.hosts[i].name, int32_t(i));
        }
    }
    uint32_t address;
    // An address is tried before a name, so a host whose name looks like an address is not found
    // by writing that name plainly.
    if (parse_address(word, &address)) {
        const auto found = reader->by_address.find(address);
        if (found == reader->by_address.end())
            return plain_fail(reader, "no host has the address %s", format_address(address).c_str());
        *index = found->second;
        return true;
    }
    std::string name;
    if (const char *problem = unescape_name(word, &name))
        return plain_fail(reader, "%s", problem);
    // The lookup uses the unescaped name, so the end two\x20words finds the host written as "two
    // words".
    const auto found = reader->by_name.find(name);
    if (found == reader->by_name.end())
        return plain_fail(reader, "no host is named '%s'", escape_name(name).c_str());
    *index = found->second;
    return true;
}

bool plain_read_link(PlainReader *reader, std::string_view line)
{
    const std::vector<std::string_view> words = split_words(line);
    if (words.size() != 2)
        return plain_fail(reader, "a link line names two hosts (by index, address or name), not %zu", words.size());
    MapLink link;
    // The first end is resolved first and a failure skips the second, so a line with two bad ends
    // gives one message, about the first. Links from a host to itself and repeated links are kept.
    if (!plain_find_end(reader, words[0], &link.end_a) || !plain_find_end(reader, words[1], &link.end_b))
        return false;
    reader->map.links.push_back(link);
    return true;
}

bool plain_map_text_parse(const std::string &text, const std::string &name, Map *map)
{
    PlainReader reader{};
    reader.input = name;
    bool in_links = false, started = false, ok = true;
    // line_length also sets next to the start of the following line, which moves the loop on. The
    // first fault ends it.
    for (size_t at = 0, next = 0; ok && at < text.size(); at = next) {
        const std::string_view line = trim(std::string_view(text).substr(at, line_length(text, at, &next)));
        ++reader.line;
        if (line.empty() || line[0] == '#')
            continue;
        // Allowed only before any other line that is neither blank nor a comment.
        if (line == "hosts") {
            if (started || in_links)
                ok = plain_fail(&reader, "'hosts' may only be the first line of the hosts");
        } else if (line == "links") {
            if (in_links && started)
                ok = plain_fail(&reader, "a second 'links' line");
            in_links = true;
        } else {
            // in_links is never cleared, so from the 'links' line on each line is read as a link
            // and the host list stays fixed.
            ok = in_links ? plain_read_link(&reader, line) : plain_read_host(&reader, line);
        }
        // Skipped for blank and comment lines, so these may come before 'hosts'.
        started = true;
    }
    *map = std::move(reader.map);
    return ok;
}

// What a parse said, progress lines (which come with time) left out.
std::string messages(const std::string &err)
{
    std::string kept;
    for (size_t at = 0, next; at < err.size(); at = next) {
        next = err.find('\n', at);
        next = next == std::string::npos ? err.size() : next + 1;
        // 13 is the length of "test: build: ", so the tests have to set tool_name to "test" before
        // they parse.
        if (err.compare(at, 13, "test: build: ") != 0)
            kept += err.substr(at, next - at);
    }
    return kept;
}

struct Parsed {
    bool ok;
    Map map;
    std::string err;
};

// Both readers get the same input name, so their messages can be compared whole. The capture of
// stderr has to start before the parse and is ended by fetching the text.
Parsed parse_with(bool (*parse)(const std::string &, const std::string &, Map *), const std::string &text)
{
    Parsed parsed;
    testing::internal::CaptureStderr();
    parsed.ok = parse(text, "input", &parsed.map);
    parsed.err = messages(testing::internal::GetCapturedStderr());
    return parsed;
}

void expect_same(const Parsed &streamed, const Parsed &plain, const std::string &what)
{
    EXPECT_EQ(streamed.ok, plain.ok) << what;
    EXPECT_EQ(streamed.err, plain.err) << what;
    // After a refusal only the verdict and the message have to agree; the plain reader hands back
    // whatever it had read by then.
    if (!plain.ok)
        return;
    // ASSERT leaves the function when the sizes differ, which keeps the loop below from indexing
    // past the shorter list.
    ASSERT_EQ(streamed.map.hosts.size(), plain.map.hosts.size()) << what;
    for (size_t i = 0; i < plain.map.hosts.size(); ++i) {
        ASSERT_EQ(streamed.map.hosts[i].address, plain.map.hosts[i].address) << what << " host " << i;
        ASSERT_EQ(streamed.map.hosts[i].name, plain.map.hosts[i].name) << what << " host " << i;
    }
    ASSERT_EQ(streamed.map.links.size(), plain.map.links.size()) << what;
    for (size_t i = 0; i < plain.map.links.size(); ++i) {
        ASSERT_EQ(streamed.map.links[i].end_a, plain.map.links[i].end_a) << what << " link " << i;
        ASSERT_EQ(streamed.map.links[i].end_b, plain.map.links[i].end_b) << what << " link " << i;
    }
}

// A text of random lines of every kind, faults among them now and then (a
// third of the texts may have some): few addresses and names, so that link
// ends meet twins, and ends named the way each host was written.
std::string random_text(std::mt19937 *random)
{
    // n must not be zero, so a list that can be empty is checked before it is picked from.
    const auto pick = [random](size_t n) { return size_t((*random)() % n); };
    const char *addresses[] = {"10.0.0.1", "10.0.0.2", "192.0.2.7", "0.0.0.0", "255.255.255.255", "1.2.3.4"};
    const char *bad_addresses[] = {"10.0.0.256", "1.2.3", "x", "1.2.3.4.5", "0001.2.3.4"};
    // A name as a host line writes it, and as a link end names it.
    const char *names[][2] = {{"", ""},
                              {"a", "a"},
                              {"twin", "twin"},
                              {"two words", "two\\x20words"},
                              {"\\x31", "\\x31"},
                              {"1", "\\x31"},
                              {"back\\\\slash", "back\\\\slash"},
                              {"\\x20lead", "\\x20lead"},
                              {"tab\\x09", "tab\\x09"},
                              {"tab\t", "tab"}};
    // These cover an unknown name, bad and cut escapes, an address no host has, an index above the
    // 11 hosts a text can hold, and a number too long for 64 bits.
    const char *bad_ends[] = {"nobody", "bad\\q", "zero\\x00", "\\x4", "9.9.9.9", "99", "123456789012345678901"};
    const char *endings[] = {"\n", "\n", "\n", "\r\n", "\r"};
    // The last, with its CR, only at a line's ends, where it makes a blank line.
    const char *spaces[] = {" ", "  ", "\t", " \t\r "};
    const bool faults = pick(3) == 0;
    // One chance in 30 at each place that asks, and none in a text without faults.
    const auto fault = [&] { return faults && pick(30) == 0; };
    std::string text = pick(2) ? "hosts\n" : "";
    std::vector<std::string> ends; // every host by index, address and name
    size_t hosts = 0;
    for (size_t i = 0, lines = pick(12); i < lines; ++i) {
        if (pick(8) == 0) {
            text += pick(2) ? "# a comment" : spaces[pick(4)];
        } else {
            const char *address = fault() ? bad_addresses[pick(5)] : addresses[pick(6)];
            const size_t name = pick(10);
            text += pick(6) == 0 ? spaces[pick(4)] : "";
            text += address;
            if (fault())
                text += " bad\\q";
            else if (name > 0)
                text += spaces[pick(3)] + std::string(names[name][0]) + (pick(4) == 0 ? spaces[pick(4)] : "");
            // Only host lines advance the number, so it matches the index the readers give the
            // host even with blank lines and comments between.
            ends.push_back(std::to_string(hosts++));
            ends.push_back(address);
            // Name 0 is the empty one and cannot be written as a link end. The others are added as
            // a link writes them, so "1" goes in as \x31 and not as an index.
            if (name > 0)
                ends.push_back(names[name][1]);
        }
        text += endings[pick(5)];
    }
    // A link line before 'links', which draws the hint about links coming later.
    if (fault())
        text += "0 1\n";
    const size_t links = pick(16);
    // A text without links still gets the 'links' line half the time, so an empty list and a
    // missing one both occur.
    if (links > 0 || pick(2))
        text += std::string("links") + endings[pick(5)];
    for (size_t i = 0; i < links; ++i) {
        if (fault()) {
            // In turn a second 'links', a late 'hosts', one word too few and one too many.
            const char *odd[] = {"links", "hosts", "0", "0 1 2"};
            text += odd[pick(4)];
        } else {
            for (int end = 0; end < 2; ++end) {
                text += end ? spaces[pick(3)] : "";
                // With no hosts each end is a bad one, which also reaches the message for an index
                // when there are none.
                text += ends.empty() || fault() ? bad_ends[pick(7)] : ends[pick(ends.size())];
            }
        }
        text += endings[pick(5)];
    }
    return text;
}

TEST(MapTextBuild, RandomTextsGiveWhatThePlainReaderGives)
{
    tool_name = "test";
    std::mt19937 random(24);
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string text = random_text(&random);
        const Parsed plain = parse_with(plain_map_text_parse, text);
        // The text itself is the label, so a failure prints the input that caused it.
        expect_same(parse_with(map_text_parse, text), plain, text);
        refused += !plain.ok;
        // An ASSERT in expect_same only leaves that helper, so the loop has to stop itself at the
        // first difference.
        if (testing::Test::HasFailure())
            return;
    }
    // Both kinds are met often.
    EXPECT_GT(refused, 400);
    EXPECT_LT(refused, 3600);
}

TEST(MapTextBuild, ManyHostsLinkedByNameAndAddressBuildTheSameFile)
{
    tool_name = "test";
    std::mt19937 random(7);
    const int hosts = 150000, links = 100000;
    std::vector<uint32_t> addresses(hosts);
    std::vector<std::string> names(hosts);
    std::string text = "hosts\n";
    for (size_t i = 0; i < size_t(hosts); ++i) {
        // Twins of address and of name, and hosts with no name.
        addresses[i] = i % 5 == 4 ? addresses[random() % i] : uint32_t(random());
        // The test for no name comes first, so host 76, which fits both patterns, has none.
        // Neither random() % i can divide by zero: the first twins are host 4 for addresses and
        // host 6 for names.
        names[i] = i % 11 == 10 ? "" : i % 7 == 6 ? names[random() % i] : "h" + std::to_string(i);
        text += format_address(addresses[i]) + " " + names[i] + "\n";
    }
    text += "links\n";
    for (int i = 0; i < links; ++i) {
        for (int end = 0; end < 2; ++end) {
            const size_t host = random() % size_t(hosts);
            text += end ? " " : "";
            switch (random() % 3) {
            case 0: text += std::to_string(host); break;
            case 1: text += format_address(addresses[host]); break;
            // A nameless host cannot be named in a link, so index 0 stands in and the link goes to
            // the first host instead.
            default: text += names[host].empty() ? "0" : names[host]; break;
            }
        }
        text += '\n';
    }
    const Parsed plain = parse_with(plain_map_text_parse, text);
    // Needed because expect_same compares no hosts or links when the plain reader refuses.
    ASSERT_TRUE(plain.ok) << plain.err;
    expect_same(parse_with(map_text_parse, text), plain, "the big map");

    // And through the command, reading the file in blocks.
    const std::string dir = make_temp_dir();
    write_file(dir + "/hosts.txt", text);
    // The expected file is saved straight from the plain reader's map, so the bytes compared below
    // depend on the command's reading and writing together.
    ASSERT_TRUE(save_map(dir + "/plain.dat", plain.map));
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "build -o built.dat hosts.txt", "");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(read_file(dir + "/built.dat") == read_file(dir + "/plain.dat"));
}

} // namespace
