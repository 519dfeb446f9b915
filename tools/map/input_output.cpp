#include "tools/map/map_tool.h"

#include "runtime/runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string input_name(const std::string &path) { return path == "-" ? "standard input" : path; }

std::string inputs_name(const std::vector<std::string> &inputs, const char *several)
{
    return inputs.size() == 1 ? input_name(inputs[0]) : several;
}

bool read_input(const std::string &path, bool dash_is_stdin, std::string *bytes)
{
    const bool from_stdin = dash_is_stdin && path == "-";
    FILE *file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        tool_report("cannot open %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    bytes->clear();
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes->append(block, got);
    const bool failed = std::ferror(file);
    const int error = errno;
    if (!from_stdin)
        std::fclose(file);
    if (failed)
        tool_report("cannot read %s: %s", from_stdin ? "standard input" : path.c_str(), std::strerror(error));
    return !failed;
}

bool write_output(const std::string &path, const std::string &bytes)
{
    return write_output(path, std::vector<std::string_view>{bytes});
}

bool write_output(const std::string &path, const std::vector<std::string_view> &pieces)
{
    if (output_write_bytes(path.c_str(), pieces.data(), pieces.size()))
        return true;
    tool_report("cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
}

bool map_file_operand(const char *command, const Options &options, std::string *path)
{
    if (options.operands.size() > 1) {
        tool_report("%s: one map file at most (see zintrova-map %s --help)", command, command);
        return false;
    }
    *path = options.operands.empty() ? "web.dat" : options.operands[0];
    return true;
}

bool command_inputs(const char *command, const Options &options, std::vector<std::string> *inputs)
{
    *inputs = options.operands;
    if (inputs->empty())
        inputs->push_back("-");
    if (std::count(inputs->begin(), inputs->end(), "-") > 1) {
        tool_report("%s: standard input can be read only once", command);
        return false;
    }
    return true;
}

bool line_input_open(LineInput *input, const std::string &path)
{
    const bool from_stdin = path == "-";
    *input = LineInput{from_stdin ? stdin : std::fopen(path.c_str(), "rb"), input_name(path), 0, {},
                       0, false, false};
    if (!input->file)
        tool_report("cannot open %s: %s", path.c_str(), std::strerror(errno));
    return input->file != nullptr;
}

bool line_input_next(LineInput *input, std::string_view *line)
{
    for (;;) {
        const size_t end = input->buffer.find_first_of("\r\n", input->at);
        // A CR at the buffer's end may be the first half of a CRLF.
        const bool whole = end != std::string::npos && (input->buffer[end] == '\n' || end + 1 < input->buffer.size() || input->end);
        if (whole || (input->end && input->at < input->buffer.size())) {
            size_t next;
            *line = std::string_view(input->buffer).substr(input->at, line_length(input->buffer, input->at, &next));
            input->at = next;
            ++input->line;
            return true;
        }
        if (input->end)
            return false;
        input->buffer.erase(0, input->at);
        input->at = 0;
        char block[65536];
        const size_t got = std::fread(block, 1, sizeof block, input->file);
        input->buffer.append(block, got);
        if (got < sizeof block) {
            input->end = true;
            if (std::ferror(input->file)) {
                input->failed = true;
                tool_report("cannot read %s: %s", input->name.c_str(), std::strerror(errno));
                return false;
            }
        }
    }
}

void line_input_close(LineInput *input)
{
    if (input->file && input->file != stdin)
        std::fclose(input->file);
    input->file = nullptr;
}
