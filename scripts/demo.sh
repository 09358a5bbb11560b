#!/usr/bin/env bash
# The main job, shown end to end: a program crashes, its crash handler starts vivezeduded, and the
# tool writes a minidump of it. Run by `./dev demo` with BUILD set to the build folder.
set -uo pipefail
BUILD=${BUILD:?set BUILD to the build folder}
tool="$BUILD/tool/vivezeduded"
demo="$BUILD/examples/crash_handler/crash_demo"
for program in "$tool" "$demo"; do
    [ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 1; }
done

out="$BUILD/demo/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
dump="$out/crash_demo.dmp"

echo "== crash_demo crashes in write_through_null_pointer(); its handler runs the tool"
echo "\$ $demo $tool $dump segv"
"$demo" "$tool" "$dump" segv 2>"$out/output.txt"
status=$?
sed 's/^/  | /' "$out/output.txt"
echo "crash_demo ended with status $status (128 + signal $((status - 128)): $(kill -l $((status - 128)) 2>/dev/null))"
tool_line=$(grep -o 'vivezeduded exited with code [0-9]*' "$out/output.txt" || true)
echo "tool exit code: ${tool_line##* }"
echo

if [ ! -s "$dump" ]; then
    echo "demo: no dump was written" >&2
    exit 1
fi
echo "== the dump"
ls -l "$dump"
echo "size: $(stat -c %s "$dump") bytes, mode $(stat -c %a "$dump") (it holds the process's memory)"
[ -e "$out/last.dump" ] && echo "flood-control marker: $out/last.dump"
echo

echo "== open it with lldb:  lldb -c $dump"
if command -v lldb >/dev/null; then
    # Without lldb's Python module installed it complains at start; the noise is left out.
    lldb --batch --no-lldbinit -c "$dump" -o "thread list" -o "bt" 2>&1 |
        grep -vE '^(Traceback|  File "<string>"|ModuleNotFoundError|NameError)' | sed 's/^/  | /'
fi
