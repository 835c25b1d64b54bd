#!/usr/bin/env bash
# check-remote-module.sh PROGRAM MODULE
# Every symbol that the remote module leaves undefined must be defined by the program (among
# the symbols it exports) or by a shared library that the program or the module loads;
# otherwise the module would fail when it is loaded or when the function is first called.
set -euo pipefail
program=$1
module=$2
defined=$(mktemp)
trap 'rm -f "$defined"' EXIT
{
  nm -D --defined-only "$program"
  for lib in $(ldd "$program" "$module" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | sort -u); do
    nm -D --defined-only "$lib"
  done
} | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | sort -u > "$defined"
missing=$(nm -D --undefined-only "$module" | awk '$1 == "U" {print $2}' | sed 's/@.*//' | sort -u | comm -23 - "$defined")
if [ -n "$missing" ]; then
  echo "$module needs symbols that $program does not provide:" >&2
  echo "$missing" | c++filt >&2
  exit 1
fi
