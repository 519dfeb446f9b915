// build's list forms, as heat-map tools read them: "ADDRESS VALUE" lines
// (--values), or a CSV file whose header names the address column
// (--column, with --value-column for values), read a line at a time;
// --merge and --skip-bad for either. Values are kept, one a host, for the
// values file beside the map.
#include "tools/map/map_tool.h"

#include "runtime/wide.h"

#include <cmath>
#include <cstdlib>

namespace {

struct ListReader {
    const Options *options;
    // The hosts as the file holds them, as build's text form makes them: a
    // list of 10,000,000 addresses takes its map file's size, not a record
    // and a string a host.
    MapRecords records;
    bool keeps_values;          // --values, or --column with --value-column
    std::vector<double> values; // one a host where keeps_values
    FlatTable by_address; // with --merge
    // The x87 format's exponent reaches far beyond a double's: no count of
    // finite doubles can make this sum overflow.
    Wide value_sum;
    int64_t merged, skipped, first_skipped_line;
    std::string first_skip_reason;
    // CSV: the header's columns of the address, the name and the value (-1:
    // none), and what it holds, for the message when a column is missing.
    bool header_read;
    int64_t address_column, name_column, value_column;
    int64_t columns;
    std::string first_columns;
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

// The sum as the closing line gives it: as a double where it is one.
std::string format_sum(Wide sum)
{
    const double rounded = static_cast<double>(sum);
    return std::isfinite(rounded) ? tool_printf("%.17g", rounded) : tool_printf("%.17Lg", sum);
}

bool same_name(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The CSV field that starts at *at: commas between fields, double quotes
// around one that holds commas or quotes ("" is one quote), an unquoted one
// trimmed. Copied into *field only when `keep`, so that only the columns
// asked for are ever copied. *at moves past the field's comma, or to npos
// after the last field. False for an unterminated quote or bytes after a
// closing quote.
bool csv_field(std::string_view line, size_t *at, bool keep, std::string *field)
{
    size_t i = *at;
    if (keep)
        field->clear();
    if (i < line.size() && line[i] == '"') {
        for (++i;;) {
            const size_t quote = line.find('"', i);
            if (quote == std::string_view::npos)
                return false;
            if (keep)
                field->append(line.substr(i, quote - i));
            i = quote + 1;
            if (i >= line.size() || line[i] != '"')
                break;
            if (keep)
                field->push_back('"');
            ++i;
        }
        if (i < line.size() && line[i] != ',')
            return false;
    } else {
        const size_t comma = line.find(',', i);
        const size_t end = comma == std::string_view::npos ? line.size() : comma;
        if (keep)
            field->assign(trim(line.substr(i, end - i)));
        i = end;
    }
    *at = i < line.size() ? i + 1 : std::string_view::npos;
    return true;
}

// The line's host, or with --merge its value added to the first host of its
// address; the reason it cannot be, or null. A merged sum is kept as a
// double, so one past a double's range is refused with the line that makes
// it (the closing line's sum of all values has room for any).
const char *add_host(ListReader *reader, uint32_t address, std::string_view name, double value)
{
    // Host indices, and the file's count, are 32-bit and signed.
    if (reader->records.hosts == INT32_MAX)
        return "the map holds 2147483647 hosts already, as many as its file can count";
    if (reader->options->merge.empty()) {
        map_records_add_host(&reader->records, address, name);
    } else {
        bool added;
        const int32_t host = flat_table_find_or_add(&reader->by_address, address, int32_t(reader->records.hosts), &added);
        if (!added) {
            if (reader->keeps_values) {
                const double sum = reader->values[size_t(host)] + value;
                if (!std::isfinite(sum))
                    return "the values of this address sum past a double's range";
                reader->values[size_t(host)] = sum;
                reader->value_sum += value;
            }
            ++reader->merged;
            return nullptr;
        }
        map_records_add_host(&reader->records, address, name);
    }
    if (reader->keeps_values) {
        reader->values.push_back(value);
        reader->value_sum += value;
    }
    return nullptr;
}

// The header: where the columns asked for are, matched as spreadsheets
// match names, whatever their case.
const char *read_header(ListReader *reader, std::string_view line)
{
    const size_t columns_named = 8;
    std::string field;
    for (size_t at = 0; at != std::string_view::npos; ++reader->columns) {
        if (!csv_field(line, &at, true, &field))
            return "a quoted field is not closed, or has bytes after its quote";
        if (reader->address_column < 0 && same_name(field, reader->options->column))
            reader->address_column = reader->columns;
        if (reader->name_column < 0 && !reader->options->name_column.empty() &&
            same_name(field, reader->options->name_column))
            reader->name_column = reader->columns;
        if (reader->value_column < 0 && !reader->options->value_column.empty() &&
            same_name(field, reader->options->value_column))
            reader->value_column = reader->columns;
        if (reader->columns < int64_t(columns_named)) {
            const size_t longest = 40;
            const std::string shown = escape_name(std::string_view(field).substr(0, longest));
            reader->first_columns += tool_printf("%s'%s'%s", reader->columns > 0 ? ", " : "", shown.c_str(),
                                                 field.size() > longest ? "..." : "");
        }
    }
    if (reader->columns > int64_t(columns_named))
        reader->first_columns +=
            tool_printf(" and %lld more", static_cast<long long>(reader->columns - int64_t(columns_named)));
    reader->header_read = true;
    return nullptr;
}

// One line; the reason it cannot be read, or null.
const char *read_line(ListReader *reader, std::string_view raw, int64_t number)
{
    if (raw.find('\0') != std::string_view::npos)
        return "a NUL byte";
    // As spreadsheets and Windows editors begin UTF-8 text.
    if (number == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF")
        raw.remove_prefix(3);
    std::string_view line = trim(raw);
    if (reader->options->column.empty()) {
        // --values: ADDRESS VALUE, and a # that starts a word starts a comment.
        if (line.empty() || line[0] == '#')
            return nullptr;
        for (size_t hash = line.find('#'); hash != std::string_view::npos; hash = line.find('#', hash + 1))
            if (is_space(line[hash - 1])) {
                line = trim(line.substr(0, hash));
                break;
            }
        std::string_view words[3];
        uint32_t address;
        double value;
        if (split_first_words(line, words, 3) != 2)
            return "a line holds an address and a value";
        if (!parse_address(words[0], &address))
            return "not a dotted IPv4 address";
        if (!parse_value(words[1], &value))
            return "the value is not a number";
        return add_host(reader, address, {}, value);
    }
    if (line.empty())
        return nullptr;
    if (!reader->header_read)
        return read_header(reader, line);
    std::string address_field, name, value_field;
    bool has_address = false, has_value = false;
    int64_t index = 0;
    for (size_t at = 0; at != std::string_view::npos; ++index) {
        const bool is_address = index == reader->address_column, is_name = index == reader->name_column,
                   is_value = index == reader->value_column;
        std::string *into = is_address ? &address_field : is_name ? &name : &value_field;
        if (!csv_field(line, &at, is_address || is_name || is_value, into))
            return "a quoted field is not closed, or has bytes after its quote";
        has_address = has_address || is_address;
        has_value = has_value || is_value;
        if (is_name && into != &name)
            name = *into;
        if (is_value && into != &value_field)
            value_field = *into;
    }
    uint32_t address;
    if (!has_address)
        return "the line has no field in the address column";
    if (!parse_address(trim(address_field), &address))
        return "not a dotted IPv4 address in the address column";
    double value = 0;
    if (reader->keeps_values) {
        if (!has_value)
            return "the line has no field in the value column";
        const std::string_view text = trim(value_field);
        if (text.empty())
            return "the value column's field is empty";
        if (!parse_value(text, &value))
            return "the value column's field is not a number";
    }
    return add_host(reader, address, std::move(name), value);
}

std::string skipped_lines(const ListReader &reader)
{
    return tool_printf("%s skipped, the first at line %lld: %s", tool_count(reader.skipped, "line", "lines").c_str(),
                       static_cast<long long>(reader.first_skipped_line), reader.first_skip_reason.c_str());
}

// Every line of `input` into reader->records: false where build refuses the
// list, with the line to say in *message (left empty where the line reader
// has said why). A list that gives no host is refused, as the importers
// refuse a scan without one: it is not what was meant (a map given as its
// own text, a CSV of another delimiter), and would replace a map with none.
bool read_list(ListReader *reader, LineInput *input, Progress *progress, std::string *message)
{
    std::string_view line;
    while (line_input_next(input, &line)) {
        if (progress)
            progress_tick(progress, input->line);
        const char *problem = read_line(reader, line, input->line);
        const bool no_value_column = reader->keeps_values && !reader->options->column.empty() && reader->value_column < 0;
        if (reader->header_read && (reader->address_column < 0 || no_value_column)) {
            const std::string &missing =
                reader->address_column < 0 ? reader->options->column : reader->options->value_column;
            *message = tool_printf("%s:%lld: the header names no column '%s'; its columns: %s", input->name.c_str(),
                                   static_cast<long long>(input->line), escape_name(missing).c_str(),
                                   reader->first_columns.c_str());
            return false;
        }
        if (!problem)
            continue;
        if (reader->options->skip_bad.empty()) {
            *message = tool_printf("%s:%lld: %s", input->name.c_str(), static_cast<long long>(input->line), problem);
            return false;
        }
        if (reader->skipped++ == 0) {
            reader->first_skipped_line = input->line;
            reader->first_skip_reason = problem;
        }
    }
    if (input->failed)
        return false;
    if (reader->records.hosts == 0) {
        *message = tool_printf("build: no host in %s", input->name.c_str());
        if (reader->skipped > 0)
            *message += "; " + skipped_lines(*reader);
        return false;
    }
    return true;
}

ListReader list_reader(const Options &options)
{
    const bool keeps_values = !options.values.empty() || !options.value_column.empty();
    return ListReader{&options, {0, {}, {}}, keeps_values, {}, {}, 0, 0, 0, 0, {}, false, -1, -1, -1, 0, {}};
}

} // namespace

bool list_lines_parse(LineInput *input, const Options &options, Map *map, std::vector<double> *values)
{
    ListReader reader = list_reader(options);
    std::string message;
    if (!read_list(&reader, input, nullptr, &message))
        return false;
    // The records back as hosts: a name ends at its 0 byte (a line with a
    // NUL byte is refused, so no name holds one).
    map->hosts.clear();
    map->links.clear();
    for (const std::string &block : reader.records.host_bytes)
        for (size_t at = 0; at < block.size();) {
            uint32_t address = 0;
            for (int k = 0; k < 4; ++k)
                address |= uint32_t(uint8_t(block[at + size_t(k)])) << (8 * k);
            const size_t end = block.find('\0', at + 4);
            map->hosts.push_back({address, block.substr(at + 4, end - at - 4)});
            at = end + 1;
        }
    if (values)
        *values = std::move(reader.values);
    return true;
}

bool list_text_parse(const std::string &text, const Options &options, Map *map, std::vector<double> *values)
{
    LineInput input;
    line_input_over_text(&input, text, "input");
    return list_lines_parse(&input, options, map, values);
}

int build_list_command(const Options &options)
{
    if (options.operands.size() > 1)
        return tool_fail(2, "build: a list is one input (see zintrova-map build --help)");
    if (!options.values.empty() && !options.column.empty())
        return tool_fail(2, "build: --values and --column are two forms: give one");
    if (!options.name_column.empty() && options.column.empty())
        return tool_fail(2, "build: --name-column needs --column");
    if (!options.value_column.empty() && options.column.empty())
        return tool_fail(2, "build: --value-column needs --column");
    ListReader reader = list_reader(options);
    if (!reader.keeps_values && !options.values_out.empty())
        return tool_fail(2, "build: --values-out goes with --values or --value-column");
    const std::string out = options.output.empty() ? "web.dat" : options.output;
    std::string values_path;
    if (reader.keeps_values && !values_output_path("build", options, &values_path))
        return 2;
    LineInput input;
    if (!line_input_open(&input, options.operands.empty() ? "-" : options.operands[0]))
        return 1;
    Progress progress = progress_start("build", "lines read", 0);
    std::string message;
    const bool read = read_list(&reader, &input, &progress, &message);
    line_input_close(&input);
    if (!read) {
        if (!message.empty())
            tool_report("%s", message.c_str());
        return 1;
    }
    progress_end(&progress, input.line);
    if (!(reader.keeps_values ? save_map_records_and_values(out, values_path, reader.records, reader.values)
                              : save_map_records(out, reader.records)))
        return 1;
    std::string summary = "build: " + tool_count(reader.records.hosts, "host", "hosts") + ", 0 links";
    if (reader.keeps_values)
        summary += "; values sum to " + format_sum(reader.value_sum);
    if (!options.merge.empty())
        summary += "; " + tool_count(reader.merged, "repeated address", "repeated addresses") + " merged";
    if (!options.skip_bad.empty())
        summary += reader.skipped == 0 ? std::string("; no line skipped") : "; " + skipped_lines(reader);
    tool_report("%s", summary.c_str());
    return 0;
}
