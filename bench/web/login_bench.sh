#!/usr/bin/env bash
# The cost of logging in, as whole requests of the web program against the stand-in groupware
# with N generated users (default 1000) beside the demo users:
#   first login     an administrator's login into an empty users database: it imports every
#                   groupware user (users row, calendar target row, four per-user database files)
#   second login    the same login again: every user is already there
#   cs page         a user's calendar settings page with a valid session (session check
#                   against the groupware, then the page)
#   login page      a GET without a session
#
# usage: bench/web/login_bench.sh [BUILD_DIR]    (default build-bench, configured here, -O2)
#   USERS=1000 FIRST_RUNS=5 RUNS=50
# needs: hyperfine
set -euo pipefail

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build-bench}
USERS=${USERS:-1000}
FIRST_RUNS=${FIRST_RUNS:-5}
RUNS=${RUNS:-50}

cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DPALOMINE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target loomway loomway-remote loomsync-layout palvex-standin >/dev/null

WORK=$(mktemp -d /tmp/loomway-login-bench.XXXXXX)
STANDIN_PID=
cleanup() {
  if [ -n "$STANDIN_PID" ]; then kill "$STANDIN_PID" 2>/dev/null || true; wait "$STANDIN_PID" 2>/dev/null || true; fi
  rm -rf -- "$WORK"
}
trap cleanup EXIT

# The stand-in groupware with the demo data and the generated users.
"$BUILD/standin/palvex-standin" --data "$SRC/standin/demo-data.json" --generate-users "$USERS" \
  --port 0 --port-file "$WORK/port" >/dev/null &
STANDIN_PID=$!
for _ in $(seq 200); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")

APP="$WORK/app"
"$BUILD/deploy/loomsync-layout" --log-level INFO --host-uri "http://127.0.0.1:$PORT" \
  --administrators sato "$APP" >/dev/null
install -m 0755 "$BUILD/web/loomway" "$APP/loomway.exe"
install -m 0644 "$BUILD/web/loomway-remote.so" "$APP/loomway-remote.so"

body() { printf '%s' "$1" > "$WORK/$2"; }
body "page=login&uid=sato&pass=sato-pass" admin.body
body "page=login&uid=suzuki&pass=suzuki-pass" user.body
ADMIN_LEN=$(stat -c %s "$WORK/admin.body")
USER_LEN=$(stat -c %s "$WORK/user.body")

export HTTP_HOST=127.0.0.1 SCRIPT_NAME=/scripts/qovo/loomway.exe GATEWAY_INTERFACE=CGI/1.1 \
       SERVER_PROTOCOL=HTTP/1.1 TZ=Asia/Tokyo CONTENT_TYPE=application/x-www-form-urlencoded
cd "$APP"
ADMIN_LOGIN="REQUEST_METHOD=POST CONTENT_LENGTH=$ADMIN_LEN ./loomway.exe < $WORK/admin.body > /dev/null"
RESET="rm -rf $APP/loomsync/data/users"

# Check the roads once: the administrator's login imports everybody, the user's login
# gives a session, the session reaches the calendar settings page.
eval "$RESET"
eval "REQUEST_METHOD=POST CONTENT_LENGTH=$ADMIN_LEN ./loomway.exe < $WORK/admin.body" | grep -q '^Set-Cookie: sync_session=' \
  || { echo "the administrator's login failed" >&2; exit 1; }
ROWS=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select count(*) from users').fetchone()[0])" \
  "$APP/loomsync/data/users/users")
echo "users rows after the first login: $ROWS"
SESSION=$(REQUEST_METHOD=POST CONTENT_LENGTH=$USER_LEN ./loomway.exe < "$WORK/user.body" \
  | sed -n 's/^Set-Cookie: sync_session=\([^;]*\);.*/\1/p' | tail -1)
[ -n "$SESSION" ] || { echo "the user's login failed" >&2; exit 1; }
CS_PAGE="REQUEST_METHOD=GET QUERY_STRING=page=cs HTTP_COOKIE=sync_session=$SESSION ./loomway.exe > /dev/null"
LOGIN_PAGE="REQUEST_METHOD=GET QUERY_STRING= ./loomway.exe > /dev/null"
if REQUEST_METHOD=GET QUERY_STRING=page=cs HTTP_COOKIE=sync_session=$SESSION ./loomway.exe | grep -q 'name="page" value="login"'; then
  echo "the session did not reach the calendar settings page" >&2; exit 1
fi

echo "== first login: administrator, empty users database, $USERS + 5 groupware users ($FIRST_RUNS runs) =="
hyperfine --runs "$FIRST_RUNS" --prepare "$RESET" --export-markdown "$WORK/first.md" \
  -n "first login (imports all)" "$ADMIN_LOGIN" >/dev/null
cat "$WORK/first.md"

echo
echo "== second login, calendar settings page, login page ($RUNS runs each) =="
eval "$RESET"; eval "$ADMIN_LOGIN"
SESSION=$(REQUEST_METHOD=POST CONTENT_LENGTH=$USER_LEN ./loomway.exe < "$WORK/user.body" \
  | sed -n 's/^Set-Cookie: sync_session=\([^;]*\);.*/\1/p' | tail -1)
CS_PAGE="REQUEST_METHOD=GET QUERY_STRING=page=cs HTTP_COOKIE=sync_session=$SESSION ./loomway.exe > /dev/null"
hyperfine --warmup 3 --runs "$RUNS" --export-markdown "$WORK/steady.md" \
  -n "second login (administrator)" "$ADMIN_LOGIN" \
  -n "calendar settings page (cs)" "$CS_PAGE" \
  -n "login page" "$LOGIN_PAGE" >/dev/null
cat "$WORK/steady.md"
echo
echo "cpu: $(nproc) x $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
