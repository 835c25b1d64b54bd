#!/usr/bin/env bash
# The administrator's first and second login with N generated groupware users, through the
# real program, the bulk import side by side with the per-operation ("one by one") import that
# the benchmark build keeps behind LOOMWAY_BENCH_ONE_BY_ONE_IMPORT. For each N, the runs of the
# two imports alternate, so that the machine's load falls on both alike; the figures are
# medians.
#
#   first login   the administrator's login form POST into an empty data/users: the groupware
#                 exchanges, the import of all N + 5 users (run twice by the login road; the
#                 second pass finds everybody), the account and the session
#   second login  the same POST again
#   peak memory   maximum resident set size of the first login (/usr/bin/time)
#   synced writes fsync + fdatasync + syncfs calls of one first login (strace -c -f), per user
#
# usage: bench/import/import_bench.sh [BUILD_DIR]     (default build-bench, configured here)
#   SIZES="1000 3000 10000"  RUNS=5      runs of the bulk import for each size
#   OLD_RUNS="5 5 1"                      runs of the per-operation import for each size (0: none)
#   STRACE=1                              count the synced writes (one more first login each)
#   OLD_BUILD=/path/to/build              also run the bulk import of another build's program
#                                         ("before"), in its own install tree, interleaved
# needs: time, strace
set -euo pipefail

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build-bench}
SIZES=${SIZES:-"1000 3000 10000"}
RUNS=${RUNS:-5}
OLD_RUNS=${OLD_RUNS:-"5 5 1"}
STRACE=${STRACE:-1}
OLD_BUILD=${OLD_BUILD:-}

cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALOMINE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target loomway loomway-remote loomsync-layout palvex-standin >/dev/null

WORK=$(mktemp -d /tmp/loomway-import-bench.XXXXXX)
STANDIN_PID=
cleanup() {
  if [ -n "$STANDIN_PID" ]; then kill "$STANDIN_PID" 2>/dev/null || true; wait "$STANDIN_PID" 2>/dev/null || true; fi
  rm -rf -- "$WORK"
}
trap cleanup EXIT

printf '%s' "page=login&uid=sato&pass=sato-pass" > "$WORK/admin.body"
ADMIN_LEN=$(stat -c %s "$WORK/admin.body")
export HTTP_HOST=127.0.0.1 SCRIPT_NAME=/scripts/qovo/loomway.exe GATEWAY_INTERFACE=CGI/1.1 \
       SERVER_PROTOCOL=HTTP/1.1 TZ=Asia/Tokyo CONTENT_TYPE=application/x-www-form-urlencoded \
       REQUEST_METHOD=POST CONTENT_LENGTH=$ADMIN_LEN
RESULTS="$WORK/results.tsv"
: > "$RESULTS"

# One administrator's login in the current directory's install tree; prints "seconds peak-KiB".
login() {  # mode
  local env=()
  [ "$1" = one-by-one ] && env=(LOOMWAY_BENCH_ONE_BY_ONE_IMPORT=1)
  env "${env[@]}" /usr/bin/time -f "%e %M" -o "$WORK/time" ./loomway.exe < "$WORK/admin.body" > "$WORK/answer"
  grep -q '^Set-Cookie: sync_session=' "$WORK/answer" || { echo "the login failed" >&2; exit 1; }
  cat "$WORK/time"
}

