#!/usr/bin/env bash
# The store under SIGKILL: 100 kills at random moments of adds, deletes,
# reorders, password changes and credential-set password changes; after each,
# the file must pass integrity_check with the row count its log allows, and
# every member of the set carry the set's user and password (all old or all
# new). Goal: 0 corrupt files.
set -euo pipefail
driver="$VELMORA_BUILD/bench/store/killdriver"
rounds=${VELMORA_KILLS:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$driver" init "$dir"
corrupt=0
in_set_change=0
for ((i = 0; i < rounds; i++)); do
  "$driver" run "$dir" 2>/dev/null &
  pid=$!
  # Past the open and its key derivation, into the changes.
  sleep "0.$((RANDOM % 40 + 10))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [[ -f "$dir/setlog" && $(tail -n 1 "$dir/setlog") == pending* ]]; then
    in_set_change=$((in_set_change + 1))
  fi
  if ! result=$("$driver" check "$dir" 2>/dev/null); then
    corrupt=$((corrupt + 1))
    echo "round $i: $result" >&2
  fi
done
echo "kill9_rounds: $rounds"
echo "kill9_corrupt_files: $corrupt"
echo "kill9_rows_at_end: $("$driver" check "$dir" | awk '{print $2}')"
echo "kill9_changes_logged: $(grep -c '^done' "$dir/log" || true)"
echo "kill9_set_changes_logged: $(grep -c '^done' "$dir/setlog" || true)"
echo "kill9_during_set_change: $in_set_change"
echo "kill9_set_members_at_end: $("$driver" check "$dir" | awk '{print $4}')"
