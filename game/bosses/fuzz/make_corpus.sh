#!/usr/bin/env bash
# Writes the seeds of the boss_scripts fuzz target with jxxmlc. A seed is
# its case byte, then the case's input:
#   case 0 (bombing): u16 little-endian length of the rows document, the
#   rows document, the background document (both compiled by jxxmlc): the
#   game's own map4_1 scripts, an odd row count, ids out of range and odd
#   launch values, rows past the 1024 limit, and a damaged document;
#   case 1 (prompts): a "qte_values" text: a few prompts, close entries,
#   records without "|", long digit runs and more than 50 entries.
#   bash game/bosses/fuzz/make_corpus.sh [path/to/jxxmlc]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
XMLC="${1:-$ROOT/build/tools/jxxmlc}"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
OUT="$ROOT/game/bosses/fuzz/boss_scripts_corpus"
mkdir -p "$OUT"
compile() { # name text -> $T/name.xmc
  printf '%s\n' "$2" > "$T/$1.xml"
  "$XMLC" compile "$T/$1.xml" "$T/$1.xmc" >/dev/null
}
bombing() { # seed rows.xmc launches.xmc
  local n
  n=$(stat -c %s "$1")
  {
    printf '\x00'
    printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))"
    cat "$1" "$2"
  } > "$OUT/$3"
}
MAP="$ROOT/data/packages/data/themes/theme_D/maps/map4_1"
compile rows "$(cat "$MAP/bombing_sequences.xml")"
compile bg "$(cat "$MAP/bombing_sequences_bg.xml")"
bombing "$T/rows.xmc" "$T/bg.xmc" map4_1
compile odd '<bombing><sequence><Beat><Position id="0"/><Position id="5"/></Beat><Beat/><Beat><Position id="2"/></Beat></sequence></bombing>'
compile oddbg '<bombing><sequence><Beat launch="TRUE"/><Beat launch="7"/><Beat launch="no"/><Beat launch="-1"/></sequence></bombing>'
bombing "$T/odd.xmc" "$T/oddbg.xmc" odd_rows
compile ids '<bombing><sequence><Beat><Position id="-1"/><Position id="6"/><Position id="99999999999"/><Position/><Position id="x"/></Beat></sequence><Beat/><sequence/></bombing>'
bombing "$T/ids.xmc" "$T/ids.xmc" wrong_ids
beats=$(for i in $(seq 1 1100); do printf '<Beat><Position id="%d"/></Beat>' "$((i % 6))"; done)
bg=$(for i in $(seq 1 1100); do printf '<Beat launch="%d"/>' "$((i % 2))"; done)
compile many "<bombing><sequence>$beats</sequence></bombing>"
compile manybg "<bombing><sequence>$bg</sequence></bombing>"
bombing "$T/many.xmc" "$T/manybg.xmc" past_the_limit
head -c 40 "$T/rows.xmc" > "$T/cut.xmc"
bombing "$T/cut.xmc" "$T/bg.xmc" damaged_rows
qte() { # seed text
  { printf '\x01'; printf '%s' "$2"; } > "$OUT/$1"
}
qte qte_prompts '1000|8;2500|12;4000|2;5500|4'
qte qte_close '1000|8;1001|12;1002|8;|;5|;|7'
qte qte_odd_records '1000;2500|;abc|def;99999999999999999999|8;-5|-3;1000|8|9'
qte qte_many "$(for i in $(seq 1 60); do printf '%d|%d;' $((i * 100)) $((1 << (i % 5))); done)"
