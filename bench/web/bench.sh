#!/usr/bin/env bash
# The cost of one request for the login page, as a whole process, beside two floors:
#   loomway         the web program (GET, no session: the login page from the templates)
#   floor (C++)     bench-web-floor: same libraries as loomway, prints a fixed page
#   minimal C       bench-web-min-c: prints a fixed page
# and the requests per second of the same three through lighttpd with ab.
#
# usage: bench/web/bench.sh [BUILD_DIR]     (default build-bench, configured here, -O2)
# needs: hyperfine, /usr/bin/time (package time), ab (apache2-utils), lighttpd
set -euo pipefail

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build-bench}
RUNS=${RUNS:-500}
AB_REQUESTS=${AB_REQUESTS:-4000}
AB_CONCURRENCY=${AB_CONCURRENCY:-8}

cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DPALOMINE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target loomway loomsync-layout bench-web-min-c bench-web-floor >/dev/null

WORK=$(mktemp -d /tmp/loomway-bench.XXXXXX)
LIGHTTPD_PID=
cleanup() {
  if [ -n "$LIGHTTPD_PID" ]; then kill "$LIGHTTPD_PID" 2>/dev/null || true; wait "$LIGHTTPD_PID" 2>/dev/null || true; fi
  rm -rf -- "$WORK"
}
trap cleanup EXIT

APP="$WORK/htdocs/scripts/qovo"
"$BUILD/deploy/loomsync-layout" --log-level INFO "$APP" >/dev/null
install -m 0755 "$BUILD/web/loomway" "$APP/loomway.exe"
install -m 0755 "$BUILD/bench/web/bench-web-floor" "$APP/floor.exe"
install -m 0755 "$BUILD/bench/web/bench-web-min-c" "$APP/minc.exe"

# The CGI environment of a GET for the login page.
export REQUEST_METHOD=GET QUERY_STRING= HTTP_HOST=127.0.0.1 SCRIPT_NAME=/scripts/qovo/loomway.exe \
       GATEWAY_INTERFACE=CGI/1.1 SERVER_PROTOCOL=HTTP/1.1 TZ=Asia/Tokyo
cd "$APP"
# The answer must be the login page, not an error.
./loomway.exe | grep -q 'name="page" value="login"' || { echo "loomway did not answer the login page" >&2; exit 1; }

echo "== one process per request (hyperfine, $RUNS runs each) =="
hyperfine -N --warmup 30 --runs "$RUNS" --export-markdown "$WORK/process.md" \
  -n "loomway (login page)" "$APP/loomway.exe" \
  -n "floor: C++, same libraries" "$APP/floor.exe" \
  -n "minimal C" "$APP/minc.exe" >/dev/null
cat "$WORK/process.md"

echo
echo "== peak memory (maximum resident set size, /usr/bin/time -v) =="
for p in loomway.exe floor.exe minc.exe; do
  kb=$(/usr/bin/time -v "$APP/$p" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  printf '%-12s %6d KiB\n' "$p" "$kb"
done

echo
echo "== through lighttpd (ab -n $AB_REQUESTS -c $AB_CONCURRENCY) =="
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$WORK/log" "$WORK/tmp"
sed -e "s|@DOCROOT@|$WORK/htdocs|g" -e "s|@PORT@|$PORT|g" -e "s|@LOGDIR@|$WORK/log|g" \
    -e "s|@TMPDIR@|$WORK/tmp|g" -e "s|@TZ@|Asia/Tokyo|g" \
    "$SRC/deploy/lighttpd.conf.in" > "$WORK/lighttpd.conf"
# The access log would measure the disk; leave it out of the figures.
sed -i -e '/mod_accesslog/d' -e '/accesslog.filename/d' "$WORK/lighttpd.conf"
/usr/sbin/lighttpd -D -f "$WORK/lighttpd.conf" &
LIGHTTPD_PID=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/scripts/qovo/minc.exe" && break
  sleep 0.05
done
for p in loomway.exe floor.exe minc.exe; do
  url="http://127.0.0.1:$PORT/scripts/qovo/$p"
  ab -q -n 200 -c "$AB_CONCURRENCY" "$url" >/dev/null 2>&1 || true
  out=$(ab -q -n "$AB_REQUESTS" -c "$AB_CONCURRENCY" "$url" 2>&1)
  rps=$(echo "$out" | awk '/Requests per second/ {print $4}')
  failed=$(echo "$out" | awk '/Failed requests/ {print $3}')
  mean=$(echo "$out" | awk '/Time per request/ && /mean\)$/ {print $4}')
  printf '%-12s %8s req/s   mean %6s ms   failed %s\n' "$p" "$rps" "$mean" "$failed"
done
echo
echo "cpu: $(nproc) x $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
