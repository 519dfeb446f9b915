// The map tool's inputs and outputs: how inputs are named, the line reader
// every text importer shares (any line ending, any read size, each
// byte searched once), and outputs written whole through the runtime.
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

// Hands the importers their text a line at a time from a descriptor, a callback or a string, and
// settles operands and output for the commands. A line_input_over_* call resets a LineInput;
// line_input_next then works through its one buffer, refilling it when no whole line is left,
// until it returns false, and failed tells a read error from the end. A line is a view into that
// buffer, so the next call may move or free its bytes. line_input_close closes only a descriptor
// that line_input_open opened.
std::string input_name(const std::string &path) { return path == "-" ? "standard input" : path; }

std::string inputs_name(const std::vector<std::string> &inputs, const char *several)
{
    return inputs.size() == 1 ? input_name(inputs[0]) : several;
}

bool write_output(const std::string &path, const std::string &bytes)
{
    return write_output(path, std::vector<std::string_view>{bytes});
}

bool write_output(const std::string &path, const std::vector<std::string_view> &pieces)
{
    if (output_write_bytes(path.c_str(), pieces.data(), pieces.size()))
        return true;
    // errno must still be as the failed write left it, so nothing may come between the two.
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
    // A second "-" would find the stream already used up.
    if (std::count(inputs->begin(), inputs->end(), "-") > 1) {
        tool_report("%s: standard input can be read only once", command);
        return false;
    }
    return true;
}

bool line_input_open(LineInput *input, const std::string &path)
{
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Kept at once, because setting up the input allocates strings and may change errno before the
    // message is made.
    const int error = errno;
    line_input_over_descriptor(input, fd, input_name(path));
    if (fd < 0) {
        tool_report("cannot open %s: %s", path.c_str(), std::strerror(error));
        return false;
    }
    input->owns_fd = !from_stdin;
    return true;
}

// The descriptor stays the caller's: owns_fd is false until line_input_open sets it.
void line_input_over_descriptor(LineInput *input, int fd, const std::string &name)
{
    *input = LineInput{fd, false, nullptr, nullptr, name, 0, {}, 0, 0, 0, std::string::npos, 0, 65536, false, false};
}

void line_input_over_reader(LineInput *input, LineRead read, void *source, const std::string &name)
{
    // The -1 is never read from, since line_input_next prefers a callback that is set.
    line_input_over_descriptor(input, -1, name);
    input->read = read;
    input->source = source;
}

void line_input_over_text(LineInput *input, std::string_view text, const std::string &name)
{
    line_input_over_descriptor(input, -1, name);
    input->buffer.assign(text);
    input->filled = text.size();
    // The whole text is in the buffer already, so line_input_next must never try to read more.
    input->end = true;
}

// The current line starts at `at`, and the `scanned` bytes after it are known to hold no line end.
bool line_input_next(LineInput *input, std::string_view *line)
{
    for (;;) {
        const char *base = input->buffer.data();
        const size_t filled = input->filled, from = input->at + input->scanned;
        // Each byte is searched once, however many reads a line takes. The
        // LF found is kept for the lines before it, so that lines ended by a
        // lone CR do not each search on to the buffer's end.
        size_t lf = input->lf;
        if (lf == std::string::npos || lf < from) {
            // With no LF known, the bytes before lf_limit are known to hold none; with one already
            // passed, the bytes after it are still unsearched.
            const size_t start = lf == std::string::npos ? std::max(from, input->lf_limit) : from;
            const void *found = std::memchr(base + start, '\n', filled - start);
            lf = found ? size_t(static_cast<const char *>(found) - base) : std::string::npos;
            input->lf = lf;
            input->lf_limit = filled;
        }
        const size_t lf_end = lf == std::string::npos ? filled : lf;
        const void *cr = std::memchr(base + from, '\r', lf_end - from);
        const size_t end = cr ? size_t(static_cast<const char *>(cr) - base) : lf_end;
        if (end < filled) {
            const bool at_cr = base[end] == '\r';
            // A CR at the buffer's end may be the first half of a CRLF.
            if (!at_cr || end + 1 < filled || input->end) {
                *line = std::string_view(base + input->at, end - input->at);
                // In "ab\r\ncd" the CR is at 2 and the LF at 3, so `at` becomes 4 and the pair
                // ends one line, not two.
                input->at = end + 1 + (at_cr && end + 1 < filled && base[end + 1] == '\n' ? 1 : 0);
                input->scanned = 0;
                ++input->line;
                return true;
            }
            // Stops short of the CR, so that it is found again once the next byte is known.
            input->scanned = end - input->at;
        } else if (input->end) {
            // Text that ends with a line end gives no empty line after it.
            if (input->at == filled)
                return false;
            *line = std::string_view(base + input->at, filled - input->at);
            input->at = filled;
            input->scanned = 0;
            ++input->line;
            return true;
        } else {
            input->scanned = filled - input->at;
        }
        // What is left is part of one line: moved to the front, so that the
        // buffer holds the longest line and one read, not the input.
        if (input->at > 0) {
            std::memmove(input->buffer.data(), base + input->at, filled - input->at);
            input->filled -= input->at;
            if (input->lf != std::string::npos)
                input->lf -= input->at;
            input->lf_limit = input->lf_limit > input->at ? input->lf_limit - input->at : 0;
            input->at = 0;
        }
        // At least 1, since a read into no room returns 0 and would pass for the end of the input.
        const size_t least = std::max<size_t>(input->block, 1);
        if (input->buffer.size() - input->filled < least)
            input->buffer.resize(std::max(2 * input->buffer.size(), input->filled + least));
        char *into = input->buffer.data() + input->filled;
        const size_t room = input->buffer.size() - input->filled;
        int64_t got;
        // A callback must set errno when it returns a negative count: EINTR repeats the call,
        // anything else is reported.
        do
            got = input->read ? input->read(input->source, into, room) : int64_t(::read(input->fd, into, room));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            input->end = input->failed = true;
            tool_report("cannot read %s: %s", input->name.c_str(), std::strerror(errno));
            return false;
        }
        // The loop goes round once more after the end, to give out an unterminated last line or
        // one whose CR was held back.
        if (got == 0)
            input->end = true;
        input->filled += std::min(size_t(got), room);
    }
}

void line_input_close(LineInput *input)
{
    if (input->owns_fd && input->fd >= 0)
        ::close(input->fd);
    input->fd = -1;
    input->owns_fd = false;
}