read -r -a OLD_RUNS_BY_SIZE <<< "$OLD_RUNS"
SIZE_INDEX=0
for N in $SIZES; do
  OLD_RUNS_N=${OLD_RUNS_BY_SIZE[$SIZE_INDEX]:-0}
  SIZE_INDEX=$((SIZE_INDEX + 1))
  "$BUILD/standin/palvex-standin" --data "$SRC/standin/demo-data.json" --generate-users "$N" \
    --port 0 --port-file "$WORK/port.$N" >/dev/null &
  STANDIN_PID=$!
  for _ in $(seq 400); do [ -s "$WORK/port.$N" ] && break; sleep 0.05; done
  APP="$WORK/app.$N"
  # An install tree for a build's program: the program and the remote module beside it.
  lay_out() {  # build-dir install-dir
    "$1/deploy/loomsync-layout" --log-level INFO --host-uri "http://127.0.0.1:$(cat "$WORK/port.$N")" \
      --administrators sato "$2" >/dev/null
    install -m 0755 "$1/web/loomway" "$2/loomway.exe"
    install -m 0644 "$1/web/loomway-remote.so" "$2/loomway-remote.so"
  }
  lay_out "$BUILD" "$APP"
  MODES="bulk one-by-one"
  if [ -n "$OLD_BUILD" ]; then
    lay_out "$OLD_BUILD" "$APP.before"
    MODES="bulk before one-by-one"
  fi
  for run in $(seq "$(( RUNS > OLD_RUNS_N ? RUNS : OLD_RUNS_N ))"); do
    for mode in $MODES; do
      if [ "$mode" != one-by-one ] && [ "$run" -gt "$RUNS" ]; then continue; fi
      if [ "$mode" = one-by-one ] && [ "$run" -gt "$OLD_RUNS_N" ]; then continue; fi
      dir=$APP
      [ "$mode" = before ] && dir=$APP.before
      cd "$dir"
      rm -rf "$dir/loomsync/data/users"
      load=$(cut -d' ' -f1 /proc/loadavg)
      read -r first peak < <(login "$mode")
      rows=$(/usr/bin/python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select count(*) from users').fetchone()[0])" \
        "$dir/loomsync/data/users/users")
      read -r second _ < <(login "$mode")
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$N" "$mode" "$first" "$second" "$peak" "$load" "$rows" | tee -a "$RESULTS"
    done
  done
  cd "$APP"
  if [ "$STRACE" = 1 ]; then
    for mode in bulk one-by-one; do
      # The per-operation import is traced at the first size only: its synced writes per user
      # do not depend on the number of users.
      if [ "$mode" = one-by-one ] && { [ "$OLD_RUNS_N" -lt 1 ] || [ "$SIZE_INDEX" -gt 1 ]; }; then continue; fi
      rm -rf "$APP/loomsync/data/users"
      env=()
      [ "$mode" = one-by-one ] && env=(LOOMWAY_BENCH_ONE_BY_ONE_IMPORT=1)
      env "${env[@]}" strace -f -c -o "$WORK/strace" -e trace=fsync,fdatasync,syncfs,openat,rename,renameat2,unlink \
        ./loomway.exe < "$WORK/admin.body" > /dev/null
      syncs=$(awk '$NF ~ /^(fsync|fdatasync|syncfs)$/ {s += $4} END {print s+0}' "$WORK/strace")
      printf 'strace\t%s\t%s\t%s\n' "$N" "$mode" "$syncs" | tee -a "$RESULTS"
      grep -E 'fsync|fdatasync|syncfs|openat|rename|unlink' "$WORK/strace" | sed "s/^/  $N $mode: /"
    done
  fi
  cd "$SRC"
  kill "$STANDIN_PID"; wait "$STANDIN_PID" 2>/dev/null || true; STANDIN_PID=
done

echo
/usr/bin/python3 - "$RESULTS" <<'EOF'
import statistics, sys
runs, syncs = {}, {}
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("\t")
    if f[0] == "strace":
        syncs[(int(f[1]), f[2])] = int(f[3])
        continue
    runs.setdefault((int(f[0]), f[1]), []).append((float(f[2]), float(f[3]), int(f[4]), float(f[5])))
print("| groupware users | import | runs | first login (median, min-max) | second login (median) | peak memory, first login | synced writes per user | load average |")
print("|---:|---|---:|---|---:|---:|---:|---|")
for (n, mode), r in sorted(runs.items(), key=lambda kv: (kv[0][0], {"one-by-one": 0, "before": 1}.get(kv[0][1], 2))):
    first = [x[0] for x in r]; second = [x[1] for x in r]; peak = [x[2] for x in r]; load = [x[3] for x in r]
    s = syncs.get((n, mode))
    per_user = "%.3f (%d in all)" % (s / (n + 5), s) if s is not None else "-"
    print("| %d | %s | %d | %.2f s (%.2f-%.2f) | %.2f s | %.1f MiB | %s | %.0f-%.0f |" % (
        n + 5, mode, len(r), statistics.median(first), min(first), max(first), statistics.median(second),
        max(peak) / 1024.0, per_user, min(load), max(load)))
EOF
echo "cpu: $(nproc) x $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
