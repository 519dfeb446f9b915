#!/usr/bin/env bash
# package_test.sh DEB REFERENCE_VIEWER BUILD: unpacks the package into a root
# of its own and runs every program from there (help, a map built from a list,
# a shot of it, the viewer headless on the packaged sample with the packaged
# font, its frame against REFERENCE_VIEWER's on the repository's data); checks
# the package with lintian, the manual pages with man --warnings and against
# the help they are made of, the menu entry with desktop-file-validate (and
# as BUILD, the package's build folder, installs it under another prefix),
# and what bash completes: the map tool's commands as its help lists them,
# options, values and files of their kind.
set -euo pipefail
deb=$(realpath "$1")
reference=$(realpath "$2")
build=$(realpath "$3")
source=$(realpath "$(dirname "$0")/..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
share=$root/usr/share
for file in bin/zintrova bin/zintrova-map bin/zintrova-shot bin/zintrova-font \
            share/zintrova/web.dat share/zintrova/capture.pcap share/zintrova/font.dat \
            share/doc/zintrova/README.md share/doc/zintrova/copyright \
            share/man/man1/zintrova.1.gz share/man/man1/zintrova-map.1.gz \
            share/man/man1/zintrova-shot.1.gz share/man/man1/zintrova-font.1.gz \
            share/bash-completion/completions/zintrova-map share/applications/zintrova.desktop \
            share/icons/hicolor/256x256/apps/zintrova.png; do
    [ -e "$root/usr/$file" ] || fail "the package holds no /usr/$file"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package's dependencies were not worked out from its binaries"
# Reproducible: every file, and every manual page's month, dated as the
# changelog's last entry.
released_at=$(sed -n 's/^ -- .*>  //p' "$source/dist/changelog" | head -1)
released=$(date -u -d "$released_at" '+%Y-%m-%d %H:%M')
month=$(LC_ALL=C date -u -d "$released_at" '+%B %Y')
dates=$(TZ=UTC0 dpkg-deb -c "$deb" | awk '{ print $4, $5 }' | sort -u)
[ "$dates" = "$released" ] || fail "the package's files are dated $(echo $dates), not as the changelog ($released)"

for program in zintrova zintrova-map zintrova-shot zintrova-font; do
    "$bin/$program" --help > "$work/help.txt" || fail "$program --help failed"
    grep -q "usage: $program" "$work/help.txt" || fail "$program --help says no usage"
done

# Run from a folder of no data of its own, so that only the package's files serve.
cd "$work"
printf '10.0.0.1\n10.0.0.2\n192.168.1.7\n' | "$bin/zintrova-map" build -o list.dat
"$bin/zintrova-map" check list.dat > /dev/null || fail "the packaged zintrova-map built a damaged map"
"$bin/zintrova-shot" -o list.png --map list.dat --goto 10.0.0.0/24
[ -s list.png ] || fail "the packaged zintrova-shot wrote no picture"

printf 'move 1 500 300\ncapture 5 %s\nkeydown 5 Q\n' "$work/packaged.png" > packaged.txt
ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT=packaged.txt "$bin/zintrova" --map "$share/zintrova/web.dat" \
    || fail "the packaged viewer failed on the packaged sample"
printf 'move 1 500 300\ncapture 5 %s\nkeydown 5 Q\n' "$work/reference.png" > reference.txt
(cd "$source/data" && ZINTROVA_PLATFORM=headless ZINTROVA_SCRIPT="$work/reference.txt" "$reference")
cmp -s packaged.png reference.png || fail "the packaged viewer's frame is not the built viewer's (is the packaged font found?)"

lintian --fail-on error,warning "$deb" || fail "lintian finds fault with the package"
# A page for each program and each command the map tool's help lists, each
# shown without a warning, its synopsis the usage of the help it is made of.
pages=(zintrova zintrova-map zintrova-shot zintrova-font)
for command in $("$bin/zintrova-map" --help | awk '/^  [a-z]/ { print $1 }'); do
    pages+=("zintrova-map-$command")
done
[ "$(ls "$share/man/man1" | sort)" = "$(printf '%s.1.gz\n' "${pages[@]}" | sort)" ] \
    || fail "the manual pages are $(ls "$share/man/man1" | tr '\n' ' ')not one for each program and command"
for page in "${pages[@]}"; do
    file=$share/man/man1/$page.1.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "man --warnings on $page.1.gz: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$file" > "$work/page.txt" 2> /dev/null
    program=${page%%-map-*}
    if [ "$program" = "$page" ]; then help=$("$bin/$page" --help); else help=$("$bin/$program-map" "${page#*-map-}" --help); fi
    usage=$(sed -n '1s/^usage: *//p' <<< "$help")
    synopsis=$(sed -n '/^SYNOPSIS/{n;p;q}' "$work/page.txt" | sed 's/^ *//' | tr -s ' ')
    [ "${synopsis:0:${#usage}}" = "$usage" ] || fail "$page.1's synopsis is '$synopsis', its help's usage '$usage'"
    grep -q "^EXIT STATUS" "$work/page.txt" || fail "$page.1 has no exit status section"
    zcat "$file" | grep -q "^\.TH .* \"$month\" " || fail "$page.1 is not dated $month: $(zcat "$file" | grep '^\.TH')"
done
for page in zintrova zintrova-shot; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$share/man/man1/$page.1.gz" 2> /dev/null | grep -q "^OPTIONS" \
        || fail "$page.1 has no options section"
done
# man-db takes "man zintrova-map build" for the command's own page.
LC_ALL=C.UTF-8 man -M "$share/man" -w zintrova-map build | grep -q "/zintrova-map-build.1.gz$" \
    || fail "man zintrova-map build does not find the build command's page"
desktop-file-validate "$share/applications/zintrova.desktop" || fail "desktop-file-validate finds fault with the menu entry"
grep -q "^Exec=zintrova --windowed --map /usr/share/zintrova/web.dat$" "$share/applications/zintrova.desktop" \
    || fail "the menu entry does not start the viewer windowed on the installed sample"
# Installed from the same build under another prefix (one a menu must quote),
# the entry names what was installed there.
other="$work/other prefix"
cmake --install "$build" --prefix "$other" > /dev/null
desktop-file-validate "$other/share/applications/zintrova.desktop" || fail "desktop-file-validate finds fault with $other's menu entry"
grep -qxF "Exec=\"$other/bin/zintrova\" --windowed --map \"$other/share/zintrova/web.dat\"" "$other/share/applications/zintrova.desktop" \
    || fail "the menu entry installed under $other says $(grep ^Exec "$other/share/applications/zintrova.desktop")"

# What bash offers for the last word of a command line (a trailing space: an
# empty word), through the function "complete -p" names for the command.
complete_line() {
    bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1/zintrova"; source "$1/zintrova-map"; source "$1/zintrova-shot"; source "$1/zintrova-font"
        line=$2
        read -r -a COMP_WORDS <<< "$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=$line; COMP_POINT=${#line}
        function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        [ -n "$function" ] || exit 1
        "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$share/bash-completion/completions" "$1"
}
mkdir -p files/folder && cd files
touch map.dat shot.png notes.txt trace.pcap scan.xml map.dat.values
# The commands offered for "zintrova-map <TAB>" are those its --help lists.
commands=$("$bin/zintrova-map" --help | awk '/^  [a-z]/ { print $1 }' | sort | tr '\n' ' ')
offered=$(complete_line "zintrova-map " | tr ' ' '\n' | grep -v '^-' | tr '\n' ' ') || fail "no completion for zintrova-map"
[ "$offered" = "$commands" ] || fail "zintrova-map <TAB> offers $offered, its help lists $commands"
while IFS='|' read -r line expected; do
    offered=$(complete_line "$line") || fail "no completion for '$line'"
    [ "$offered" = "$expected" ] || fail "'$line<TAB>' offers '$offered', not '$expected'"
done <<'CASES'
zintrova-map pcap --v|--values --values-out 
zintrova-map pcap --values |bytes packets 
zintrova-map build -o |folder map.dat 
zintrova-map pcap |folder trace.pcap 
zintrova-map nmap |folder scan.xml 
zintrova-map check --values |folder map.dat.values 
zintrova --map |folder map.dat 
zintrova --annotate |folder notes.txt 
zintrova --win|--windowed 
zintrova-shot -o |folder shot.png 
zintrova-shot --links |off on 
zintrova-font |--help --version build sheet 
CASES
# The options offered after a dash are those the help names, in the usage
# form of that command and in its list of options (--help and --version
# aside), for every program and command.
help_options() {
    local program=$1 command=${2:-}
    { if [ -n "$command" ] && [ "$program" = zintrova-map ]; then "$bin/$program" "$command" --help; else "$bin/$program" --help; fi; } |
        awk -v program="$program" -v command="$command" '
            usage && $0 == "" { usage = 0 }
            NR == 1 { usage = 1 }
            usage {
                line = $0; sub(/^usage: +/, "", line); sub(/^ +/, "", line)
                if (index(line, program " ") == 1) keep = command == "" || index(line, program " " command " ") == 1
                if (keep) print_options(line)
                next
            }
            /^  -[-a-z]/ { print_options($1) }
            function print_options(text,    words, count, i) {
                count = split(text, words, /[][ |]+/)
                for (i = 1; i <= count; i++)
                    if (words[i] ~ /^--?[a-z][-a-z]*$/ && words[i] != "--help" && words[i] != "--version")
                        print words[i]
            }' | sort -u | tr '\n' ' '
}
for line in zintrova zintrova-shot zintrova-map "zintrova-font build" "zintrova-font sheet" \
            $(for command in $commands; do echo "zintrova-map:$command"; done); do
    line=${line/:/ }
    offered=$(complete_line "$line -" | tr ' ' '\n' | awk '$0 != "" && $0 != "--help" && $0 != "--version"' | sort -u | tr '\n' ' ')
    named=$(help_options $line)
    [ "$offered" = "$named" ] || fail "'$line -<TAB>' offers '$offered', its help names '$named'"
done
echo "package_test: $(basename "$deb") installs and runs"
