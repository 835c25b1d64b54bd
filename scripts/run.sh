#!/usr/bin/env bash
# Runs loomway locally behind lighttpd:
#   installs the packages, builds (build/run), lays out an install tree in a working directory
#   outside the source tree, deploys the program as loomway.exe, writes the lighttpd
#   configuration and serves on 127.0.0.1 in the foreground until Ctrl-C.
#
# usage: scripts/run.sh [--port N] [--no-install] [--reset] [WORK_DIR]
#   WORK_DIR      working directory (default /var/tmp/palomine-run)
#   --port N      port of the web server (default 8080); the stand-ins use N+1 and N+2
#   --no-install  do not run scripts/install-deps.sh
#   --reset       remove an earlier working directory first (its settings and data too)
# environment:
#   PALOMINE_ADMINISTRATORS  groupware login names of the administrators (default: the demo data's)
#   PALOMINE_HOST_URI        groupware address (default: the stand-in groupware)
#   PALOMINE_RELAY_BASE_URL  authorisation relay (default: the stand-in relay)
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=/var/tmp/palomine-run
PORT=8080
INSTALL=1
RESET=0

die() {
  echo "run.sh: $*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || die "--port needs a value"; PORT=$2; shift 2 ;;
    --port=*) PORT=${1#--port=}; shift ;;
    --no-install) INSTALL=0; shift ;;
    --reset) RESET=1; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) WORK=$1; shift ;;
  esac
done

[[ "$PORT" =~ ^[0-9]+$ ]] && [ "$PORT" -ge 1 ] && [ "$PORT" -le 65533 ] || die "bad port: $PORT"
GROUPWARE_PORT=$((PORT + 1))
RELAY_PORT=$((PORT + 2))

