#!/usr/bin/env bash
# The main job, shown end to end on an installed product: the build is installed into a temporary
# prefix and registered in a registry folder of its own, a program crashes, its crash handler
# starts the installed vivezeduded, and the tool writes a minidump of it and logs the run to the
# installation's data folder. Run by `./dev demo` with BUILD set to the build folder.
set -uo pipefail
BUILD=${BUILD:?set BUILD to the build folder}
demo="$BUILD/examples/crash_handler/crash_demo"
for program in "$BUILD/tool/vivezeduded" "$demo"; do
    [ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 1; }
done

out="$BUILD/demo/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
prefix="$out/prefix"
registry="$out/registry"
data="$out/data"
dump="$out/dumps/crash_demo.dmp"
mkdir -p "$out/dumps"

echo "== install into $prefix and register the installation"
cmake --install "$BUILD" --prefix "$prefix" | sed 's/^/  | /'
"$prefix/share/vivezeduded/register-installation" --registry "$registry" --data-folder "$data" |
    sed 's/^/  | /'
echo "  machine.reg:"
tr -d '\r' <"$registry/machine.reg" | sed 's/^/  | /'
export OZM_REGISTRY_ROOT="$registry"
tool="$prefix/bin/vivezeduded"
echo

echo "== crash_demo crashes in write_through_null_pointer(); its handler runs the installed tool"
echo "\$ OZM_REGISTRY_ROOT=$registry $demo $tool $dump segv"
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
[ -e "$out/dumps/last.dump" ] && echo "flood-control marker: $out/dumps/last.dump"
echo

log="$data/log/ViveZeduded.log"
echo "== the log in the installation's data folder: $log"
if [ -s "$log" ]; then
    echo "(UTF-8 with a byte order mark, CR LF line ends)"
    tail -c +4 "$log" | tr -d '\r' | sed 's/^/  | /'
else
    echo "demo: the log file was not written" >&2
fi
echo

crashed=$(grep -o 'process [0-9]* is about to crash' "$out/output.txt" | grep -o '[0-9]*' || true)
if [ -n "$crashed" ]; then
    echo "== the tool again at once, with its default interval of 60 minutes: flood control skips"
    (cd "$out/dumps" && "$tool" --pid "$crashed" --exception_ptr 0 --thread_id "$crashed" \
        --dump_file "$dump" 2>/dev/null)
    echo "exit code $?; the log's last line:"
    tail -c +4 "$log" | tr -d '\r' | tail -n 1 | sed 's/^/  | /'
    echo
fi

echo "== open the dump with lldb:  lldb -c $dump"
if command -v lldb >/dev/null; then
    # Without lldb's Python module installed it complains at start; the noise is left out.
    lldb --batch --no-lldbinit -c "$dump" -o "thread list" -o "bt" 2>&1 |
        grep -vE '^(Traceback|  File "<string>"|ModuleNotFoundError|NameError)' | sed 's/^/  | /'
fi
