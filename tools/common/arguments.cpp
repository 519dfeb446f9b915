// The tools' command-line reader: one argument a call against a table of
// options, so that every tool reads "-o FILE", "-o=FILE", --help and "--"
// alike and words its own refusals.
#include "tools/common/tools_common.h"

#include <string_view>
#include <utility>

// Reading begins at index 1, after the program's own name, with no "--" seen yet.
ToolArguments tool_arguments_start(int argc, char **argv, const ToolOption *options, int option_count, int rules)
{
    return ToolArguments{argc, argv, options, option_count, rules, 1, false};
}

ToolArgument tool_next_argument(ToolArguments *arguments)
{
    if (arguments->next >= arguments->argc)
        return ToolArgument{tool_argument_end, -1, nullptr, {}};
    // The index moves on before the word is judged, so whatever is returned, the next call starts
    // after this word.
    const char *text = arguments->argv[arguments->next++];
    const std::string_view word = text;
    const bool dash_words = arguments->rules & tool_dash_words;
    // Only the first "--" is swallowed: with the flag set, a later one is an operand, and this
    // call to itself cannot repeat.
    if (dash_words && !arguments->options_ended && word == "--") {
        arguments->options_ended = true;
        return tool_next_argument(arguments);
    }
    // The empty test must come before word[0].
    if (arguments->options_ended || word.empty() || word[0] != '-' || (dash_words && word == "-"))
        return ToolArgument{tool_argument_operand, -1, text, {}};
    if (word == "-h" || word == "--help")
        return ToolArgument{tool_argument_help, -1, text, {}};
    const size_t equals = word.find('=');
    const bool joined = equals != std::string_view::npos;
    for (int k = 0; k < arguments->option_count; ++k) {
        const ToolOption &option = arguments->options[k];
        // Without '=' the position is npos and substr gives the whole word; "-o=a=b" splits at its
        // first '=' into "-o" and "a=b".
        if (word.substr(0, equals) != option.name)
            continue;
        if (!option.takes_value)
            return ToolArgument{joined ? tool_argument_unknown : tool_argument_option, joined ? -1 : k, text, {}};
        if (!joined && arguments->next >= arguments->argc)
            return ToolArgument{tool_argument_no_value, k, text, {}};
        // A separate value is taken whatever it looks like: "-o --help" gives the value "--help".
        std::string value(joined ? word.substr(equals + 1) : arguments->argv[arguments->next++]);
        const bool missing = value.empty() && (arguments->rules & tool_empty_value_missing);
        return ToolArgument{missing ? tool_argument_no_value : tool_argument_option, k, text, std::move(value)};
    }
    return ToolArgument{tool_argument_unknown, -1, text, {}};
}

// Gathers arguments until the end or the first refusal, which the caller tells apart by the
// returned kind; what came before a refusal stays in the line.
ToolArgument tool_read_command_line(ToolArguments *arguments, ToolCommandLine *line)
{
    for (;;) {
        ToolArgument argument = tool_next_argument(arguments);
        switch (argument.kind) {
        case tool_argument_operand:
            line->operands.emplace_back(argument.text);
            break;
        case tool_argument_help:
            line->help = true;
            break;
        case tool_argument_option:
            line->values.push_back(ToolValue{argument.option, std::move(argument.value)});
            break;
        case tool_argument_unknown:
            // Reached only when the table did not accept the word; "--version=1" does not match
            // and is refused.
            if (std::string_view(argument.text) == "--version") {
                line->version = true;
                break;
            }
            return argument;
        case tool_argument_end:
        case tool_argument_no_value:
            return argument;
        }
    }
}
