#!/usr/bin/env bash
# Installs the native build into a temporary prefix, as a user would with
# cmake --install, and checks what arrives: the command and its manual page,
# nothing else; the command runs; the page names every option of --help.
#   install_tests.sh BUILD_DIR
set -u
build=$1
source "$(dirname "$0")/checks.sh" install

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
check "cmake --install succeeds" test $? -eq 0

(cd "$prefix" && find . ! -type d | sort) >"$work/files"
printf './bin/olvastra-cli\n./share/man/man1/olvastra-cli.1\n' >"$work/expected"
check "installed files: the command and its manual page only" cmp -s "$work/files" "$work/expected" ||
    diff "$work/expected" "$work/files"

cli=$prefix/bin/olvastra-cli
page=$prefix/share/man/man1/olvastra-cli.1
check "the command is executable" test -x "$cli"
"$cli" --version >"$work/version"
check "the installed command runs" test $? -eq 0
version=$(sed -n 's/^olvastra-cli //p' "$work/version")
check "it prints its version" test -n "$version"
check "the page's header names the command and that version" \
    grep -qx ".TH OLVASTRA-CLI 1 \"\" \"olvastra-cli $version\" \"User Commands\"" "$page"

# A small folder run through the installed command: it does the job.
mkdir "$work/frames"
printf 'centerx:10\r\n' >"$work/frames/liste.txt"
# A 2 x 1 frame, 24 bits.
printf 'BM\x3e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00' \
    >"$work/frames/a.bmp"
"$cli" --quiet --dx 4 --dy 2 "$work/frames" >"$work/run.out" 2>&1
check "a run of the installed command finishes" grep -q "Finished$" "$work/run.out"
check "its list file: centerx raised by dx/2" grep -q "^centerx:12" "$work/frames/liste.txt"
check "its frame: 6 pixels wide" test "$(od -An -t d4 -j 18 -N 4 "$work/frames/a.bmp" | tr -d ' ')" = 6

# Every option --help names appears in the page, as a term of its own.
"$cli" --help >"$work/help"
mapfile -t options < <(grep -oE -- '--[a-z][a-z-]*' "$work/help" | sort -u)
check "--help names options" test "${#options[@]}" -ge 5
# The page's terms as plain text: roff's \- is a hyphen, \fB \fI \fR fonts.
grep -A1 '^\.TP$' "$page" | grep -v -e '^\.TP$' -e '^--$' | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' >"$work/terms"
for option in "${options[@]}"; do
    check "the page describes $option" grep -qE -- "^$option( |$)" "$work/terms"
done

# The page keeps the help's words and punctuation: its text, roff's
# requests, escapes and NAME line taken out, is the help's, word for word.
words() { tr -s ' \n' '\n\n' | grep -v '^$'; }
sed '/^\.SH NAME$/{n;d}' "$page" | grep -v '^\.' | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\e/\\/g' -e 's/\\&//g' | words >"$work/page-words"
sed -e 's/^Usage: //' "$work/help" | grep -vE '^[A-Z][a-z ]*:$' | words >"$work/help-words"
check "the page holds the help's text word for word, semicolons too" cmp -s "$work/page-words" "$work/help-words" ||
    diff "$work/help-words" "$work/page-words" | head -5

finish
