#!/usr/bin/env bash
# Writes the seed packages of the package fuzz target with jxjxp:
#   bash tools/jxp/make_fuzz_corpus.sh [path/to/jxjxp]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JXP="${1:-$ROOT/build/tools/jxjxp}"
OUT="$ROOT/engine/core/fuzz/package_mount_corpus"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
mkdir -p "$OUT" "$T/tree/sub/deeper" "$T/tree/empty" "$T/one"
printf 'hello package\n' > "$T/tree/a.txt"
seq 1 60 > "$T/tree/sub/n.txt"
printf 'x' > "$T/tree/sub/deeper/x"
: > "$T/tree/zero"
for s in plain zlib lzo; do "$JXP" build -5 -s "$s" "$OUT/tree_$s.jxp" "$T/tree" >/dev/null; done
"$JXP" build -4 -s zlib "$OUT/tree_v4_zlib.jxp" "$T/tree" >/dev/null
"$JXP" build -4 -s plain "$OUT/tree_v4_plain.jxp" "$T/tree" >/dev/null
seq 1 200 > "$T/s1"
printf 'abcabcabcabcabcabc' > "$T/s2"
# 300 bytes that do not compress well.
awk 'BEGIN { x = 12345; for (i = 0; i < 300; i++) { x = (x * 1103515245 + 12345) % 2147483648; printf "%c", 32 + int(x / 65536) % 95 } }' > "$T/s3"
printf 'lzo a/one.txt s1\nzlib a/two.txt s2\nplain b/three.bin s3\nlzo top s2\n' > "$T/list"
"$JXP" pack -5 "$OUT/mixed.jxp" "$T/list" >/dev/null
"$JXP" pack -4 "$OUT/mixed_v4.jxp" "$T/list" >/dev/null
printf 'only' > "$T/one/f"
"$JXP" build -5 "$OUT/single.jxp" "$T/one" >/dev/null
