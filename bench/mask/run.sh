#!/usr/bin/env bash
# The cost of logging a groupware's large fault text, as whole login requests of the web
# program: the groupware answers the login's authentication with a SOAP fault whose diagnosis
# is 16,000,000 bytes (in pieces of 900,000 between empty elements) of
#   near   the password's own prefix, over and over ("aaaaaaaaaaaaaaa" for the password
#          "aaaaaaaaaaaaaaab": every position starts a near match of the password)
#   other  text that shares nothing with the password
# The error line that logs the fault is masked of the password at every log level. Both
# answers are timed with the program of this tree and, with OLD_BUILD, with the program of
# another build, side by side (bench/web/interleave.py: every round starts each command once,
# in turn; medians).
#
# usage: bench/mask/run.sh [BUILD_DIR]     (default build-bench, configured here: Release, -O2)
#   ROUNDS=15 WARMUP=2 OLD_BUILD=DIR (DIR/web/loomway with DIR/web/loomway-remote.so, DIR/deploy)
# needs: /usr/bin/python3
set -euo pipefail

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(realpath -m "${1:-$SRC/build-bench}")
ROUNDS=${ROUNDS:-15}
WARMUP=${WARMUP:-2}
OLD_BUILD=${OLD_BUILD:-}

cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DPALOMINE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target loomway loomway-remote loomsync-layout >/dev/null

WORK=$(mktemp -d /tmp/loomway-mask-bench.XXXXXX)
PEERS=()
cleanup() {
  local pid
  for pid in "${PEERS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf -- "$WORK"
}
trap cleanup EXIT

PASSWORD=aaaaaaaaaaaaaaab
/usr/bin/python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
size = 16000000
def fault(text):
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body><soap:Fault>'
            b'<soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code><soap:Detail><code>10005</code>'
            b'<diagnosis>' + text + b'</diagnosis></soap:Detail></soap:Fault></soap:Body></soap:Envelope>\n')
# No run of an answer without markup may pass 1 MiB: the text is cut by empty elements, which
# add nothing to it.
def cut(text):
    return b'<x/>'.join(text[i:i + 900000] for i in range(0, len(text), 900000))
near = (b'aaaaaaaaaaaaaaa' * (size // 15 + 1))[:size]
other = (bytes(range(ord('c'), ord('z'))) * (size // 23 + 1))[:size]
open(work + '/near.xml', 'wb').write(fault(cut(near)))
open(work + '/other.xml', 'wb').write(fault(cut(other)))
PY
# One groupware per answer.
declare -A PORT
for kind in near other; do
  /usr/bin/python3 "$SRC/tests/groupware/hostile_peer.py" --mode answerfile --answer "$WORK/$kind.xml" \
    --port 0 --port-file "$WORK/$kind.port" &
  PEERS+=($!)
  for _ in $(seq 200); do [ -s "$WORK/$kind.port" ] && break; sleep 0.05; done
  PORT[$kind]=$(cat "$WORK/$kind.port")
done

# One install tree per build and answer: the program takes its tree from the path it is
# started by, and its module from beside its own file.
layout() {  # name build kind
  local app="$WORK/$1"
  "$2/deploy/loomsync-layout" --log-level ERROR --host-uri "http://127.0.0.1:${PORT[$3]}" \
    --administrators sato "$app" >/dev/null
  install -m 0755 "$2/web/loomway" "$app/loomway.exe"
  install -m 0644 "$2/web/loomway-remote.so" "$app/loomway-remote.so"
}
NAMES=()
for kind in near other; do
  layout "now-$kind" "$BUILD" "$kind"; NAMES+=("now-$kind")
  if [ -n "$OLD_BUILD" ]; then layout "before-$kind" "$OLD_BUILD" "$kind"; NAMES+=("before-$kind"); fi
done

BODY="page=login&uid=sato&pass=$PASSWORD"
printf '%s' "$BODY" > "$WORK/login.body"
ENV="REQUEST_METHOD=POST QUERY_STRING= CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#BODY} HTTP_HOST=127.0.0.1 SCRIPT_NAME=/scripts/qovo/loomway.exe GATEWAY_INTERFACE=CGI/1.1 SERVER_PROTOCOL=HTTP/1.1 TZ=Asia/Tokyo"

# Check once: the login fails on the fault, its line is logged masked and nothing of the
# password is in the log.
for name in "${NAMES[@]}"; do
  env $ENV "$WORK/$name/loomway.exe" < "$WORK/login.body" > /dev/null
  # The 16 MB line passes the rotation size: it may stand in a numbered copy.
  logs=$(cat "$WORK/$name"/loomsync/bin/loomway.log*)
  grep -q 10005 <<<"$logs" || { echo "$name: the fault was not logged" >&2; exit 1; }
  if grep -q "$PASSWORD" <<<"$logs"; then echo "$name: the password is in the log" >&2; exit 1; fi
  rm -f "$WORK/$name"/loomsync/bin/loomway.log*
done

for name in "${NAMES[@]}"; do
  printf '%s\t%s\t%s %s\n' "$name" "$WORK/login.body" "$ENV" "$WORK/$name/loomway.exe"
done > "$WORK/commands.tsv"
echo "== login answered by a 16,000,000-byte fault: $ROUNDS interleaved rounds ($WARMUP more as warm-up), load before: $(cut -d' ' -f1-3 /proc/loadavg) =="
/usr/bin/python3 "$SRC/bench/web/interleave.py" "$WORK/commands.tsv" "$ROUNDS" "$WARMUP"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
