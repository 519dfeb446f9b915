// The tools' one-line messages and exit statuses: errors, out of memory,
// a standard output that could not be written, --version, and the small
// text helpers their messages use.
#include "tools/common/tools_common.h"

#include "runtime/runtime.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

const char *tool_name = "";

// Allocates nothing: there is no memory left to do it with.
[[noreturn]] static void out_of_memory()
{
    output_abandon();
    const char *parts[] = {tool_name, ": out of memory\n"};
    for (const char *part : parts)
        if (write(STDERR_FILENO, part, std::strlen(part)) < 0)
            break;
    _exit(tool_exit_failed);
}

void tool_catch_out_of_memory()
{
    std::set_new_handler(out_of_memory);
    runtime_out_of_memory = out_of_memory;
}

static void report_line(const char *format, va_list args)
{
    std::fprintf(stderr, "%s: ", tool_name);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

void tool_report(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    report_line(format, args);
    va_end(args);
}

int tool_fail(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    report_line(format, args);
    va_end(args);
    return status;
}

int tool_finish(int status)
{
    // A tool that failed has said why already.
    if ((std::fflush(stdout) == 0 && !std::ferror(stdout)) || status != tool_exit_ok)
        return status;
    return tool_fail(tool_exit_failed, "cannot write standard output: %s", std::strerror(errno));
}

std::string tool_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

int tool_print_version()
{
    std::printf("%s %s\n", tool_name, ZINTROVA_VERSION);
    return tool_finish(tool_exit_ok);
}

std::string tool_count(int64_t count, const char *one, const char *many)
{
    return tool_printf("%lld %s", static_cast<long long>(count), count == 1 ? one : many);
}

bool tool_png_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0)
        return true;
    std::string extension = base.substr(dot + 1);
    for (char &c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == "png";
}
