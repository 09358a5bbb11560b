#!/usr/bin/env bash
# Runs the minidump writer's side-by-side benchmark from a release build (BUILD, set by ./dev bench).
set -euo pipefail
BUILD=${BUILD:-$(cd "$(dirname "$0")/../.." && pwd)/build/release}
exec "$BUILD/bench/minidump/minidump_side_by_side" "${BENCH_DIR:-/tmp}"
