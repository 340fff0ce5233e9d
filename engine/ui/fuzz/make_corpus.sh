#!/usr/bin/env bash
# Writes the seed corpora of the text fuzz targets with the project's tools:
# engine/ui/fuzz/make_corpus.sh <build folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
lng="$build/tools/jxlng"
font="$build/tools/jxfont"
xmlc="$build/tools/jxxmlc"
src="$root/data/common/localization/src"

out="$here/text_lng_corpus"
mkdir -p "$out"
"$lng" "$src/en.xml" -o "$out/en.lng"
"$lng" "$src/fr.xml" -o "$out/fr.lng"
for c in V N M P; do
  "$lng" "$src/en.xml" -o "$out/bad_count_$c.lng" --bad-count "$c"
done
"$lng" "$src/en.xml" -o "$out/bad_offset.lng" --bad-offset
for n in 3 17 64 300; do
  "$lng" "$src/en.xml" -o "$out/truncated_$n.lng" --truncate "$n"
done

out="$here/font_ttf_corpus"
mkdir -p "$out"
"$font" tiny "$out/tiny.ttf" --family "Tiny"
"$font" tiny "$out/tiny_mac.ttf" --family "Tiny Mac" --style Bold --mac-names
head -c 400 "$out/tiny.ttf" > "$out/tiny_truncated.ttf"

out="$here/font_bitmap_corpus"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$font" bitmap "$here/font_ttf_corpus/tiny.ttf" "$tmp/keys.xml" --name keys --size 16 --codes 0x20,0x41-0x42
cp "$tmp/keys.xml" "$out/keys.xml"
"$xmlc" compile "$tmp/keys.xml" "$out/keys.xmc"
printf '<f><settings name="odd" size="-3" mapping_width_factor="nan" offset_y="900"/><char code="65" w="99999"/><char/></f>' > "$out/odd.xml"

out="$here/text_markup_corpus"
mkdir -p "$out"
printf 'a<b>b</b>c' > "$out/bold.txt"
printf '<u>x and <font face="keys" size="40" color="#FF8000">AB</font> tail' > "$out/font_tag.txt"
printf 'AAAA BBBB AB\nBA  AB\tA B A B A B A B' > "$out/lines.txt"
printf '<font no_shadow="true"><i>A</i></font></font></b><b' > "$out/unbalanced.txt"
printf '\xc3\xa9\xd0\x96 <font color="#12">A</font> \xff\xfe B' > "$out/utf8.txt"

# flash_player's seeds are the test movies the build writes (flash_movies/).
out="$here/flash_xml_corpus"
mkdir -p "$out"
cp "$here/../tests/flash_script/xml/items.xml" "$here/../tests/flash_script/xml/long_attribute.xml" "$out/"
cp "$root/data/menus/flash/demo_items.xml" "$out/"
printf '<a x="1" y=\x27\xc3\xa9\x27><b>t</b><!-- c --><b/>\n<c>two\nlines</c></a>' > "$out/mixed.xml"
printf '<a><b><c' > "$out/unclosed.xml"
