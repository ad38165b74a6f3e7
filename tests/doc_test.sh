#!/usr/bin/env bash
# The sysop's pages as a reader meets them: README.md and doc/*.md. Run from ctest with the
# source directory.
#   doc_test.sh widths SOURCE    prose lines fit 100 columns (code blocks and tables may not:
#                                a command or a log line is copied as it is)
#   doc_test.sh links SOURCE     every relative link names a file of the tree, and every
#                                #anchor a heading of that page
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pages() {
    (cd "$1" && printf '%s\n' README.md doc/*.md)
}

# Counted in characters, not bytes: the pages hold code page 437's letters in UTF-8.
check_widths() {
    local source=$1 page line number fence found=0
    export LC_ALL=C.UTF-8
    while read -r page; do
        number=0 fence=0
        while IFS= read -r line; do
            number=$((number + 1))
            if [[ $line == '```'* ]]; then
                fence=$((1 - fence))
            elif [ "$fence" = 0 ] && [[ $line != '|'* ]] && [ ${#line} -gt 100 ]; then
                echo "$page:$number: ${#line} columns" >&2
                found=1
            fi
        done <"$source/$page"
    done < <(pages "$source")
    [ "$found" = 0 ] || fail "prose lines longer than 100 columns"
}

# GitHub's anchor of a heading: lower case, punctuation dropped, spaces to hyphens.
anchors() {
    awk '/^```/ { fence = !fence; next } !fence && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
        tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _½-]//g' -e 's/ /-/g'
}

check_links() {
    local source=$1 page link file anchor found=0
    while read -r page; do
        while read -r link; do
            file=${link%%#*}
            anchor=
            [[ $link != *#* ]] || anchor=${link#*#}
            if [ -n "$file" ]; then
                file=$(dirname "$page")/$file
                [ -e "$source/$file" ] || { echo "$page: no file $link" >&2; found=1; continue; }
            else
                file=$page
            fi
            if [ -n "$anchor" ] && [[ $file == *.md ]] &&
                ! anchors "$source/$file" | grep -qxF "$anchor"; then
                echo "$page: no heading for $link" >&2
                found=1
            fi
        done < <(awk '/^```/ { fence = !fence; next } !fence' "$source/$page" |
            grep -oE '\]\([^)]+\)' | sed -E 's/^\]\(//; s/\)$//' | grep -vE '^[a-z]+:' || true)
    done < <(pages "$source")
    [ "$found" = 0 ] || fail "links that lead nowhere"
}

case ${1:-} in
widths) check_widths "$2" ;;
links) check_links "$2" ;;
*) fail "usage: doc_test.sh widths|links SOURCE" ;;
esac
