// Maps from the output of traceroute (-n or not), mtr --report and mtr --raw.
// Each answering address is one host; each answering hop is linked to the
// answering hop before it in the same trace, so hops that stayed silent are
// passed over. The tracing host itself is never printed, so it is not a host.
#include "tools/map/map_tool.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

struct Responder {
    uint32_t address;
    std::string name; // empty when only the address was printed
};

struct Hop {
    int64_t number;
    std::vector<Responder> responders;
    std::string unaddressed; // a name the hop answered with and no address
};

struct TraceMap {
    MapMaker maker;
    std::vector<bool> named;      // by host: named by the trace, not by its address
    std::vector<uint64_t> in_hop; // by host: the last hop (counted from 1) it answered
    uint64_t hop_count;
};

// One run of mtr --raw: its hops by position, as its lines give them.
struct RawRun {
    std::map<int64_t, Hop> hops;
    std::set<std::pair<int64_t, uint32_t>> answers; // (position, address) given so far
    int64_t last_probe = -1;                        // sequence number of the last "x" line
};

// A trace being read a line at a time, from a file or from memory.
struct TraceReader {
    TraceMap *traces;
    std::string input; // as messages name it
    std::vector<Hop> hops;
    RawRun raw;
    bool recognised;
};

} // namespace

static int32_t host_for(TraceMap *traces, const Responder &responder)
{
    bool added;
    const int32_t i = map_maker_host(&traces->maker, responder.address, &added);
    Host &host = traces->maker.map.hosts[size_t(i)];
    if (added) {
        host.name = responder.name.empty() ? format_address(responder.address) : responder.name;
        traces->named.push_back(!responder.name.empty());
        traces->in_hop.push_back(0);
    } else if (!traces->named[size_t(i)] && !responder.name.empty()) {
        // A trace that printed the name tells more than one run with -n.
        host.name = responder.name;
        traces->named[size_t(i)] = true;
    }
    return i;
}

static void add_trace(TraceMap *traces, const std::vector<Hop> &hops)
{
    std::vector<int32_t> previous, current;
    for (const Hop &hop : hops) {
        current.clear();
        const uint64_t serial = ++traces->hop_count;
        for (const Responder &responder : hop.responders) {
            const int32_t i = host_for(traces, responder);
            if (traces->in_hop[size_t(i)] != serial) {
                traces->in_hop[size_t(i)] = serial;
                current.push_back(i);
            }
        }
        if (current.empty())
            continue;
        // Which address of one hop passed a probe on to which of the next is
        // not in the output: each is paired with the one at its place in the
        // other hop, or with that hop's last. A hop of N addresses after one
        // of M makes max(N, M) links, where all pairs would make N x M (16
        // million from a trace of 87 KB); a hop of one address is still
        // linked to every address of its neighbour.
        if (!previous.empty())
            for (size_t k = 0; k < std::max(previous.size(), current.size()); ++k)
                map_maker_link(&traces->maker, previous[std::min(k, previous.size() - 1)],
                               current[std::min(k, current.size() - 1)]);
        previous.swap(current);
    }
}

// "(ADDRESS)", as traceroute and mtr print it, or "[ADDRESS]", as tracert does.
static bool parenthesised_address(std::string_view word, uint32_t *address)
{
    return word.size() > 2 &&
           ((word.front() == '(' && word.back() == ')') || (word.front() == '[' && word.back() == ']')) &&
           parse_address(word.substr(1, word.size() - 2), address);
}

