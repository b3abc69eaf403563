#!/usr/bin/env bash
# Runs the launcher modal and modeless under valgrind on a fresh database; fails
# on any definite leak or memory error.
set -euo pipefail
launcher="$1"; valgrind="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen
"$launcher" --demo-rules 50 --screenshot "$work/first.png" >/dev/null   # creates the database
for mode in --modal --modeless; do
  "$valgrind" --quiet --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite \
    --error-exitcode=3 "$launcher" "$mode" --screenshot "$work/shot.png" >/dev/null
  test -s "$work/shot.png"
done
echo "launcher ran modal and modeless under valgrind with no definite leak"
