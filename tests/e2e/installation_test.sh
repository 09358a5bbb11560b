#!/usr/bin/env bash
# The installed product: install, register, run, re-register, unregister; then the Debian package.
#   installation_test.sh <build folder>
set -euo pipefail
BUILD=${1:?usage: installation_test.sh <build folder>}
T=$(mktemp -d "${TMPDIR:-/tmp}/ozm_install_XXXXXX")
target_pid=""
cleanup() {
    [ -n "$target_pid" ] && kill "$target_pid" 2>/dev/null || true
    rm -rf "$T"
}
trap cleanup EXIT

failures=0
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
lines_of() { tail -c +4 "$1" | tr -d '\r' | sed -E 's/^\[[^]]*\] \[([a-z]+) *\] \[([a-z]+) *\] \[[ 0-9:]*\] /\1 \2 /'; }

sleep 120 &
target_pid=$!

# 1. Installed into a prefix of its own, registered in a registry folder of its own.
cmake --install "$BUILD" --prefix "$T/prefix" >/dev/null
check "the tool is in bin/" test -x "$T/prefix/bin/vivezeduded"
check "the crash handler library is in lib/" test -f "$T/prefix/lib/libozm_crash_handler_preload.so"
check "the platform library is in lib/" test -f "$T/prefix/lib/libozm_platform.so"
"$T/prefix/share/vivezeduded/register-installation" --registry "$T/registry" \
    --data-folder "$T/data" >/dev/null
check "registration creates the log folder" test -d "$T/data/log"

export OZM_REGISTRY_ROOT="$T/registry"
status=0
(cd "$T" && "$T/prefix/bin/vivezeduded" --pid "$target_pid" --exception_ptr 0 \
    --thread_id "$target_pid" --dump_file "$T/run.dmp" 2>"$T/stderr.txt") || status=$?
check "the installed tool dumps (exit code 0)" test "$status" = 0
check "the dump is written" test -s "$T/run.dmp"
expected="info dump Virivadove is arming.
info dump Successfully dumped process $target_pid into '$T/run.dmp'"
check "the log in the registered data folder holds the run's lines" \
    test "$(lines_of "$T/data/log/ViveZeduded.log")" = "$expected"

# 2. Registering again replaces the record; unregistering takes it away, keeping other keys.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"A"="b"\r\n' \
    >"$T/registry/machine.reg"
"$T/prefix/share/vivezeduded/register-installation" --registry "$T/registry" \
    --data-folder "$T/data" >/dev/null
"$T/prefix/share/vivezeduded/register-installation" --registry "$T/registry" \
    --data-folder "$T/data2" >/dev/null
check "one record after two registrations" \
    test "$(grep -ci 'WOW6432Node\\ZEM\\Sentinel' "$T/registry/machine.reg")" = 1
check "other keys are kept" grep -q 'SOFTWARE\\Other' "$T/registry/machine.reg"
(cd "$T" && "$T/prefix/bin/vivezeduded" --help >/dev/null 2>&1) || true
check "the log follows the new data folder" test -s "$T/data2/log/ViveZeduded.log"
"$T/prefix/share/vivezeduded/register-installation" --registry "$T/registry" --unregister >/dev/null
check "unregistering removes the record" \
    test "$(grep -ci 'ZEM\\Sentinel' "$T/registry/machine.reg" || true)" = 0
check "unregistering keeps other keys" grep -q 'SOFTWARE\\Other' "$T/registry/machine.reg"

# 3. The Debian package: its files, its maintainer scripts, and the scripts run in a temporary
#    root (their fixed folders moved there).
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$T/package" >/dev/null
deb=$(ls "$T"/package/*.deb)
contents=$(dpkg-deb --contents "$deb")
for file in bin/vivezeduded lib/libozm_platform.so lib/libozm_crash_handler_preload.so \
            share/vivezeduded/register-installation; do
    check "the package holds /opt/zem/sentinel/$file" grep -q "\./opt/zem/sentinel/$file\$" <<<"$contents"
done
info=$(dpkg-deb -I "$deb")
check "the package is named vivezeduded" grep -q '^ Package: vivezeduded$' <<<"$info"
for script in postinst prerm postrm; do
    check "the package has a $script script" grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " <<<"$info"
done
dpkg-deb -x "$deb" "$T/root"
dpkg-deb -e "$deb" "$T/control"
check "postinst registers the installed folders" \
    grep -q -- '--program-folder "/opt/zem/sentinel"' "$T/control/postinst"
relocate() { sed -e "s#/var/opt/zem/sentinel#@DATA@#g" -e "s#/opt/zem/sentinel#$T/root/opt/zem/sentinel#g" \
                 -e "s#@DATA@#$T/root/var/opt/zem/sentinel#g" -e "s#/etc/ozm/registry#$T/root/etc/ozm/registry#g" \
                 "$1" >"$T/$(basename "$1").relocated"; }
for script in postinst prerm postrm; do relocate "$T/control/$script"; done
sh "$T/postinst.relocated" configure >/dev/null
export OZM_REGISTRY_ROOT="$T/root/etc/ozm/registry"
(cd "$T" && "$T/root/opt/zem/sentinel/bin/vivezeduded" --pid 0 --exception_ptr 0 --thread_id 0 \
    --dump_file x.dmp 2>/dev/null) || status=$?
check "after postinst the packaged tool logs to the package's data folder" \
    test "$(lines_of "$T/root/var/opt/zem/sentinel/log/ViveZeduded.log")" = "info dump Virivadove is arming."
sh "$T/prerm.relocated" remove >/dev/null
check "prerm takes the record away" \
    test "$(grep -ci 'ZEM\\Sentinel' "$T/root/etc/ozm/registry/machine.reg" || true)" = 0
sh "$T/postrm.relocated" purge
check "a purge removes the data folder" test ! -e "$T/root/var/opt/zem/sentinel"

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
