#!/usr/bin/env bash
# The cost of web requests as whole processes, side by side with two floors:
#   login page      loomway, GET without a session: the login page from the templates
#   cs page         loomway, GET of the calendar settings page with a session: the session
#                   check against the groupware (the stand-in), then the page
#   cs save         loomway, POST of the calendar settings form with a session (a Google
#                   target, the same calendar id every time): session check, lock, writes
#   floor (C++)     bench-web-floor: prints a fixed page; linked dynamically, with
#                   --no-as-needed, against every library loomway uses, however loomway is linked
#   minimal C       bench-web-min-c: prints a fixed page
# Every round starts each command once, in turn (bench/web/interleave.py); medians. Then the
# requests per second of the login page, the cs page and the two floors through lighttpd
# with wrk (8 connections).
#
# usage: bench/web/bench.sh [BUILD_DIR]     (default build-bench, configured here: Release, -O2)
#   ROUNDS=300 WARMUP=10 WRK_SECONDS=10
#   OLD_BUILD=DIR   also time the loomway of another build (DIR/web/loomway, with its own
#                   DIR/web/loomway-remote.so), e.g. an earlier commit built by this script,
#                   as "... (before)"
# needs: /usr/bin/python3, wrk, lighttpd, /usr/bin/time (package time)
set -euo pipefail

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-bench}")
ROUNDS=${ROUNDS:-300}
WARMUP=${WARMUP:-10}
WRK_SECONDS=${WRK_SECONDS:-10}
OLD_BUILD=${OLD_BUILD:-}

cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DPALOMINE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target loomway loomway-remote loomsync-layout palvex-standin bench-web-min-c bench-web-floor \
  bench-web-digest >/dev/null

WORK=$(mktemp -d /tmp/loomway-bench.XXXXXX)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf -- "$WORK"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The stand-in groupware with the demo users.
"$BUILD/standin/palvex-standin" --data "$SRC/standin/demo-data.json" --port 0 --port-file "$WORK/gw.port" \
  >/dev/null 2>"$WORK/standin.log" &
PIDS+=($!)
for _ in $(seq 200); do [ -s "$WORK/gw.port" ] && break; sleep 0.05; done
GW_PORT=$(cat "$WORK/gw.port")

APP="$WORK/htdocs/scripts/qovo"
"$BUILD/deploy/loomsync-layout" --log-level INFO --host-uri "http://127.0.0.1:$GW_PORT" \
  --administrators sato "$APP" >/dev/null
install -m 0755 "$BUILD/web/loomway" "$APP/loomway.exe"
install -m 0644 "$BUILD/web/loomway-remote.so" "$APP/loomway-remote.so"
install -m 0755 "$BUILD/bench/web/bench-web-floor" "$APP/floor.exe"
install -m 0755 "$BUILD/bench/web/bench-web-min-c" "$APP/minc.exe"
NAMES=(loomway.exe)
if [ -n "$OLD_BUILD" ]; then
  # The other build's program loads only its own module: both lie in a directory of their
  # own, and before.exe in the install tree is a link to that program. The program takes its
  # install tree from the path it is started by, and its module from beside its own file.
  mkdir -p "$WORK/before"
  install -m 0755 "$OLD_BUILD/web/loomway" "$WORK/before/loomway"
  install -m 0644 "$OLD_BUILD/web/loomway-remote.so" "$WORK/before/loomway-remote.so"
  ln -s "$WORK/before/loomway" "$APP/before.exe"
  NAMES+=(before.exe)
fi

export HTTP_HOST=127.0.0.1 SCRIPT_NAME=/scripts/qovo/loomway.exe GATEWAY_INTERFACE=CGI/1.1 \
       SERVER_PROTOCOL=HTTP/1.1 TZ=Asia/Tokyo
