#!/usr/bin/env bash
# The pieces of scripts/run and scripts/world that decide what a player sees on the terminal:
# the quiet build (progress only, the whole output in a log, the log's path on failure), the
# shared build folder and the note about a missing game archive.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name" >&2
        failures=$((failures + 1))
    fi
}
contains() { grep -qF -- "$2" "$1"; }
lacks() { ! grep -qF -- "$2" "$1"; }
lines() { [ "$(wc -l <"$1")" -eq "$2" ]; }

# A build as ninja prints it when its output is not a terminal: a status line per step, and a
# compiler's lines between them.
fake_build() {
    echo "[0/2] Re-checking globbed directories..."
    local i
    for i in $(seq 1 8); do
        echo "[$i/8] Building CXX object step$i.o"
        [ "$i" -eq 3 ] && echo "step3.cpp:1:1: warning: something the compiler said"
    done
    return 0
}
failing_build() {
    echo "[1/3] Building CXX object a.o"
    echo "FAILED: b.o"
    echo "b.cpp:2:3: error: the cause"
    echo "ninja: build stopped: subcommand failed."
    return 1
}

# Not a terminal: a line at each quarter, nothing of the compiler's, everything in the log.
log=$work/ok.log
qv_quiet_build "$log" Building fake_build >"$work/ok.out" 2>"$work/ok.err"
check "a build that succeeds returns 0" [ $? -eq 0 ]
check "the log keeps every line" lines "$log" 10
check "the log keeps the compiler's lines" contains "$log" "warning: something"
check "the terminal gets no compiler line" lacks "$work/ok.out" "warning"
check "the terminal gets a line per quarter" lines "$work/ok.out" 5
check "progress counts the build's own steps" contains "$work/ok.out" "Building: 100% (8 of 8 steps)"
check "the glob check is not counted" lacks "$work/ok.out" "of 2 steps"
check "nothing on standard error" lines "$work/ok.err" 0

# A failure: the failed command's lines and the log's path on standard error.
log=$work/fail.log
qv_quiet_build "$log" Building failing_build >"$work/fail.out" 2>"$work/fail.err"
check "a failed build returns its status" [ $? -eq 1 ]
check "the failure names the log" contains "$work/fail.err" "the whole output is in $log"
check "the failure shows the error" contains "$work/fail.err" "b.cpp:2:3: error: the cause"
check "the log keeps the failure" contains "$log" "FAILED: b.o"

# A failure without ninja's mark (a configure step): the log's last lines.
log=$work/conf.log
qv_quiet_build "$log" Configuring bash -c 'echo "CMake Error: the cause"; exit 2' >/dev/null 2>"$work/conf.err"
check "a failed configure returns its status" [ $? -eq 2 ]
check "a failed configure shows its last lines" contains "$work/conf.err" "CMake Error: the cause"
check "a failed configure names the log" contains "$work/conf.err" "Configuring failed; the whole output is in $log"

# A terminal: one line that updates (carriage returns, no line feeds), cleared at the end.
if command -v script >/dev/null; then
    # The exported function reaches the inner bash only through a bash: dash drops it.
    export -f fake_build
    SHELL=/bin/bash script -qec "bash -c 'source \"$QV_ROOT/scripts/lib.sh\"; qv_quiet_build \"$work/tty.log\" Building fake_build'" \
        /dev/null >"$work/tty.out" </dev/null
    check "on a terminal progress overwrites one line" contains "$work/tty.out" $'\r\033[KBuilding: 50% (4 of 8 steps)'
    check "on a terminal no line feed per step" [ "$(tr -cd '\n' <"$work/tty.out" | wc -c)" -le 1 ]
    check "on a terminal no compiler line" lacks "$work/tty.out" "warning"
else
    echo "skipped: the terminal case (no 'script' command)"
fi

# Both scripts build in one folder unless told otherwise.
check "the shared folder by default" [ "$(qv_play_build_dir "")" = build/release ]
check "a folder of the user's own" [ "$(qv_play_build_dir /x/y)" = /x/y ]

# The note about the game's archive.
mkdir -p "$work/data/Quillvane"
check "a missing archive is named" contains <(XDG_DATA_HOME=$work/data qv_archive_note "$work/prog") "scripts/world"
head -c 4096 /dev/zero >"$work/data/Quillvane/Qv.dat"
check "an empty archive is named too" contains <(XDG_DATA_HOME=$work/data qv_archive_note "$work/prog") "scripts/world"
head -c $((2 << 20)) /dev/zero >"$work/data/Quillvane/Qv.dat"
check "an archive with data says nothing" [ -z "$(XDG_DATA_HOME=$work/data qv_archive_note "$work/prog")" ]
check "the note is one line" lines <(XDG_DATA_HOME=$work/empty qv_archive_note "$work/prog") 1

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
