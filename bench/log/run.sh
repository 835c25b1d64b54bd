#!/bin/sh
# The cost of a request's logging, this tree against another commit, side by side in one run
# (interleaved, medians). Both programs are bench/log/log_bench.cpp compiled with -O2 and the
# logger's files of their own tree (foundation/Logger.cpp and the platform files it uses).
#
#     bench/log/run.sh BASE_COMMIT [ROUNDS]
set -eu
base=$1
rounds=${2:-200}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files="foundation/Logger.h foundation/Logger.cpp foundation/platform/FileLock.h foundation/platform/FileLock.cpp
foundation/platform/FileSystem.h foundation/platform/FileSystem.cpp"
mkdir -p "$work/base/foundation/platform"
for f in $files; do git -C "$here" show "$base:$f" > "$work/base/$f"; done

build() {  # build SOURCE_ROOT OUTPUT
    g++ -std=c++17 -O2 -DNDEBUG -I"$1" "$here/bench/log/log_bench.cpp" "$1/foundation/Logger.cpp" \
        "$1/foundation/platform/FileLock.cpp" "$1/foundation/platform/FileSystem.cpp" \
        -lboost_filesystem -o "$2"
}
build "$work/base" "$work/log_bench.base"
build "$here" "$work/log_bench.this"

# The settings of a deployment: TRACE, rotation at 10 MB into 5 copies. Each program writes
# its own log file, so both pay the same rotations.
for v in base this; do
    mkdir -p "$work/$v.bin"
    printf '[SETTINGS]\nLOG_LEVEL=TRACE\nFILE_PATH=loomway.log\nLOTATE_SIZE=10485760\nLOTATE_GENERATION=5\n' \
        > "$work/$v.bin/loomsync.ini"
done
tab=$(printf '\t')
{
    for n in 30 2000; do
        for v in base this; do
            echo "$n lines: $v$tab-$tab$work/log_bench.$v $work/$v.bin/loomsync.ini $n"
        done
    done
} > "$work/commands"
python3 "$here/bench/web/interleave.py" "$work/commands" "$rounds" 5