# The path goes into the lighttpd configuration: keep it to plain characters.
[[ "$WORK" =~ ^/[A-Za-z0-9/._+-]+$ ]] || die "the working directory must be an absolute path of plain characters: $WORK"
WORK=$(realpath -m "$WORK")
case "$WORK/" in
  "$SRC"/*) die "the working directory must lie outside the source tree: $WORK" ;;
  /) die "refusing to work in /" ;;
esac

if [ "$RESET" = 1 ] && [ -e "$WORK" ]; then
  # Only a directory that this script made is removed.
  [ -f "$WORK/.palomine-run" ] || die "$WORK was not made by run.sh; remove it yourself"
  echo "removing $WORK"
  rm -rf -- "$WORK"
fi

if [ "$INSTALL" = 1 ]; then
  bash "$SRC/scripts/install-deps.sh"
fi

BUILD="$SRC/build/run"
# Built on every run. The program carries the static archives of Boost, Crypto++, SQLite,
# ctemplate and ICU (PALOMINE_STATIC_DEPS): the build relinks it whenever one of those archives
# changed, so that a security update of those Debian packages reaches the served program.
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALOMINE_STATIC_DEPS=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target loomsync-layout
if [ ! -f "$SRC/web/main.cpp" ]; then
  die "the web program is not written yet (web/main.cpp is missing), so there is no loomway to run"
fi
cmake --build "$BUILD" --target loomway loomway-remote palvex-standin oauth-relay-standin
DEMO_DATA="$SRC/standin/demo-data.json"
LOOMWAY="$BUILD/web/loomway"
REMOTE_MODULE="$BUILD/web/loomway-remote.so"
[ -x "$LOOMWAY" ] || die "the build produced no $LOOMWAY"
[ -f "$REMOTE_MODULE" ] || die "the build produced no $REMOTE_MODULE"

DOCROOT="$WORK/htdocs"
# The groupware's default place for the product's programs.
APP_PATH=/scripts/qovo
APP="$DOCROOT$APP_PATH"
mkdir -p "$WORK/log" "$WORK/tmp" "$APP"
touch "$WORK/.palomine-run"

HOST_URI=${PALOMINE_HOST_URI:-http://127.0.0.1:$GROUPWARE_PORT}
RELAY_BASE_URL=${PALOMINE_RELAY_BASE_URL:-http://127.0.0.1:$RELAY_PORT}
"$BUILD/deploy/loomsync-layout" \
  --templates "$SRC/web/templates" \
  --host-uri "$HOST_URI" \
  --relay-base-url "$RELAY_BASE_URL" \
  --callback-scheme http \
  --administrators "${PALOMINE_ADMINISTRATORS:-$("$BUILD/standin/palvex-standin" --data "$DEMO_DATA" --print-administrators)}" \
  --log-level DEBUG \
  "$APP"

# Replace the program and its remote module (the groupware client and the mail sending, which
# the program loads from beside itself when a request needs them), each in one step so that a
# running request never sees half a file. The module goes first: a new program may need it.
install -m 0644 "$REMOTE_MODULE" "$APP/.loomway-remote.so.new"
mv -f "$APP/.loomway-remote.so.new" "$APP/loomway-remote.so"
install -m 0755 "$LOOMWAY" "$APP/.loomway.exe.new"
mv -f "$APP/.loomway.exe.new" "$APP/loomway.exe"

LIGHTTPD=${LIGHTTPD:-$(command -v lighttpd || echo /usr/sbin/lighttpd)}
[ -x "$LIGHTTPD" ] || die "lighttpd is not installed (run without --no-install)"
CONF="$WORK/lighttpd.conf"
sed -e "s|@DOCROOT@|$DOCROOT|g" \
    -e "s|@PORT@|$PORT|g" \
    -e "s|@LOGDIR@|$WORK/log|g" \
    -e "s|@TMPDIR@|$WORK/tmp|g" \
    -e "s|@TZ@|Asia/Tokyo|g" \
    "$SRC/deploy/lighttpd.conf.in" > "$CONF"
"$LIGHTTPD" -tt -f "$CONF" >/dev/null

PIDS=()
stop() {
  trap - INT TERM EXIT
  local pid
  for pid in "${PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  echo
  echo "stopped."
}
trap 'stop; exit 0' INT TERM
trap stop EXIT

# ---- stand-in groupware ---------------------------------------------------------------------
# Unless another groupware address was given, the stand-in groupware answers at HOST_URI with the
# demo users of standin/demo-data.json.
wait_for_port_file() {
  local file=$1 pid=$2 name=$3 i
  for i in $(seq 1 100); do
    [ -s "$file" ] && return 0
    kill -0 "$pid" 2>/dev/null || die "$name did not start (see $WORK/log/$name.log)"
    sleep 0.1
  done
  die "$name did not start in time (see $WORK/log/$name.log)"
}
if [ -z "${PALOMINE_HOST_URI:-}" ]; then
  rm -f "$WORK/tmp/groupware.port"
  "$BUILD/standin/palvex-standin" --data "$DEMO_DATA" --port "$GROUPWARE_PORT" \
    --port-file "$WORK/tmp/groupware.port" >/dev/null 2>"$WORK/log/palvex-standin.log" &
  PIDS+=($!)
  wait_for_port_file "$WORK/tmp/groupware.port" "${PIDS[-1]}" palvex-standin
fi

# ---- stand-in authorisation relay -----------------------------------------------------------
# It reads OAUTH_CIPHER_KEY from the installation's settings file, so both share one key.
if [ -z "${PALOMINE_RELAY_BASE_URL:-}" ]; then
  rm -f "$WORK/tmp/relay.port"
  "$BUILD/standin/relay/oauth-relay-standin" --settings "$APP/loomsync/bin/loomsync.ini" \
    --port "$RELAY_PORT" --port-file "$WORK/tmp/relay.port" >/dev/null 2>"$WORK/log/oauth-relay-standin.log" &
  PIDS+=($!)
  wait_for_port_file "$WORK/tmp/relay.port" "${PIDS[-1]}" oauth-relay-standin
fi

"$LIGHTTPD" -D -f "$CONF" &
PIDS+=($!)

echo
echo "loomway is served at  http://127.0.0.1:$PORT$APP_PATH/loomway.exe"
echo "install tree:         $APP/loomsync   (settings: loomsync/bin/loomsync.ini, log: loomsync/bin/loomway.log)"
echo "groupware (HOST_URI): $HOST_URI"
if [ -z "${PALOMINE_HOST_URI:-}" ]; then
  echo "demo accounts:        sato / sato-pass (administrator), suzuki / suzuki-pass, tanaka / tanaka-pass"
fi
echo "press Ctrl-C to stop."

# lighttpd ends on its own only when it fails (for example when the port is taken).
set +e
wait "${PIDS[-1]}"
status=$?
set -e
if [ "$status" -ne 0 ]; then
  echo "run.sh: lighttpd stopped with status $status" >&2
fi
exit "$status"
