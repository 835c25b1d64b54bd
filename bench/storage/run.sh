#!/bin/sh
# Times single storage operations on a users database of N users, each as one whole process,
# through users_bench (the program's own storage code) and through the plain sqlite3 shell.
#
#   bench/storage/run.sh BUILD_DIR [N] [RUNS]
#
# BUILD_DIR is a build configured with -DPALOMINE_BENCH=ON (users_bench is built here).
# Needs hyperfine and sqlite3 (Debian packages hyperfine, sqlite3).
set -eu

build=${1:?usage: run.sh BUILD_DIR [N] [RUNS]}
users=${2:-10000}
runs=${3:-200}

cmake --build "$build" --target users_bench >/dev/null
bench="$build/bench/storage/users_bench"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$bench" "$root" seed "$users"
db="$root/loomsync/data/users/users"
middle=$((users / 2))

echo "users: $(sqlite3 "$db" 'SELECT count(*) FROM users')  sqlite: $(sqlite3 --version | cut -d' ' -f1)"

hyperfine -N --warmup 5 --runs "$runs" --export-markdown "$root/list.md" \
    -n "list: users_bench" "$bench $root list" \
    -n "list: sqlite3" "sqlite3 $db 'SELECT * FROM users WHERE status>=0'"
hyperfine -N --warmup 5 --runs "$runs" --export-markdown "$root/find.md" \
    -n "find: users_bench" "$bench $root find $middle" \
    -n "find: sqlite3" "sqlite3 $db 'SELECT * FROM users WHERE vel_user_id=$middle ORDER BY id ASC'"
hyperfine -N --warmup 5 --runs "$runs" --export-markdown "$root/save.md" \
    -n "save: users_bench" "$bench $root save $middle" \
    -n "save: sqlite3" "sqlite3 $db \"BEGIN IMMEDIATE TRANSACTION; SELECT * FROM users WHERE id=$middle; UPDATE users SET status=20,trigger=10,update_datetime=datetime('now','localtime') WHERE id=$middle; END TRANSACTION;\""
hyperfine -N --warmup 5 --runs "$runs" --export-markdown "$root/start.md" \
    -n "start only: users_bench" "$bench $root start" \
    -n "start only: sqlite3" "sqlite3 $db 'SELECT 1'"

cat "$root/list.md" "$root/find.md" "$root/save.md" "$root/start.md"
