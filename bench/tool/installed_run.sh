#!/usr/bin/env bash
# The whole run of the installed tool with its log, side by side with runs that write no log file:
# installs the build into a temporary prefix, registers it (with and without a log folder) and
# runs bench_tool_installed_run. Run by `./dev bench` with BUILD set to the (release) build.
# OZM_BENCH_EARLIER_TOOL may name an executable built without the log, for comparison.
set -euo pipefail
BUILD=${BUILD:?set BUILD to the build folder}
bench="$BUILD/bench/tool/bench_tool_installed_run"
[ -x "$bench" ] || { echo "installed_run: $bench is not built" >&2; exit 1; }
T=$(mktemp -d "${TMPDIR:-/tmp}/ozm_installed_run_XXXXXX")
trap 'rm -rf "$T"' EXIT

cmake --install "$BUILD" --prefix "$T/prefix" >/dev/null
register="$T/prefix/share/vivezeduded/register-installation"
"$register" --registry "$T/with_log" --data-folder "$T/data" >/dev/null
"$register" --registry "$T/no_log" --data-folder "$T/data_no_log" >/dev/null
rmdir "$T/data_no_log/log"
mkdir -p "$T/empty"

OZM_BENCH_TOOL="$T/prefix/bin/vivezeduded" OZM_BENCH_REGISTRY="$T/with_log" \
OZM_BENCH_REGISTRY_NO_LOG="$T/no_log" OZM_BENCH_REGISTRY_EMPTY="$T/empty" \
    "$bench" --benchmark_repetitions="${BENCH_REPS:-5}" --benchmark_report_aggregates_only=true
echo "log lines written: $(tail -c +4 "$T/data/log/ViveZeduded.log" | grep -c 'Successfully dumped')"
