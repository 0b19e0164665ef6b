#!/usr/bin/env bash
# Every relative link in the given Markdown files resolves: to a file or folder
# next to the file that links, and where it names a #fragment of a Markdown
# file, to one of that file's headings, anchored as GitHub anchors them. Web
# addresses are not followed. Prints each broken link and fails if any.
#   tests/checks/links_check.sh FILE.md...
set -u
export LC_ALL=C

# The anchors of a Markdown file's headings: lower case, punctuation dropped,
# spaces as hyphens.
anchors() {
    sed -n -E 's/^#{1,6} +(.*[^ ]) *$/\1/p' "$1" |
        tr '[:upper:]' '[:lower:]' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

broken=0
for file in "$@"; do
    dir=$(dirname "$file")
    while IFS=: read -r line link; do
        target=${link%%#*}
        fragment=
        [[ $link == *#* ]] && fragment=${link#*#}
        path=$file
        [ -n "$target" ] && path=$dir/$target
        if [ ! -e "$path" ]; then
            echo "$file:$line: $link: no such file"
            broken=1
        elif [ -n "$fragment" ] && [[ $path == *.md ]] && ! anchors "$path" | grep -qxF "$fragment"; then
            echo "$file:$line: $link: no such heading"
            broken=1
        fi
    done < <(grep -noE '\]\([^) ]+\)' "$file" | sed -E 's/\]\((.*)\)$/\1/' | grep -vE '^[0-9]+:[a-z]+:')
done
exit $broken
