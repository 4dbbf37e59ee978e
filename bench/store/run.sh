#!/usr/bin/env bash
# Store figures; the goal is reading 10,000 rows faster than one key derivation.
set -euo pipefail
out=$(mktemp)
"$VELMORA_BUILD/bench/store/storebench" --benchmark_format=csv 2>/dev/null >"$out"
cat "$out"
python3 - "$out" <<'PY'
import csv, sys
rows = {r["name"]: float(r["real_time"]) for r in csv.DictReader(l for l in open(sys.argv[1]) if l.startswith(("name", '"')))}
get = lambda prefix: next(v for k, v in rows.items() if k.startswith(prefix))
open_ms, read10k = get("BM_Open"), get("BM_ReadAll/10000")
print(f"open_with_key_derivation_ms: {open_ms:.2f}")
print(f"read_1000_rows_ms: {get('BM_ReadAll/1000'):.2f}")
print(f"read_10000_rows_ms: {read10k:.2f}")
print(f"change_per_row_ms: {get('BM_ChangesPerRow'):.2f}")
print(f"ratio_read10000_to_open: {read10k / open_ms:.2f}  (goal < 1)")
PY
rm -f "$out"
bash "$(dirname "$0")/killloop.sh"
