#!/usr/bin/env bash
# remote-module-exports.sh MODULE OUTPUT
# Writes the linker's dynamic list of the symbols that the remote module leaves undefined: the
# web program exports these (and only these) for the module to bind to when it is loaded.
set -euo pipefail
module=$1
output=$2
{
  echo "{"
  nm -D --undefined-only "$module" | awk '$1 == "U" {print $2}' | sed 's/@.*//' | sort -u | sed 's/.*/  "&";/'
  echo "};"
} > "$output.tmp"
mv -f "$output.tmp" "$output"
