// build's list forms, as heat-map tools read them: "ADDRESS VALUE" lines
// (--values), or a CSV file whose header names the address column
// (--column), read a line at a time; --merge and --skip-bad for either.
#include "tools/map/map_tool.h"

#include <cmath>
#include <cstdlib>

namespace {

struct ListReader {
    const Options *options;
    Map map;
    FlatTable by_address; // with --merge
    double value_sum;
    int64_t merged, skipped, first_skipped_line;
    std::string first_skip_reason;
    // CSV: the header's columns of the address and the name (-1: none).
    bool header_read;
    int address_column, name_column;
};

// A decimal number, as a heat-map tool's value column holds one.
bool parse_value(std::string_view word, double *value)
{
    if (word.empty() || word.size() > 64)
        return false;
    const std::string text(word);
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(*value) &&
           text.find_first_of("xXnN") == std::string::npos; // no hex floats, inf or nan
}

// The fields of one CSV line: commas between, double quotes around a field
// that holds commas or quotes ("" is one quote). False for an unterminated
// quote or bytes after a closing quote.
bool csv_fields(std::string_view line, std::vector<std::string> *fields)
{
    fields->clear();
    size_t at = 0;
    for (;;) {
        std::string field;
        if (at < line.size() && line[at] == '"') {
            ++at;
            for (;;) {
                if (at >= line.size())
                    return false;
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += line[at++];
            }
            if (at < line.size() && line[at] != ',')
                return false;
        } else {
            const size_t comma = line.find(',', at);
            const size_t end = comma == std::string_view::npos ? line.size() : comma;
            field = std::string(trim(line.substr(at, end - at)));
            at = end;
        }
        fields->push_back(std::move(field));
        if (at >= line.size())
            return true;
        ++at; // the comma
    }
}

void add_host(ListReader *reader, uint32_t address, std::string name)
{
    if (reader->options->merge.empty()) {
        reader->map.hosts.push_back({address, std::move(name)});
        return;
    }
    bool added;
    flat_table_find_or_add(&reader->by_address, address, int32_t(reader->map.hosts.size()), &added);
    if (added)
        reader->map.hosts.push_back({address, std::move(name)});
    else
        ++reader->merged;
}

// One line; the reason it cannot be read, or null.
const char *read_line(ListReader *reader, std::string_view raw)
{
    if (raw.find('\0') != std::string_view::npos)
        return "a NUL byte";
    const std::string_view line = trim(raw);
    if (reader->options->column.empty()) {
        // --values: ADDRESS VALUE.
        if (line.empty() || line[0] == '#')
            return nullptr;
        const std::vector<std::string_view> words = split_words(line);
        uint32_t address;
        double value;
        if (words.size() != 2)
            return "a line holds an address and a value";
        if (!parse_address(words[0], &address))
            return "not a dotted IPv4 address";
        if (!parse_value(words[1], &value))
            return "the value is not a number";
        reader->value_sum += value;
        add_host(reader, address, {});
        return nullptr;
    }
    if (line.empty())
        return nullptr;
    std::vector<std::string> fields;
    if (!csv_fields(line, &fields))
        return "a quoted field is not closed, or has bytes after its quote";
    if (!reader->header_read) {
        reader->header_read = true;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] == reader->options->column && reader->address_column < 0)
                reader->address_column = int(i);
            if (fields[i] == reader->options->name_column && reader->name_column < 0)
                reader->name_column = int(i);
        }
        // Not a line to skip: nothing after it could be read.
        return nullptr;
    }
    uint32_t address;
    if (size_t(reader->address_column) >= fields.size())
        return "the line has no field in the address column";
    if (!parse_address(trim(fields[size_t(reader->address_column)]), &address))
        return "not a dotted IPv4 address in the address column";
    std::string name;
    if (reader->name_column >= 0 && size_t(reader->name_column) < fields.size())
        name = fields[size_t(reader->name_column)];
    add_host(reader, address, std::move(name));
    return nullptr;
}

} // namespace

bool list_text_parse(const std::string &text, const Options &options, Map *map)
{
    ListReader reader{&options, {}, {}, 0, 0, 0, 0, {}, false, -1, -1};
    for (size_t at = 0, next = 0; at < text.size(); at = next) {
        const char *problem = read_line(&reader, std::string_view(text).substr(at, line_length(text, at, &next)));
        if ((reader.header_read && reader.address_column < 0) || (problem && options.skip_bad.empty()))
            return false;
    }
    *map = std::move(reader.map);
    return true;
}

int build_list_command(const Options &options)
{
    if (options.operands.size() > 1)
        return tool_fail(2, "build: a list is one input (see zintrova-map build --help)");
    if (!options.values.empty() && !options.column.empty())
        return tool_fail(2, "build: --values and --column are two forms: give one");
    if (!options.name_column.empty() && options.column.empty())
        return tool_fail(2, "build: --name-column needs --column");
    ListReader reader{&options, {}, {}, 0, 0, 0, 0, {}, false, -1, -1};
    LineInput input;
    if (!line_input_open(&input, options.operands.empty() ? "-" : options.operands[0]))
        return 1;
    Progress progress = progress_start("build", "lines read", 0);
    std::string_view line;
    while (line_input_next(&input, &line)) {
        progress_tick(&progress, input.line);
        const char *problem = read_line(&reader, line);
        if (reader.header_read && reader.address_column < 0) {
            line_input_close(&input);
            return tool_fail(1, "%s:%lld: the header names no column '%s'", input.name.c_str(),
                             static_cast<long long>(input.line), escape_name(options.column).c_str());
        }
        if (!problem)
            continue;
        if (options.skip_bad.empty()) {
            line_input_close(&input);
            return tool_fail(1, "%s:%lld: %s", input.name.c_str(), static_cast<long long>(input.line), problem);
        }
        if (reader.skipped++ == 0) {
            reader.first_skipped_line = input.line;
            reader.first_skip_reason = problem;
        }
    }
    line_input_close(&input);
    if (input.failed)
        return 1;
    progress_end(&progress, input.line);
    if (!save_map(options.output.empty() ? "web.dat" : options.output, reader.map))
        return 1;
    std::string summary = tool_printf("build: %zu hosts, 0 links", reader.map.hosts.size());
    if (!options.values.empty())
        summary += tool_printf("; values sum to %.17g", reader.value_sum);
    if (!options.merge.empty())
        summary += tool_printf("; %lld repeated addresses merged", static_cast<long long>(reader.merged));
    if (!options.skip_bad.empty())
        summary += reader.skipped == 0 ? std::string("; no line skipped")
                                       : tool_printf("; %lld lines skipped, the first at line %lld: %s",
                                                     static_cast<long long>(reader.skipped),
                                                     static_cast<long long>(reader.first_skipped_line),
                                                     reader.first_skip_reason.c_str());
    tool_report("%s", summary.c_str());
    return 0;
}
