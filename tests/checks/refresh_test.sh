#!/usr/bin/env bash
# docs/exercises/refresh.sh, run in a git repository of its own with a copy of
# the program and the exercises' answers: with nothing changed, every answer is
# up to date; after the program is changed around the answers (comments
# added, reworded and removed, one of them a comment that answers rewrite, a
# line added inside their context, a function added where one answer adds
# its own), every answer is rewritten, applies, and makes of the new program
# what it made of the old, with the program's changes, and the answer's own
# wording where both reworded a comment; a second run finds them up to date;
# after a line that one answer changes is changed, that answer is left as it
# was, the lines named, and the others mended; and an answer made against a
# program the repository does not have is left, with the reason.
#   refresh_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/color-and-shading-refresh-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# git looks for no repository above the scratch folder, wherever it is.
export GIT_CEILING_DIRECTORIES=$tmp

. "$(dirname "$0")/lib.sh"

repo=$tmp/repo
answers=(fourth-vertex red-last square strip)
mkdir -p "$repo/src" "$repo/docs/exercises"
committed_main "$src" "$repo/src/main.cpp"
cp "$src/docs/exercises/refresh.sh" "$repo/docs/exercises/"
for a in "${answers[@]}"; do cp "$src/docs/exercises/$a.patch" "$repo/docs/exercises/"; done
git -C "$repo" init -q
commit() {
    git -C "$repo" add -A
    git -C "$repo" -c user.name=test -c user.email=test@localhost commit -qm "$1"
}
commit program

# run: refresh.sh's output goes to $out, its status to $status.
run() {
    status=0
    out=$("$repo/docs/exercises/refresh.sh" 2>&1 </dev/null) || status=$?
}

# answer SOURCE PATCH: the program that PATCH makes of SOURCE, on stdout.
answer() {
    rm -rf "$tmp/apply" && mkdir -p "$tmp/apply/src"
    cp "$1" "$tmp/apply/src/main.cpp"
    git -C "$tmp/apply" apply "$2" && cat "$tmp/apply/src/main.cpp"
}

# replace FILE OLD NEW: OLD's first occurrence in FILE replaced by NEW, if
# FILE has it.
replace() {
    local text
    text=$(cat "$1")
    printf '%s\n' "${text/"$2"/"$3"}" >"$1"
}

run
[ $status -eq 0 ] || fail "with nothing changed it ended with status $status: $out"
for a in "${answers[@]}"; do
    cmp -s "$src/docs/exercises/$a.patch" "$repo/docs/exercises/$a.patch" ||
        fail "with nothing changed it rewrote $a.patch"
    [[ $out == *"$a.patch: up to date"* ]] || fail "with nothing changed it did not call $a.patch up to date: $out"
done

# comment_above FILE LINE: the comment (the // lines) right above the line
# that starts with LINE, a line each.
comment_above() {
    awk -v at="$2" '/^\/\// { block = block $0 "\n"; next }
        index($0, at) == 1 { printf "%s", block; exit } { block = "" }' "$1"
}
display_comment=$(comment_above "$repo/src/main.cpp" "void display()" | head -n 1)
display_last=$(comment_above "$repo/src/main.cpp" "void display()" | tail -n 1)
special_comment=$(comment_above "$repo/src/main.cpp" "void specialKeyboard(" | head -n 1)
flat_comment=$(grep -m 1 -F -- "-// Flat shading" "$repo/docs/exercises/red-last.patch" | cut -c 2-)
[ -n "$display_comment" ] && [ "$display_last" != "$display_comment" ] &&
    [ -n "$special_comment" ] && [ -n "$flat_comment" ] ||
    fail "src/main.cpp has no comment of two lines above display or none above specialKeyboard, or red-last.patch rewrites no comment on flat shading, so the fixture shows nothing"
lesson_line=$(grep -m 1 -F "docs/lesson.md" "$repo/src/main.cpp")
[ -n "$lesson_line" ] || fail "src/main.cpp's comments name no docs/lesson.md, so the fixture removes nothing"

# The program changed around the answers, whatever its comments say now;
# each change is one that the answers leave to the program (what each
# answer should make of the new program is its old program with the same
# changes, where it still has their lines), or a comment that an answer
# rewrites too, whose words then stay the answer's.
change() {
    # A comment added after init, and one just above display's, which
    # answers rewrite (all but its first words, which they keep).
    replace "$1" "    return true;
}
" "    return true;
}
// The end of init.
"
    replace "$1" "
${display_comment:0:12}" "
// What follows draws.
${display_comment:0:12}"
    # Comments reworded: display's last line, which answers rewrite, the
    # one above specialKeyboard, and the opening one on flat shading, which
    # answers rewrite.
    replace "$1" "$display_last" "// Reworded: ${display_last#// }"
    replace "$1" "$special_comment" "// Reworded: ${special_comment#// }"
    replace "$1" "$flat_comment" "// Reworded: ${flat_comment#// }"
    # A comment removed.
    replace "$1" "$lesson_line
