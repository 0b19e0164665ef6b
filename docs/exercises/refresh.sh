#!/usr/bin/env bash
# Rewrites the exercises' answers (docs/exercises/*.patch, or the patches
# named) for src/main.cpp as committed, after a change to the program. Each
# answer names, in its "index" line, the program it was made against, which
# git keeps; its change to that program is merged into the committed one by
# git's own three-way merge (git merge-file), and written again as a patch of
# the committed program, which names it in turn. Where the program and the
# answer changed lines next to each other, and one of them only added lines
# there, both are kept (the program's added lines first); where both rewrote
# the same comment, the answer's wording of it is kept, and the script says
# so. Where both changed the same lines of code, the answer is left as it is,
# the lines named, for mending by hand; the status is then 1.
#   docs/exercises/refresh.sh [PATCH...]
set -euo pipefail
cd "$(dirname "$0")/../.."

tmp=$(mktemp -d "${TMPDIR:-/tmp}/color-and-shading-refresh.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# git looks for no repository of its own in the scratch folder.
export GIT_CEILING_DIRECTORIES=$tmp
if ! git rev-parse --verify --quiet HEAD:src/main.cpp >/dev/null 2>&1; then
    echo "refresh: src/main.cpp is not committed in a git repository here, so there is no" \
        "program as committed to merge the answers into, nor the programs they were made against" >&2
    exit 1
fi
git show HEAD:src/main.cpp >"$tmp/program"
git diff --quiet HEAD -- src/main.cpp ||
    echo "refresh: src/main.cpp has changes not committed; the patches follow the committed one" >&2
program_id=$(git rev-parse HEAD:src/main.cpp)

# The diff of two versions of src/main.cpp, as a patch of the first: git's
# own, with the files named src/main.cpp, the versions' full ids in its
# index line, three lines of context and no function names after the hunks'
# line numbers.
patch_of() {
    # (git diff --no-index ends with status 1 when the files differ.)
    { git -c core.quotePath=false -c diff.noprefix=false diff --no-index --no-color \
        --no-ext-diff --full-index --diff-algorithm=myers --indent-heuristic -U3 -- "$1" "$2" ||
        [ $? -eq 1 ]; } |
        awk 'NR == 1 { print "diff --git a/src/main.cpp b/src/main.cpp"; next }
            /^--- / && !head { print "--- a/src/main.cpp"; next }
            /^\+\+\+ / && !head { print "+++ b/src/main.cpp"; head = 1; next }
            /^@@ / { sub(/ @@.*/, " @@") } { print }'
}

# resolve MERGED PROGRAM: the merge, its conflicts (in diff3 style, markers
# of 15) resolved where they are none line by line, on stdout. git's merge
# takes two changes that touch, with no unchanged line between them, for a
# conflict; here each side's change to the lines of the conflict is found
# line by line (the longest run of lines in common), and the two are merged
# where they change no line in common: a line the program added beside one
# the answer removed, a line changed next to one added. Two additions at one
# place keep the program's first. Where both changed one line, and all the
# lines are comments, the answer's wording is kept, and $tmp/notes says so;
# otherwise it is a conflict of code: the program's lines, the ones it had
# and the answer's go to stderr, and the status is then 1.
resolve() {
    awk -v program="$2" -v notes="$tmp/notes" '
    function show(list, n,    i, s) {
        for (i = 1; i <= n; i++) s = s "\n    | " list[i]
        return n ? s : "\n    (nothing)"
    }
    # Side s (1 the program, 2 the answer) as changes to base[]: change k
    # replaces base lines from[s, k] to before upto[s, k] (none, for lines
    # added) by size[s, k] lines, text[s, k, m]; count[s] of them, in order.
    function changes(s, side, n,    i, j, k, common) {
        for (i = nb + 1; i >= 1; i--) {
            for (j = n + 1; j >= 1; j--) {
                common[i, j] = i > nb || j > n ? 0 : \
                    base[i] == side[j] ? common[i + 1, j + 1] + 1 : \
                    common[i + 1, j] >= common[i, j + 1] ? common[i + 1, j] : common[i, j + 1]
            }
        }
        count[s] = 0
        i = 1; j = 1
        while (i <= nb || j <= n) {
            if (i <= nb && j <= n && base[i] == side[j] && common[i, j] == common[i + 1, j + 1] + 1) {
                i++; j++; continue
            }
            k = ++count[s]; from[s, k] = i; size[s, k] = 0
            while ((i <= nb || j <= n) && !(i <= nb && j <= n && base[i] == side[j] && \
                   common[i, j] == common[i + 1, j + 1] + 1)) {
                if (j > n || (i <= nb && common[i + 1, j] >= common[i, j + 1])) i++
                else text[s, k, ++size[s, k]] = side[j++]
            }
            upto[s, k] = i
        }
    }
    # Whether change a of the program and change b of the answer change a
    # base line in common, or one adds lines within what the other replaces.
    function clash(a, b,    f1, u1, f2, u2) {
        f1 = from[1, a]; u1 = upto[1, a]; f2 = from[2, b]; u2 = upto[2, b]
        if (f1 < u1 && f2 < u2) return f1 < u2 && f2 < u1
        if (f1 == u1 && f2 < u2) return f2 < f1 && f1 < u2
        if (f2 == u2 && f1 < u1) return f1 < f2 && f2 < u1
        return 0
    }
    # Whether change k of side s, with the base lines it replaces, is all
    # comments (or blank lines).
    function remark(s, k,    m) {
        for (m = from[s, k]; m < upto[s, k]; m++) if (base[m] !~ /^[ \t]*(\/\/.*)?$/) return 0
        for (m = 1; m <= size[s, k]; m++) if (text[s, k, m] !~ /^[ \t]*(\/\/.*)?$/) return 0
        return 1
    }
    # The conflict merged line by line, printed, or 0 where the two sides
    # change a line of code in common. Where they change a comment in
    # common, the change of the answer is kept, that of the program dropped.
    function merged(where,    a, b, p, s, k, m, next_, printed, dropped) {
        changes(1, ours, no)
        changes(2, theirs, nt)
        for (a = 1; a <= count[1]; a++) for (b = 1; b <= count[2]; b++) {
            if (!clash(a, b)) continue
            if (!remark(1, a) || !remark(2, b)) return 0
            dropped[a] = 1
        }
        for (a = 1; a <= count[1]; a++) {
            if (dropped[a]) {
                print "the answer\047s wording of the comment at src/main.cpp\047s " where \
                    " replaces the program\047s: read it again" > notes
                break
            }
        }
        for (p = 1; p <= nb + 1; ) {
            next_ = p + 1
            for (s = 1; s <= 2; s++) for (k = 1; k <= count[s]; k++) {
                if (s == 1 && dropped[k]) continue
                if (from[s, k] == p && upto[s, k] == p) for (m = 1; m <= size[s, k]; m++) print text[s, k, m]
            }
            if (p > nb) break
            printed = 0
            for (s = 1; s <= 2 && !printed; s++) for (k = 1; k <= count[s] && !printed; k++) {
                if (s == 1 && dropped[k]) continue
                if (from[s, k] == p && upto[s, k] > p) {
                    for (m = 1; m <= size[s, k]; m++) print text[s, k, m]
                    next_ = upto[s, k]; printed = 1
                }
            }
            if (!printed) print base[p]
            p = next_
        }
        return 1
    }
    # Whether b[1..nb] is in a[] from position p + 1.
    function within(a, na, b, n, p,    i) {
        if (p + n > na) return 0
        for (i = 1; i <= n; i++) if (a[p + i] != b[i]) return 0
        return 1
    }
    # The lines of the program that side "ours" holds, found from `cursor`
    # on; where it holds none, the place after the line before the conflict.
    function lines(    p) {
        if (no == 0) {
            for (p = cursor; p <= np; p++) {
                if (prog[p] == before) { cursor = p + 1; return "place after line " p }
            }
            return "place where it removed lines"
        }
        for (p = cursor; p + no - 1 <= np; p++) {
            if (within(prog, np, ours, no, p - 1)) {
                cursor = p + no
                return no == 1 ? "line " p : "lines " p "-" (p + no - 1)
            }
        }
        return "lines"
    }
    function settle(    i, where) {
        where = lines()
        if (merged(where)) return
        conflicts++
        print "  src/main.cpp\047s " where ", which the answer changes too. The program has:" \
            show(ours, no) "\n  where it had:" show(base, nb) "\n  and the answer has:" \
            show(theirs, nt) > "/dev/stderr"
        for (i = 1; i <= no; i++) print ours[i]
    }
    BEGIN {
        while ((getline line < program) > 0) prog[++np] = line
        cursor = 1
        marker = sprintf("%15s", ""); gsub(/ /, "<", marker)
    }
    index($0, marker " program") == 1 { side = 1; no = nb = nt = 0; next }
    side == 1 && index($0, "|||||||||||||||") == 1 { side = 2; next }
    side == 2 && $0 == "===============" { side = 3; next }
    side == 3 && index($0, ">>>>>>>>>>>>>>> answer") == 1 { settle(); side = 0; next }
    side == 1 { ours[++no] = $0; next }
    side == 2 { base[++nb] = $0; next }
    side == 3 { theirs[++nt] = $0; next }
    { print; before = $0 }
    END { exit conflicts > 0 }' "$1"
}

status=0
patches=("$@")
[ ${#patches[@]} -gt 0 ] || patches=(docs/exercises/*.patch)
for patch in "${patches[@]}"; do
    name=${patch##*/}
    work=$tmp/${name%.patch}
    mkdir -p "$work/answer/src"
    : >"$tmp/notes"
    leave() {
        echo "refresh: left as it is: $patch: $*" >&2
        status=1
    }
    # The program the answer was made against, and the answer.
    base_id=$(sed -n 's/^index \([0-9a-f]*\)\.\.[0-9a-f]*.*/\1/p' "$patch" | head -n 1)
    if [ -z "$base_id" ]; then
        base_id=$program_id
    fi
    if ! git cat-file blob "$base_id" >"$work/base" 2>/dev/null; then
        leave "the program it was made against (blob $base_id, its index line) is not in this" \
            "repository; a shallow clone lacks it: git fetch --unshallow"
        continue
    fi
    cp "$work/base" "$work/answer/src/main.cpp"
    if ! git -C "$work/answer" apply "$(realpath "$patch")" 2>"$tmp/why"; then
        leave "it does not apply to the program it names (blob $base_id): $(cat "$tmp/why")"
        continue
    fi
    # The answer's change, merged into the program as committed.
    merge_status=0
    git merge-file -p --diff3 --marker-size=15 -L program -L base -L answer \
        "$tmp/program" "$work/base" "$work/answer/src/main.cpp" >"$work/merged" || merge_status=$?
    if [ $merge_status -lt 0 ] || [ $merge_status -gt 127 ]; then
        leave "git merge-file failed (status $merge_status)"
        continue
    fi
    resolved=0
    resolve "$work/merged" "$tmp/program" >"$work/main.cpp" 2>"$tmp/why" || resolved=$?
    if [ $resolved -gt 1 ]; then
        leave "its merge could not be read: $(cat "$tmp/why")"
        continue
    elif [ $resolved -eq 1 ]; then
        leave "the program and the answer changed the same lines of code; mend the answer by" \
            "hand (make it change src/main.cpp as committed as it changed the program it was" \
            "made against) and run docs/exercises/refresh.sh again:"
        cat "$tmp/why" >&2
        continue
    fi
    patch_of "$tmp/program" "$work/main.cpp" >"$work/new.patch"
    # What was written must make the merged program of the committed one.
    mkdir -p "$work/check/src"
    cp "$tmp/program" "$work/check/src/main.cpp"
    if ! git -C "$work/check" apply "$work/new.patch" 2>"$tmp/why" ||
        ! cmp -s "$work/check/src/main.cpp" "$work/main.cpp"; then
        leave "the rewritten patch does not make the merged program: $(cat "$tmp/why")"
    elif cmp -s "$work/new.patch" "$patch"; then
        echo "refresh: $patch: up to date"
    else
        cp "$work/new.patch" "$patch"
        echo "refresh: $patch: rewritten for src/main.cpp as committed (git diff $patch shows how)"
        sed "s|^|  |" "$tmp/notes"
    fi
done
exit $status
