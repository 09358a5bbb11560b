#!/bin/sh
# Records an installation of the tool in the registry file machine.reg, so that the tool finds
# its installation (and with it the data folder that receives its log), or takes the record away.
#
#   register-installation [--registry DIR] [--program-folder DIR] [--data-folder DIR]
#   register-installation [--registry DIR] --unregister
#
#   --registry        the registry folder (default: $OZM_REGISTRY_ROOT, else /etc/ozm/registry)
#   --program-folder  the installation's folder, the one holding bin/ and lib/ (default: the
#                     folder two levels above this script, <prefix>/share/vivezeduded)
#   --data-folder     the installation's data folder (default: /var/opt/zem/sentinel); it and
#                     its "log" folder are created when missing
#
# The installation is written as the key SOFTWARE\WOW6432Node\ZEM\Sentinel of HKEY_LOCAL_MACHINE
# with the values "ProgramFolder" (with a trailing "/", so that only files inside the folder
# match) and "DataFolder". Other keys of the file are kept; an earlier record of the same key is
# replaced. The file is replaced in one step (written beside it, then renamed).
set -eu

KEY='HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\ZEM\Sentinel'
HEADER='Windows Registry Editor Version 5.00'

fail() { echo "register-installation: $*" >&2; exit 1; }

script_folder=$(cd "$(dirname "$0")" && pwd)
registry=${OZM_REGISTRY_ROOT:-/etc/ozm/registry}
program_folder=$(cd "$script_folder/../.." && pwd)
data_folder=/var/opt/zem/sentinel
unregister=no

while [ $# -gt 0 ]; do
    case "$1" in
        --registry) [ $# -ge 2 ] || fail "$1 needs a value"; registry=$2; shift 2 ;;
        --program-folder) [ $# -ge 2 ] || fail "$1 needs a value"; program_folder=$2; shift 2 ;;
        --data-folder) [ $# -ge 2 ] || fail "$1 needs a value"; data_folder=$2; shift 2 ;;
        --unregister) unregister=yes; shift ;;
        -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) fail "unknown argument: $1" ;;
    esac
done

case "$program_folder" in /*) ;; *) fail "the program folder must be an absolute path" ;; esac
case "$data_folder" in /*) ;; *) fail "the data folder must be an absolute path" ;; esac
program_folder=${program_folder%/}/
data_folder=${data_folder%/}
[ -n "$data_folder" ] || fail "the data folder cannot be the root folder"

# A registry string: backslashes and double quotes escaped.
reg_string() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g'; }

file="$registry/machine.reg"
mkdir -p "$registry"
if [ -f "$file" ] && [ "$(head -c 2 "$file" | od -An -tx1 | tr -d ' ')" = "fffe" ]; then
    fail "$file is UTF-16; convert it to UTF-8 first (iconv -f UTF-16 -t UTF-8)"
fi

new="$file.new.$$"
trap 'rm -f "$new"' EXIT
{
    if [ -s "$file" ]; then
        # Everything but the section of our key (key names ignore letter case) and the blank lines
        # at the end; the header stays.
        awk -v key="[$KEY]" '
            { line = $0; sub(/\r$/, "", line) }
            /^[ \t]*\[/ { trimmed = line; sub(/^[ \t]+/, "", trimmed); skip = (tolower(trimmed) == tolower(key)) }
            skip { next }
            line ~ /^[ \t]*$/ { blanks++; next }
            { for (; blanks > 0; blanks--) printf "\r\n"; printf "%s\r\n", line }
        ' "$file"
    else
        printf '%s\r\n' "$HEADER"
    fi
    if [ "$unregister" = no ]; then
        printf '\r\n[%s]\r\n' "$KEY"
        printf '"ProgramFolder"="%s"\r\n' "$(reg_string "$program_folder")"
        printf '"DataFolder"="%s"\r\n' "$(reg_string "$data_folder")"
    fi
} >"$new"
chmod 0644 "$new"
mv -f "$new" "$file"
trap - EXIT

if [ "$unregister" = no ]; then
    # The tool never creates the log folder; the installation provides it.
    mkdir -p "$data_folder/log"
    printf 'registered: program folder %s, data folder %s, in %s\n' "$program_folder" "$data_folder" "$file"
else
    printf 'unregistered from %s\n' "$file"
fi
