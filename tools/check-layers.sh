#!/usr/bin/env bash
# Checks that the folders of src/ stack: every #include from one folder to another points to a
# lower layer (or to a folder of the same layer that it may use, which none does). Prints each
# include that runs back up and fails; prints nothing and succeeds when the house stands.
#
#   tools/check-layers.sh [source folder]     (default: src beside this script)
set -euo pipefail

src=${1:-$(dirname "$0")/../src}

# Bottom to top; folders on one line form one layer and never include each other.
layers=(
    "console clock"
    "program"
    "link"
    "converter"
    "session config record"
    "menu scan publish"
    "readout module_session"
    "cli"
    "app headless python"
)

declare -A level
for i in "${!layers[@]}"; do
    for folder in ${layers[$i]}; do level[$folder]=$i; done
done

status=0
while IFS= read -r line; do
    file=${line%%:*}
    from=${file#"$src"/}
    from=${from%%/*}
    to=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
    [ "$from" = "$to" ] && continue
    # main.cpp stands above every folder.
    [ "$from" = main.cpp ] && continue
    if [ -z "${level[$from]:-}" ] || [ -z "${level[$to]:-}" ]; then
        echo "$file: folder ${from} or ${to} has no layer (add it to $0)"
        status=1
    elif [ "${level[$to]}" -ge "${level[$from]}" ]; then
        echo "$file: ${from}/ (layer $((level[$from] + 1))) includes ${to}/ (layer $((level[$to] + 1)))"
        status=1
    fi
done < <(grep -rnE '^#include "[a-z_]+/' "$src" || true)
exit $status