cd "$APP"
login() {  # uid pass -> session id
  local body="page=login&uid=$1&pass=$2"
  printf '%s' "$body" | REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
    CONTENT_LENGTH=${#body} ./loomway.exe | sed -n 's/^Set-Cookie: sync_session=\([^;]*\);.*/\1/p' | tail -1
}
# The administrator's login imports the groupware users; suzuki is an ordinary user whose
# synchronisation is on (status 20), as after an administrator switched it on.
[ -n "$(login sato sato-pass)" ] || { echo "the administrator's login failed" >&2; exit 1; }
/usr/bin/python3 -c "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute('UPDATE users SET status=20 WHERE vel_user_id=2'); c.commit()" \
  "$APP/loomsync/data/users/users"
SESSION=$(login suzuki suzuki-pass)
[ -n "$SESSION" ] || { echo "suzuki's login failed" >&2; exit 1; }
SAVE="page=cs&update=update&status=sync&target=google&timezone=Asia/Tokyo&google_calendar_id=suzuki%40example.com"
printf '%s' "$SAVE" > "$WORK/save.body"

LOGIN_ENV="REQUEST_METHOD=GET QUERY_STRING="
CS_ENV="REQUEST_METHOD=GET QUERY_STRING=page=cs HTTP_COOKIE=sync_session=$SESSION"
SAVE_ENV="REQUEST_METHOD=POST QUERY_STRING= CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#SAVE} HTTP_COOKIE=sync_session=$SESSION"

# Check the answers once: the login page, the cs form, the save's notice.
for p in "${NAMES[@]}"; do
  env $LOGIN_ENV "./$p" | grep -q 'name="page" value="login"' || { echo "$p: no login page" >&2; exit 1; }
  env $CS_ENV "./$p" | grep -q 'name="google_calendar_id"' || { echo "$p: no cs form" >&2; exit 1; }
  env $SAVE_ENV "./$p" < "$WORK/save.body" | grep -q 'class="box notice"' || { echo "$p: the cs save failed" >&2; exit 1; }
done

{
  for p in "${NAMES[@]}"; do
    label=""; [ "$p" = before.exe ] && label=" (before)"
    printf 'login page%s\t-\t%s %s\n' "$label" "$LOGIN_ENV" "$APP/$p"
    printf 'cs page%s\t-\t%s %s\n' "$label" "$CS_ENV" "$APP/$p"
    printf 'cs save%s\t%s\t%s %s\n' "$label" "$WORK/save.body" "$SAVE_ENV" "$APP/$p"
  done
  printf 'floor: C++, same libraries, dynamic\t-\t%s %s\n' "$LOGIN_ENV" "$APP/floor.exe"
  printf 'floor: minimal C\t-\t%s %s\n' "$LOGIN_ENV" "$APP/minc.exe"
} > "$WORK/commands.tsv"

echo "== one process per request: $ROUNDS interleaved rounds ($WARMUP more as warm-up), load before: $(cut -d' ' -f1-3 /proc/loadavg) =="
/usr/bin/python3 "$SRC/bench/web/interleave.py" "$WORK/commands.tsv" "$ROUNDS" "$WARMUP"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== peak memory of one request: median of 9 runs of /usr/bin/time -v (maximum resident set size) =="
peak() {  # env words... program
  local i
  for i in 1 2 3 4 5 6 7 8 9; do
    env "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'
  done | sort -n | sed -n 5p
}
for p in "${NAMES[@]}"; do
  printf '%-12s login page %6d KiB   cs page %6d KiB   cs save %6d KiB\n' "$p" \
    "$(peak $LOGIN_ENV /usr/bin/time -v "./$p")" "$(peak $CS_ENV /usr/bin/time -v "./$p")" \
    "$(peak $SAVE_ENV /usr/bin/time -v sh -c "exec ./$p < $WORK/save.body")"
done
for p in floor.exe minc.exe; do
  printf '%-12s %6d KiB\n' "$p" "$(peak $LOGIN_ENV /usr/bin/time -v "./$p")"
done

echo
echo "== the check of the remote module's contents: reading it whole, and its digest =="
"$BUILD/bench/web/bench-web-digest" "$APP/loomway-remote.so" 500

echo
echo "== loaded shared objects (ldd) =="
for p in "${NAMES[@]}" floor.exe minc.exe; do
  printf '%-12s %3d\n' "$p" "$(ldd "./$p" | grep -vc 'linux-vdso')"
done

echo
if ! command -v wrk >/dev/null; then
  echo "== through lighttpd: skipped, wrk is not installed =="
  echo "cpu: $(nproc) x $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
  exit 0
fi
echo "== through lighttpd: wrk, 8 connections, ${WRK_SECONDS}s each =="
PORT=$(free_port)
mkdir -p "$WORK/log" "$WORK/tmp"
sed -e "s|@DOCROOT@|$WORK/htdocs|g" -e "s|@PORT@|$PORT|g" -e "s|@LOGDIR@|$WORK/log|g" \
    -e "s|@TMPDIR@|$WORK/tmp|g" -e "s|@TZ@|Asia/Tokyo|g" \
    "$SRC/deploy/lighttpd.conf.in" > "$WORK/lighttpd.conf"
# The access log would measure the disk; leave it out of the figures.
sed -i -e '/mod_accesslog/d' -e '/accesslog.filename/d' "$WORK/lighttpd.conf"
/usr/sbin/lighttpd -D -f "$WORK/lighttpd.conf" &
PIDS+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/scripts/qovo/minc.exe" && break
  sleep 0.05
done
URL="http://127.0.0.1:$PORT/scripts/qovo"
curl -s -H "Cookie: sync_session=$SESSION" "$URL/loomway.exe?page=cs" | grep -q 'name="google_calendar_id"' \
  || { echo "the cs page through lighttpd failed" >&2; exit 1; }
rate() {  # name url [cookie]
  local out
  if [ -n "${3:-}" ]; then
    out=$(wrk -t 2 -c 8 -d "${WRK_SECONDS}s" -H "Cookie: sync_session=$3" "$2")
  else
    out=$(wrk -t 2 -c 8 -d "${WRK_SECONDS}s" "$2")
  fi
  printf '%-40s %8s req/s   latency %s   %s\n' "$1" "$(echo "$out" | awk '/Requests\/sec/ {print $2}')" \
    "$(echo "$out" | awk '/Latency/ {print $2}')" "$(echo "$out" | grep -E 'Non-2xx|errors' | tr -s ' ' | tr '\n' ' ')"
}
for p in "${NAMES[@]}"; do
  label=""; [ "$p" = before.exe ] && label=" (before)"
  rate "login page$label" "$URL/$p"
  rate "cs page$label" "$URL/$p?page=cs" "$SESSION"
done
rate "floor: C++, same libraries, dynamic" "$URL/floor.exe"
rate "floor: minimal C" "$URL/minc.exe"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "cpu: $(nproc) x $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
