#include "tools/common/tools_common.h"

#include <string_view>

ToolArguments tool_arguments_start(int argc, char **argv, const ToolOption *options, int option_count, bool dash_words)
{
    return ToolArguments{argc, argv, options, option_count, dash_words, 1, false};
}

ToolArgument tool_next_argument(ToolArguments *arguments)
{
    if (arguments->next >= arguments->argc)
        return ToolArgument{tool_argument_end, -1, nullptr, {}};
    const char *text = arguments->argv[arguments->next++];
    const std::string_view word = text;
    if (arguments->dash_words && !arguments->options_ended && word == "--") {
        arguments->options_ended = true;
        return tool_next_argument(arguments);
    }
    if (arguments->options_ended || word.empty() || word[0] != '-' || (arguments->dash_words && word == "-"))
        return ToolArgument{tool_argument_operand, -1, text, {}};
    if (word == "-h" || word == "--help")
        return ToolArgument{tool_argument_help, -1, text, {}};
    const size_t equals = word.find('=');
    const bool joined = equals != std::string_view::npos;
    for (int k = 0; k < arguments->option_count; ++k) {
        const ToolOption &option = arguments->options[k];
        if (word.substr(0, equals) != option.name)
            continue;
        if (!option.takes_value)
            return ToolArgument{joined ? tool_argument_unknown : tool_argument_option, joined ? -1 : k, text, {}};
        if (joined)
            return ToolArgument{tool_argument_option, k, text, std::string(word.substr(equals + 1))};
        if (arguments->next >= arguments->argc)
            return ToolArgument{tool_argument_no_value, k, text, {}};
        return ToolArgument{tool_argument_option, k, text, arguments->argv[arguments->next++]};
    }
    return ToolArgument{tool_argument_unknown, -1, text, {}};
}
