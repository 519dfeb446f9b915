#include "tools/map/map_tool.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool parse_options(const char *command, int argc, char **argv, std::vector<std::string_view> taken, Options *options)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            options->operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        bool known = false;
        for (std::string_view t : taken)
            known = known || t == name;
        if (!known) {
            report_error("%s: unknown option %s (see zintrova-map %s --help)", command, argv[i], command);
            return false;
        }
        std::string value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            report_error("%s: option %s needs a value", command, argv[i]);
            return false;
        }
        if (value.empty()) {
            report_error("%s: option %.*s needs a value", command, int(name.size()), name.data());
            return false;
        }
        if (name == "-o")
            options->output = value;
        else if (name == "--hosts")
            options->hosts = value;
        else if (name == "--links")
            options->links = value;
        else
            options->seed = value;
    }
    return true;
}

void report_error(const char *format, ...)
{
    std::fputs("zintrova-map: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

std::string text_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

bool read_input(const std::string &path, bool dash_is_stdin, std::string *bytes)
{
    const bool from_stdin = dash_is_stdin && path == "-";
    FILE *file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        report_error("cannot open %s: %s", path.c_str(), std::strerror(errno));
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
        report_error("cannot read %s: %s", from_stdin ? "standard input" : path.c_str(), std::strerror(error));
    return !failed;
}

static int write_all(int fd, const std::string &bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written >= 0)
            done += size_t(written);
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool write_output(const std::string &path, const std::string &bytes)
{
    struct stat target;
    if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        // A device or pipe (-o /dev/stdout) is written through: renaming onto
        // it would replace it.
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        int error = fd < 0 ? errno : write_all(fd, bytes);
        if (fd >= 0 && close(fd) != 0 && !error)
            error = errno;
        if (error)
            report_error("cannot write %s: %s", path.c_str(), std::strerror(error));
        return !error;
    }
    // A link to a file has the file replaced, not the link.
    char *resolved = realpath(path.c_str(), nullptr);
    const std::string final_path = resolved ? resolved : path;
    std::free(resolved);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = text_printf("%s.%ld-%d.part", final_path.c_str(), long(getpid()), attempt);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        report_error("cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    int error = write_all(fd, bytes);
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && std::rename(temporary.c_str(), final_path.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        report_error("cannot write %s: %s", path.c_str(), std::strerror(error));
    }
    return !error;
}

static void put_uint32(std::string *out, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out->push_back(char(value >> (8 * k) & 0xFF));
}

bool save_map(const std::string &path, const Map &map)
{
    if (map.hosts.size() > INT32_MAX || map.links.size() > INT32_MAX) {
        report_error("%s: a map file holds at most %d hosts and as many links", path.c_str(), INT32_MAX);
        return false;
    }
    size_t size = 8 + 8 * map.links.size();
    for (const Host &host : map.hosts)
        size += 5 + host.name.size();
    std::string bytes;
    bytes.reserve(size);
    put_uint32(&bytes, uint32_t(map.hosts.size()));
    put_uint32(&bytes, uint32_t(map.links.size()));
    for (const Host &host : map.hosts) {
        put_uint32(&bytes, host.address);
        bytes += host.name;
        bytes.push_back('\0');
    }
    for (const MapLink &link : map.links) {
        put_uint32(&bytes, uint32_t(link.end_a));
        put_uint32(&bytes, uint32_t(link.end_b));
    }
    return write_output(path, bytes);
}

bool parse_address(std::string_view text, uint32_t *address)
{
    uint32_t result = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        uint32_t value = 0;
        int digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (++digits > 3)
                return false;
            value = value * 10 + uint32_t(text[at] - '0');
        }
        if (digits == 0 || value > 255)
            return false;
        result |= value << (8 * part);
    }
    if (at != text.size())
        return false;
    *address = result;
    return true;
}

std::string format_address(uint32_t address)
{
    // By hand: dump prints one per host.
    char text[16];
    char *at = text;
    for (int k = 0; k < 4; ++k) {
        if (k > 0)
            *at++ = '.';
        at = std::to_chars(at, text + sizeof text, address >> (8 * k) & 0xFF).ptr;
    }
    return std::string(text, at);
}

uint32_t address_of(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | b << 8 | c << 16 | d << 24; }

std::string escape_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool end_space = c == ' ' && (i == 0 || i + 1 == name.size());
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
        const int high = i + 3 < text.size() && text[i + 1] == 'x' ? hex_value(text[i + 2]) : -1;
        const int low = high >= 0 ? hex_value(text[i + 3]) : -1;
        if (low < 0)
            return "bad escape: \\\\ is a backslash and \\xNN (two hex digits) any byte";
        if (high == 0 && low == 0)
            return "\\x00 cannot be part of a name, which ends at a 0 byte";
        name->push_back(char(high * 16 + low));
        i += 3;
    }
    return nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin]))
        ++begin;
    while (end > begin && is_space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text)
{
    std::vector<std::string_view> words;
    for (size_t at = 0; at < text.size();) {
        while (at < text.size() && is_space(text[at]))
            ++at;
        const size_t begin = at;
        while (at < text.size() && !is_space(text[at]))
            ++at;
        if (at > begin)
            words.push_back(text.substr(begin, at - begin));
    }
    return words;
}

bool all_digits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

Progress progress_start(const char *task, const char *unit, int64_t total)
{
    return Progress{task, unit, total, 0, std::chrono::steady_clock::now() + std::chrono::seconds(1), false};
}

void progress_tick(Progress *progress, int64_t done)
{
    // The clock is read only now and then: ticks come once per record.
    if (done < progress->next_look)
        return;
    progress->next_look = done + 16384;
    const auto now = std::chrono::steady_clock::now();
    if (now < progress->next_line)
        return;
    progress->next_line = now + std::chrono::seconds(1);
    progress->shown = true;
    if (progress->total > 0)
        std::fprintf(stderr, "zintrova-map: %s: %lld of %lld %s\n", progress->task, static_cast<long long>(done),
                     static_cast<long long>(progress->total), progress->unit);
    else
        std::fprintf(stderr, "zintrova-map: %s: %lld %s\n", progress->task, static_cast<long long>(done), progress->unit);
}

void progress_end(const Progress *progress, int64_t done)
{
    if (progress->shown)
        std::fprintf(stderr, "zintrova-map: %s: %lld %s, done\n", progress->task, static_cast<long long>(done),
                     progress->unit);
}