" ""
    # A line added inside the answers' context, above the glBegin that one
    # answer changes.
    replace "$1" "

    glBegin(" "

    // One primitive.
    glBegin("
    # A function added after display, where an answer adds its own.
    replace "$1" "    glutSwapBuffers();
}

" "    glutSwapBuffers();
}

// Nothing, yet.
void idle()
{
}

"
}
cp "$repo/src/main.cpp" "$tmp/before.cpp"
for a in "${answers[@]}"; do
    answer "$tmp/before.cpp" "$repo/docs/exercises/$a.patch" >"$tmp/$a.want"
    change "$tmp/$a.want"
done
change "$repo/src/main.cpp"
grep -qF "void idle()" "$repo/src/main.cpp" && ! grep -qF "$lesson_line" "$repo/src/main.cpp" ||
    fail "the fixture did not change src/main.cpp"
commit changed
for a in "${answers[@]}"; do
    ! answer "$repo/src/main.cpp" "$repo/docs/exercises/$a.patch" >/dev/null 2>&1 ||
        fail "$a.patch still applies after the changes, so the fixture shows nothing"
done

run
[ $status -eq 0 ] || fail "after the changes it ended with status $status: $out"
for a in "${answers[@]}"; do
    [[ $out == *"$a.patch: rewritten"* ]] || fail "after the changes it did not rewrite $a.patch: $out"
    if answer "$repo/src/main.cpp" "$repo/docs/exercises/$a.patch" >"$tmp/$a.got" 2>"$tmp/why"; then
        diff -u "$tmp/$a.want" "$tmp/$a.got" >&2 ||
            fail "$a.patch, rewritten, makes another program than before (diff above)"
    else
        fail "$a.patch, rewritten, does not apply: $(cat "$tmp/why")"
    fi
    grep -q "^index $(git -C "$repo" rev-parse HEAD:src/main.cpp)\.\." "$repo/docs/exercises/$a.patch" ||
        fail "$a.patch, rewritten, does not name the committed program in its index line"
done
[[ $out == *"red-last.patch: rewritten"*"the answer's wording of the comment at src/main.cpp's line "*"read it again"* ]] ||
    fail "it did not say that red-last.patch keeps its own wording of a comment the program reworded: $out"
grep -qxF -- "-// Reworded: ${display_last#// }" "$repo/docs/exercises/fourth-vertex.patch" ||
    fail "fourth-vertex.patch, rewritten, does not replace the reworded comment with its own"
commit mended
run
[ $status -eq 0 ] && [ "$(grep -c ': up to date$' <<<"$out")" -eq ${#answers[@]} ] ||
    fail "a second run did not find every answer up to date (status $status): $out"
cp "$repo"/docs/exercises/*.patch "$tmp/"

# A line that strip.patch changes, and red-last.patch keeps beside the lines
# it removes, changed: strip.patch is left as it is, its lines named, and
# red-last.patch mended.
begin=$(grep -m 1 -F "glBegin(GL_TRIANGLES);" "$repo/src/main.cpp")
replace "$repo/src/main.cpp" "$begin" "$begin  // a triangle each three"
grep -qF "// a triangle each three" "$repo/src/main.cpp" || fail "src/main.cpp has no glBegin(GL_TRIANGLES) to change"
line=$(grep -n -m 1 -F "// a triangle each three" "$repo/src/main.cpp" | cut -d: -f1)
commit "glBegin with a comment"
run
[ $status -eq 1 ] || fail "with a line that strip.patch changes changed it ended with status $status, not 1"
[[ $out == *"left as it is: docs/exercises/strip.patch: the program and the answer changed the same lines of code"*"src/main.cpp's line $line, which the answer changes too. The program has:"*"| $begin  // a triangle each three"*"and the answer has:"*"GL_TRIANGLE_STRIP"* ]] ||
    fail "it did not say why strip.patch is left as it is, naming line $line: $out"
[[ $out == *"red-last.patch: rewritten"* ]] || fail "it did not mend red-last.patch: $out"
cmp -s "$tmp/strip.patch" "$repo/docs/exercises/strip.patch" || fail "it changed strip.patch: $out"
answer "$repo/src/main.cpp" "$repo/docs/exercises/red-last.patch" 2>&1 | grep -qF "$begin  // a triangle each three" ||
    fail "red-last.patch, mended, does not keep the program's changed line"

# An answer made against a program the repository does not have.
sed -i "s/^index [0-9a-f]*\.\./index $(printf '%040d' 0 | tr 0 1)../" "$repo/docs/exercises/square.patch"
run
[[ $out == *"left as it is: docs/exercises/square.patch: the program it was made against (blob 1111111111111111111111111111111111111111, its index line) is not in this repository"*"git fetch --unshallow"* ]] ||
    fail "it did not say that square.patch names a program the repository lacks: $out"

finish Lesson.RefreshMendsPatchesWhoseContextMoved
