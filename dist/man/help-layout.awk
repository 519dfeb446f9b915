# help-layout.awk: one of our help texts laid out as help2man reads a help
# text, its words unchanged (run with -v program=NAME):
# - the usage lines become one line a form, "Usage:" then "  or:" (a usage
#   line that does not open with the program's name carries on the form
#   above), help2man's synopsis;
# - a list of options (indented lines from "-") that opens a paragraph is
#   headed "Options:", and the next paragraph at the margin goes back to the
#   description; "Exit status: ..." opens a section of its own;
# - help2man takes an option's paragraph to be indented as its first line's
#   text: an option alone on its line takes the next line's text beside it,
#   the later lines are moved right to meet the first's text, and a table
#   indented deeper within them is set apart so that its rows stay rows;
# - a line at the margin that ends in ":" over an indented list stays a
#   sentence (help2man would make it a subsection's title);
# - a list item "  - ..." takes its deeper indented lines onto its own (a
#   deeper indent would be a paragraph of its own) and is tagged "-", so that
#   the items stay apart.
BEGIN { in_usage = 1; section = "description" }

in_usage {
    if ($0 == "") {
        print "Usage: " form[1]
        for (i = 2; i <= forms; i++)
            print "  or: " form[i]
        print ""
        in_usage = 0
        next
    }
    line = $0
    sub(/^usage: +/, "", line)
    sub(/^ +/, "", line)
    if (forms == 0 || index(line, program " ") == 1)
        form[++forms] = line
    else
        form[forms] = form[forms] " " line
    next
}

{
    line = $0
    if (alone != "") {
        if (line != "" && line !~ /^ *-/ && indent_of(line) > indent_of(alone)) {
            sub(/^ +/, "", line)
            line = alone "  " line
            alone = ""
        } else {
            lay_out(alone)
            alone = ""
        }
    }
    if (line ~ /^ +-[^ ]/ && line !~ /^ +[^ ]+( [^ ]+)*  /)
        alone = line
    else
        lay_out(line)
}

END {
    if (alone != "")
        lay_out(alone)
    if (item != "")
        print item
}

function lay_out(line,    indent)
{
    indent = indent_of(line)
    if (item != "") {
        if (line != "" && indent == item_indent + 2) {
            sub(/^ +/, "", line)
            item = item " " line
            return
        }
        print item
        item = ""
    }
    if (option_text > 0 && line != "" && indent > 2 && line !~ /^ +-/) {
        if (shift == "")
            shift = indent < option_text ? option_text - indent : 0
        line = spaces(shift) line
        if (indent + shift > option_text && !nested) {
            print ""
            nested = 1
        }
        print line
        previous = line
        return
    }
    option_text = 0
    shift = ""
    nested = 0
    if (previous == "" && line ~ /^Exit status: /) {
        print "*Exit status*"
        sub(/^Exit status: /, "", line)
        section = "exit"
    } else if (previous == "" && line ~ /^[^ ]/ && section != "description") {
        print "*Description*"
        section = "description"
    } else if (previous == "" && line ~ /^ +-/ && section == "description") {
        print "Options:"
        section = "options"
    }
    if (previous ~ /^[^ ].*:$/ && line ~ /^ /)
        print ""
    previous = line
    if (line ~ /^ +- /) {
        item = line
        sub(/- /, "-  ", item)
        item_indent = indent
        return
    }
    if (line ~ /^ +-/ && match(line, /^ +[^ ]+( [^ ]+)*  +/))
        option_text = RLENGTH
    print line
}

function indent_of(line)
{
    match(line, /^ */)
    return RLENGTH
}

function spaces(count,    text)
{
    text = ""
    while (count-- > 0)
        text = text " "
    return text
}