static bool is_time(std::string_view word)
{
    if (word.size() > 2 && word.substr(word.size() - 2) == "ms")
        word.remove_suffix(2);
    return !word.empty() && word.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The answers on a traceroute hop line: "ADDRESS", "NAME (ADDRESS)", among
// times, "*" and annotations that say nothing about hosts.
static void read_responders(const std::vector<std::string_view> &words, size_t from, Hop *hop)
{
    for (size_t i = from; i < words.size(); ++i) {
        const std::string_view word = words[i];
        uint32_t address;
        if (i + 1 < words.size() && words[i + 1] == "ms" && is_time(word)) {
            ++i;
        } else if (i + 1 < words.size() && parenthesised_address(words[i + 1], &address)) {
            const bool just_address = word == format_address(address);
            hop->responders.push_back({address, just_address ? std::string() : std::string(word)});
            ++i;
        } else if (parse_address(word, &address) || parenthesised_address(word, &address)) {
            hop->responders.push_back({address, {}});
        }
    }
}

static bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Named without an address (mtr's report without -n or -b): no host for it,
// and its neighbours linked to each other; said once a trace.
static void end_trace(TraceReader *reader)
{
    std::string unaddressed;
    for (const Hop &hop : reader->hops)
        if (hop.responders.empty() && !hop.unaddressed.empty())
            unaddressed += tool_printf("%s%lld (%s)", unaddressed.empty() ? "" : ", ",
                                       static_cast<long long>(hop.number), escape_name(hop.unaddressed).c_str());
    if (!unaddressed.empty())
        tool_report("traceroute: %s: hops named with no address, left out and their neighbours linked: %s "
                    "(mtr gives addresses with -n or -b)",
                    input_name(reader->input).c_str(), unaddressed.c_str());
    add_trace(reader->traces, reader->hops);
    reader->hops.clear();
}

static Hop *hop_numbered(TraceReader *reader, int64_t number)
{
    if (!reader->hops.empty() && number <= reader->hops.back().number)
        end_trace(reader);
    reader->hops.push_back({number, {}, {}});
    reader->recognised = true;
    return &reader->hops.back();
}

// mtr --raw prints a hop's positions as answers come, in any order, so its
// hops are linked by position once its run is over.
static void end_raw_run(TraceReader *reader)
{
    std::vector<Hop> hops;
    for (auto &[position, hop] : reader->raw.hops)
        hops.push_back(std::move(hop));
    add_trace(reader->traces, hops);
    reader->raw = RawRun{};
}

// mtr --raw: "h POSITION ADDRESS", "d POSITION NAME", "x POSITION SEQUENCE".
// Runs saved one after another (a loop over targets) are told apart as one
// mtr tells its own lines apart from another's: it numbers its probes upward
// from 33000 (after 65535 comes 33000 again), and gives each address of a
// position once.
static void read_raw_line(TraceReader *reader, const std::vector<std::string_view> &words)
{
    RawRun &run = reader->raw;
    const int64_t position = std::stoll(std::string(words[1]));
    uint32_t address;
    if (words[0] == "x") {
        if (words[2].size() < 10 && all_digits(words[2])) {
            const int64_t probe = std::stoll(std::string(words[2]));
            if (run.last_probe >= 0 && probe <= run.last_probe && !(run.last_probe == 65535 && probe == 33000))
                end_raw_run(reader);
            reader->raw.last_probe = probe;
        }
    } else if (words[0] == "h" && parse_address(words[2], &address)) {
        if (run.answers.count({position, address}))
            end_raw_run(reader);
        reader->raw.answers.insert({position, address});
        Hop &hop = reader->raw.hops.try_emplace(position, Hop{position, {}, {}}).first->second;
        hop.responders.push_back({address, {}});
    } else if (words[0] == "d") {
        const auto found = run.hops.find(position);
        if (found != run.hops.end() && !found->second.responders.empty()) {
            Responder &last = found->second.responders.back();
            if (last.name.empty() && words[2] != format_address(last.address))
                last.name = words[2];
        }
    }
    reader->recognised = true;
}

// One line of the input, numbered from 1; false, having said why, where the
// input is refused.
static bool read_trace_line(TraceReader *reader, std::string_view raw_line, int64_t line_number)
{
    const std::string_view line = trim(raw_line);
    // A NUL would cut a host's name short in the map, whose names end at one.
    if (line.find('\0') != std::string_view::npos) {
        tool_report("%s:%lld: a NUL byte", input_name(reader->input).c_str(), static_cast<long long>(line_number));
        return false;
    }
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty())
        return true;
    const size_t branch = line.find("|--");
    if (starts_with(line, "traceroute to ") || starts_with(line, "HOST:") || starts_with(line, "Start:")) {
        end_trace(reader);
        reader->recognised = true;
    } else if (branch != std::string_view::npos) {
        // mtr --report: "  3.|-- NAME (ADDRESS)  0.0% ...", and "|  `|-- ..."
        // for another path through the same hop.
        const std::string_view number = trim(line.substr(0, branch));
        Hop *hop = nullptr;
        if (number.size() > 1 && number.size() < 11 && number.back() == '.' &&
            all_digits(number.substr(0, number.size() - 1)))
            hop = hop_numbered(reader, std::stoll(std::string(number.substr(0, number.size() - 1))));
        else if (!reader->hops.empty())
            hop = &reader->hops.back();
        std::vector<std::string_view> answer = split_words(line.substr(branch + 3));
        answer.resize(std::min<size_t>(answer.size(), 2));
        if (hop) {
            const size_t before = hop->responders.size();
            read_responders(answer, 0, hop);
            // mtr prints ??? for a hop that gave no answer.
            if (hop->responders.size() == before && !answer.empty() && answer[0] != "???" &&
                hop->unaddressed.empty())
                hop->unaddressed = answer[0];
        }
    } else if (words.size() >= 3 && (words[0] == "h" || words[0] == "d" || words[0] == "x") &&
               all_digits(words[1]) && words[1].size() < 10) {
        read_raw_line(reader, words);
    } else if (all_digits(words[0]) && words[0].size() < 10) {
        read_responders(words, 1, hop_numbered(reader, std::stoll(std::string(words[0]))));
    } else if (is_space(raw_line[0]) && !reader->hops.empty()) {
        // Some traceroutes print further answers to a hop on lines of their own.
        read_responders(words, 0, &reader->hops.back());
    }
    return true;
}

static bool end_trace_input(TraceReader *reader)
{
    end_trace(reader);
    end_raw_run(reader);
    if (!reader->recognised)
        tool_report("%s: no traceroute or mtr output in it", input_name(reader->input).c_str());
    return reader->recognised;
}

// Every line of `input` into `traces`; false, having said why, where the
// input is refused or cannot be read.
static bool read_trace_lines(TraceMap *traces, LineInput *input)
{
    TraceReader reader{traces, input->name, {}, {}, false};
    std::string_view line;
    while (line_input_next(input, &line))
        if (!read_trace_line(&reader, line, input->line))
            return false;
    return !input->failed && end_trace_input(&reader);
}

bool trace_text_parse(const std::string &text, const std::string &name, Map *map)
{
    TraceMap traces{};
    TraceReader reader{&traces, name, {}, {}, false};
    int64_t line_number = 0;
    bool ok = true;
    for (size_t at = 0, next = 0; ok && at < text.size(); at = next)
        ok = read_trace_line(&reader, std::string_view(text).substr(at, line_length(text, at, &next)), ++line_number);
    ok = ok && end_trace_input(&reader);
    *map = std::move(traces.maker.map);
    return ok;
}

bool trace_lines_parse(LineInput *input, Map *map)
{
    TraceMap traces{};
    const bool ok = read_trace_lines(&traces, input);
    *map = std::move(traces.maker.map);
    return ok;
}

int traceroute_command(const Options &options)
{
    std::vector<std::string> inputs;
    if (!command_inputs("traceroute", options, &inputs))
        return 2;
    TraceMap traces{};
    for (const std::string &path : inputs) {
        LineInput input;
        if (!line_input_open(&input, path))
            return 1;
        const bool read = read_trace_lines(&traces, &input);
        line_input_close(&input);
        if (!read)
            return 1;
    }
    // Lines that only look like hops (a list starting with numbers, or
    // IPv6 hops alone) must not replace a map with an empty one.
    if (traces.maker.map.hosts.empty()) {
        tool_report("traceroute: no IPv4 hop in %s", inputs_name(inputs, "the inputs").c_str());
        return 1;
    }
    return save_map(options.output.empty() ? "web.dat" : options.output, traces.maker.map) ? 0 : 1;
}
