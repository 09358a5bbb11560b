#!/usr/bin/env bash
# The Windows target: cross-builds the tree with mingw-w64 and runs its tests under Wine, headless.
#   scripts/win.sh          (also `./dev win`, and the last step of `./dev test`)
# Steps, each skipped when already done: Debian packages, the boost source package (for
# Boost.Program_options), configure and build build/win, a private Wine prefix in a temporary
# folder, ctest through Wine. Quiet unless something fails; Wine is stopped and its prefix removed
# on every way out.
# Settings: JOBS (parallel jobs), OZM_WIN_BUILD (build folder, default build/win),
# OZM_WIN_DEPS (downloaded sources, default build/win-deps), OZM_WIN_CTEST_ARGS (extra ctest args).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
BUILD=${OZM_WIN_BUILD:-$ROOT/build/win}
DEPS=${OZM_WIN_DEPS:-$ROOT/build/win-deps}
BOOST_PACKAGE=boost1.74
export DEBIAN_FRONTEND=noninteractive

packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest libmsgsl-dev
          cmake ninja-build xz-utils dpkg-dev)

say() { echo "win: $*" >&2; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# Runs a step with its output kept in a log, shown only when the step fails.
quietly() { # log name, command...
    local log="$BUILD/logs/$1.log"; shift
    mkdir -p "$BUILD/logs"
    # A subshell with -e of its own: a step stops at its first failing command.
    local rc
    set +e
    (set -e; "$@") >"$log" 2>&1
    rc=$?
    set -e
    if [ $rc -ne 0 ]; then
        say "failed: $* (log: $log)"
        tail -n 60 "$log" >&2
        return $rc
    fi
}

install_packages() {
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Debian's boost source package, unpacked to the parts that Boost.Program_options needs (every
# library's headers and program_options' sources). The download uses an apt configuration of its
# own with the system's archives as source entries, so the machine's apt setup is left untouched;
# apt checks the files against the archive's signed index as for any package.
fetch_boost() {
    local dir="$DEPS/boost"
    [ -f "$dir/.complete" ] && return 0
    say "fetching the $BOOST_PACKAGE source package"
    local apt="$DEPS/apt"
    rm -rf "$apt" "$dir"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/download"
    mkdir -p "$apt/parts"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$f" ]; then sed 's/^Types:.*$/Types: deb-src/' "$f" >"$apt/parts/$(basename "$f")"; fi
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$f" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"; fi
    done >"$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    apt-get -qq "${opts[@]}" update
    (cd "$apt/download" && apt-get -qq "${opts[@]}" source --download-only "$BOOST_PACKAGE")
    mkdir -p "$DEPS"
    tar -xJf "$apt/download/${BOOST_PACKAGE}"_*.orig.tar.xz -C "$DEPS" --wildcards \
        'boost/libs/*/include/*' 'boost/libs/program_options/src/*' 'boost/LICENSE_1_0.txt'
    rm -rf "$apt"
    touch "$dir/.complete"
}

# No optimisation and no debug information (which costs a fifth of the compile time and more of
# the linking of every static test program); assertions stay on.
configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE= -DBOOST_SOURCE_DIR="$DEPS/boost"
    cmake --build "$BUILD" -j"$JOBS"
}

# Wine, headless and private: its own prefix, no display, no Mono/Gecko installers, no menu
# builder, and all of its own processes started here with their output sent away, so that ctest
# never waits on a pipe that a Wine service inherited.
wine_environment() {
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/ozm-wine.XXXXXX")
    export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
    unset DISPLAY WAYLAND_DISPLAY
}

start_wine() {
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot --init </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wine "$BUILD/ozm_wine_warmup.exe" </dev/null >/dev/null 2>&1
}

stop_wine() {
    [ -n "${WINEPREFIX:-}" ] || return 0
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT

# Runs every test through Wine, then tells how many GoogleTest cases ran and which ones Wine made
# skip, and why.
run_tests() {
    local reports="$BUILD/test-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    # A Windows path (Wine maps Z: to /): GoogleTest takes "/..." for a relative path.
    local win_reports="Z:${reports//\//\\}\\"
    local rc=0
    GTEST_OUTPUT="xml:$win_reports" ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" --timeout 300 \
        ${OZM_WIN_CTEST_ARGS:-} || rc=$?
    local cases=0 skipped=0 n f
    for f in "$reports"/*.xml; do
        if [ ! -f "$f" ]; then continue; fi
        n=$(sed -n 's/.*<testsuites tests="\([0-9]*\)".*/\1/p' "$f" | head -n 1)
        cases=$((cases + ${n:-0}))
        n=$(grep -c 'result="skipped"' "$f" || true)
        skipped=$((skipped + n))
    done
    say "$cases test cases under Wine, $skipped skipped"
    if [ "$skipped" -gt 0 ]; then
        grep -ho '<skipped message="[^"]*"' "$reports"/*.xml | sed 's/<skipped message="/  skipped: /; s/"$//' |
            sed 's/&#x0A;/ /g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' >&2
    fi
    return $rc
}

start=$SECONDS
mkdir -p "$BUILD/logs"
quietly packages install_packages
quietly boost fetch_boost
quietly build configure_and_build
built=$SECONDS
wine_environment
quietly wine start_wine
run_tests
say "built in $((built - start)) s, tests in $((SECONDS - built)) s"
