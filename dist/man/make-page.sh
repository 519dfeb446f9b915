#!/usr/bin/env bash
# make-page.sh HELP2MAN OUT PROGRAM COMMAND SUMMARY INCLUDE...
# Writes OUT, the gzipped manual page of PROGRAM (COMMAND "-") or of one of
# its commands (page PROGRAM-COMMAND), made by help2man from the program's
# own --help and --version laid out by help-layout.awk, with the sections of
# the INCLUDE files. SUMMARY is the NAME line; "-" takes the command's line
# of the program's own list. A program whose usage is "PROGRAM COMMAND ..."
# names its commands' pages under SEE ALSO.
set -euo pipefail
help2man=$1 out=$2 program=$3 command=$4 summary=$5
shift 5
here=$(dirname "$(realpath "$0")")
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" --help > "$work/overview"
if [ "$command" = - ]; then
    page=$name
    cp "$work/overview" "$work/help"
else
    page=$name-$command
    "$program" "$command" --help > "$work/help"
    if [ "$summary" = - ]; then
        summary=$(awk -v command="$command" '/^  [a-z]/ && $1 == command { $1 = ""; sub(/^ +/, ""); print; exit }' \
                  "$work/overview")
    fi
fi
[ -n "$summary" ] && [ "$summary" != - ] || { echo "make-page.sh: $name --help lists no command $command" >&2; exit 1; }
version=$("$program" --version | sed -n '1s/^[^ ]* //p')
awk -v program="$name" -f "$here/help-layout.awk" "$work/help" > "$work/text"

includes=()
for include in "$@"; do
    includes+=(--include "$(realpath "$include")")
done
if [ "$command" = - ] && head -1 "$work/help" | grep -q "^usage: $name COMMAND "; then
    {
        echo "[>SEE ALSO]"
        echo ".PP"
        echo "Each command has a page of its own, which \\fBman ${name//-/\\-}\\fR \\fICOMMAND\\fR shows too:"
        awk -v name="$name" '/^  [a-z]/ { pages[++count] = name "-" $1 }
            END {
                for (i = 1; i <= count; i++) {
                    gsub(/-/, "\\-", pages[i])
                    print ".BR \\%" pages[i] " (1)" (i < count ? "," : "")
                }
            }' "$work/help"
    } > "$work/commands.h2m"
    includes+=(--include "$work/commands.h2m")
fi

# help2man learns the page's text by running it with --help and --version:
# a stand-in answers with the text laid out, and with the page's name. The
# pages are English, their month too, whatever the builder's locale.
mkdir "$work/bin"
printf '#!/bin/sh\ncase "$1" in\n--version) echo "%s %s" ;;\n*) cat "$(dirname "$0")/../text" ;;\nesac\n' \
    "$page" "$version" > "$work/bin/$page"
chmod +x "$work/bin/$page"
(cd "$work/bin" && LC_ALL=C.UTF-8 "$help2man" --no-info --section 1 --name "$summary" \
    --source "zintrova $version" --manual "User Commands" "${includes[@]}" --output "$work/page.1" "./$page")
gzip -9 -n -c "$work/page.1" > "$out.new"
mv "$out.new" "$out"
