#!/usr/bin/env bash
# The first GetDataFolder of a process, timed in 21 fresh processes: the median, and the median of
# the parts a first call pays for once. No registry files (an empty registry folder), so the brand
# comes from the version resource and the folder is its default.
#   BUILD=build/release bench/branding/data_folder_cold_start.sh
set -euo pipefail
BUILD=${BUILD:-build/release}
program="$BUILD/bench/branding/data_folder_cold_start"
registry=$(mktemp -d)
trap 'rm -rf "$registry"' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
runs=$(for _ in $(seq 21); do OZM_REGISTRY_ROOT="$registry" "$program" --parts; done)
echo "GetDataFolder, cold: $(echo "$runs" | awk '{ print $(NF - 1) }' | median) us (median of 21)"
echo "  paid once before it: image path $(echo "$runs" | awk '{ print $3 }' | median) us," \
     "process store $(echo "$runs" | awk '{ print $7 }' | median) us," \
     "log module $(echo "$runs" | awk '{ print $11 }' | median) us"
echo "GetDataFolder, cold, all included: $(for _ in $(seq 21); do OZM_REGISTRY_ROOT="$registry" "$program"; done | awk '{ print $(NF - 1) }' | median) us (median of 21)"
