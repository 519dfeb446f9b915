// The entry of zintrova-font, and the option parsing and file writing both commands use.
#include "tools/font/font_tool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

void print_usage(FILE *out)
{
    std::fputs("usage: zintrova-font build [-o OUT] [--size PIXELS] FONTFILE\n"
               "       zintrova-font sheet [-o OUT.png] [FONT.dat]\n"
               "       zintrova-font --help\n"
               "\n"
               "build  renders slots 0..511 of the viewer's font from an outline font\n"
               "       (slot n is code point U+n: Latin-1, Latin Extended-A, part of\n"
               "       Latin Extended-B), anti-aliased, every glyph on one baseline and\n"
               "       one height. Control slots (0..31, 127..159) are empty. PIXELS is\n"
               "       the size in pixels per em, 4 to 96 (default 10). OUT defaults to\n"
               "       font.dat.\n"
               "sheet  draws a font file (default font.dat), read as the viewer reads\n"
               "       it, to an RGB PNG (default font-sheet.png): 32 × 16 cells labelled\n"
               "       with their slot numbers, each glyph white on its own box, then\n"
               "       sample text.\n"
               "\n"
               "Exit status: 0 done, 1 failed (nothing written), 2 bad command line.\n",
               out);
}

void report(const std::string &message) { std::fprintf(stderr, "zintrova-font: %s\n", message.c_str()); }

static bool option_value(int argc, char **argv, int *i, const char *name, std::string *value)
{
    const std::string arg = argv[*i];
    const size_t name_length = std::strlen(name);
    if (arg.size() > name_length && arg.compare(0, name_length, name) == 0 && arg[name_length] == '=') {
        *value = arg.substr(name_length + 1);
        return true;
    }
    if (*i + 1 >= argc) {
        report(std::string("option ") + name + " needs a value");
        return false;
    }
    *value = argv[++*i];
    return true;
}

static bool is_option(const std::string &arg, const char *name)
{
    const size_t n = std::strlen(name);
    return arg.compare(0, n, name) == 0 && (arg.size() == n || arg[n] == '=');
}

bool parse_command_line(int argc, char **argv, bool accepts_size, CommandLine *line)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
            line->operands.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "-h" || arg == "--help") {
            line->help = true;
        } else if (is_option(arg, "-o") || is_option(arg, "--output")) {
            if (!option_value(argc, argv, &i, arg[1] == 'o' ? "-o" : "--output", &line->output))
                return false;
        } else if (accepts_size && is_option(arg, "--size")) {
            if (!option_value(argc, argv, &i, "--size", &line->size))
                return false;
            line->size_given = true;
        } else {
            report("unknown option " + arg + " (see --help)");
            return false;
        }
    }
    return true;
}

bool replace_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Beside the target, so that the rename stays within one file system.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        report("cannot create a file beside " + path + ": " + std::strerror(errno));
        return false;
    }
    bool ok = fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    int saved_errno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved_errno = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved_errno = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        report("cannot write " + path + ": " + std::strerror(saved_errno));
    }
    return ok;
}

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build")
        return build_command(argc - 1, argv + 1);
    if (command == "sheet")
        return sheet_command(argc - 1, argv + 1);
    if (command == "--help" || command == "-h" || command == "help") {
        print_usage(stdout);
        return exit_ok;
    }
    if (command.empty())
        report("no command given");
    else
        report("unknown command " + command);
    print_usage(stderr);
    return exit_usage;
}
