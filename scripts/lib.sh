# Shared helpers of scripts/run, scripts/world and scripts/test.

QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the apt packages named in the given list files (one per line, # comments)
# that are missing; runs apt-get update at most once.
qv_ensure_packages() {
    local want=() missing=() pkg list
    for list in "$@"; do
        while read -r pkg; do
            pkg=${pkg%%#*}
            pkg=${pkg//[[:space:]]/}
            [ -n "$pkg" ] && want+=("$pkg")
        done <"$QV_ROOT/scripts/deps/$list"
    done
    for pkg in "${want[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

qv_jobs() {
    echo "${QV_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# The optimised build that scripts/run and scripts/world share: the program and the loopback
# world's builder in one folder, configured alike, so that neither builds what the other built.
qv_play_build_dir() {
    echo "${1:-build/release}"
}

# Runs a build step with its whole output in LOG (appended) and only its progress on the
# terminal: one line that updates on a terminal, a line at each quarter otherwise. Returns the
# step's status; on failure prints the first failed command's lines (else the log's last ones)
# and where the log is.
# Usage: qv_quiet_build LOG LABEL COMMAND...
qv_quiet_build() {
    local log=$1 label=$2
    shift 2
    local rc=0
    "$@" 2>&1 | qv_show_progress "$log" "$label" || rc=$?
    if [ "$rc" -ne 0 ]; then
        if grep -q '^FAILED: ' "$log"; then
            sed -n '/^FAILED: /,$p' "$log" | head -n 30 >&2
        else
            tail -n 20 "$log" >&2
        fi
        echo "$label failed; the whole output is in $log" >&2
    fi
    return "$rc"
}

# Copies standard input to LOG and shows ninja's "[done/total]" status lines as progress.
qv_show_progress() {
    local log=$1 label=$2 line done total pct shown=-1 tty=0
    [ -t 1 ] && tty=1
    while IFS= read -r line; do
        printf '%s\n' "$line" >&3
        # The glob check's two steps come before the build's own count.
        [[ $line == *"Re-checking globbed"* || $line == *"Re-running CMake"* ]] && continue
        [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
        done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
        [ "$total" -gt 0 ] || continue
        pct=$((done * 100 / total))
        if [ "$tty" -eq 1 ]; then
            [ "$pct" -ne "$shown" ] && printf '\r\033[K%s: %d%% (%d of %d steps)' "$label" "$pct" "$done" "$total"
            shown=$pct
        elif [ $((pct / 25)) -ne $((shown / 25)) ] || [ "$shown" -lt 0 ]; then
            echo "$label: $pct% ($done of $total steps)"
            shown=$pct
        fi
    done 3>>"$log"
    [ "$tty" -eq 1 ] && [ "$shown" -ge 0 ] && printf '\r\033[K'
    return 0
}

# Configures and builds TARGET... in the shared optimised build folder BUILD, quietly, with the
# output in BUILD/build.log.
qv_play_build() {
    local build=$1
    shift
    mkdir -p "$build"
    local log
    log=$(cd "$build" && pwd)/build.log
    : >"$log"
    # Batched sources and precompiled headers halve a first build; the options are the same for
    # both scripts, so that the one folder serves both.
    qv_quiet_build "$log" "Configuring" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQV_TESTS=OFF -DQV_BENCH=OFF -DQV_WORLD=ON -DQV_UNITY=ON -DQV_PCH=ON || return
    qv_quiet_build "$log" "Building" cmake --build "$build" -j "$(qv_jobs)" --target "$@"
}

# Prints one line when the game's data archive is missing, or is only the empty one the program
# makes where none was: the game window then stays empty. PROGRAM_DIR is where the program is,
# whose folder holds the archive when there is no data folder.
qv_archive_note() {
    local program_dir=$1 folder archive size
    if [ "${XDG_DATA_HOME:-}" != "${XDG_DATA_HOME#/}" ]; then
        folder=$XDG_DATA_HOME/Quillvane
    elif [ -n "${HOME:-}" ]; then
        folder=$HOME/.local/share/Quillvane
    else
        folder=$program_dir
    fi
    archive=$folder/Qv.dat
    size=$(stat -c %s "$archive" 2>/dev/null || echo 0)
    # The game's archive holds gigabytes; an empty one a few kilobytes.
    [ "$size" -ge $((1 << 20)) ] && return 0
    echo "No game data in $archive: the game window stays empty (no screens, fonts or images to draw); scripts/world plays the game with a small world of its own."
}
