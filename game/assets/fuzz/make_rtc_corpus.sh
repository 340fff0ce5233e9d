#!/usr/bin/env bash
# Writes the seeds of the rtc_sequences fuzz target with jxxmlc: the demo
# level's intro and the common cut-scenes from the data texts, every action
# type with edge values, and files past every limit.
#   bash game/assets/fuzz/make_rtc_corpus.sh [path/to/jxxmlc]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
XMLC="${1:-$ROOT/build/tools/jxxmlc}"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
OUT="$ROOT/game/assets/fuzz/rtc_sequences_corpus"
mkdir -p "$OUT"
seed() { # name text
  printf '%s\n' "$2" > "$T/$1.xml"
  "$XMLC" compile "$T/$1.xml" "$OUT/$1.xmc" >/dev/null
}
DATA="$ROOT/data/packages/data/themes"
seed demo_intro "$(cat "$DATA/theme_A/maps/demo_beat/rtc_sequences.xml")"
seed common "$(cat "$DATA/common/rtc_sequences.xml")"
seed demo_electro_end "$(cat "$DATA/theme_A/maps/demo_electro/rtc_sequences.xml")"
seed every_action '<rtc>
  <sequence name="all"><asset id="3:1" name="a"/><asset id="4:1" name="b"/><asset id="1:1" name="camera"/>
    <asset id="nope" name="c"/><asset name="d"/>
    <track id="1">
      <action type="wait" id="1" duration="-5"/><action type="wait" track_id="2" action_id="2"/>
      <action type="animation" asset="a" anim_name="x" layer="-1" camera_node_name="n" loop="TRUE" reset_end="0"/>
      <action type="animation" asset="camera" layer="99" fade_out_time="-1"/>
      <action type="control" asset="player" button_id="17" duration="0" left_stick_x="1e30"/>
      <action type="control" asset="b" button_id="18"/><action type="control" asset="b" button_id="-7"/>
    </track>
    <track id="2">
      <action type="sound" id="1" sound_id="ABCDE" loop="1"/><action type="sound" id="2" sound_id=""/>
      <action type="activate" asset="a"/><action type="activate" asset="b" activate="false"/>
      <action type="activate" asset="camera"/><action type="fx" name_fx="spark" asset="a" parent_node="root"/>
      <action type="fx"/><action type="teleport"/><action/>
    </track>
    <track id="2">
      <action type="dialog" text_to_draw="0x2" text_name_to_draw="4" text_fade_to_draw="zz6" show_tick="true"
              show_fade_tick="true" reverse_tick="true" need_open_frame="true" need_close_frame="true"
              smooth_fade_alpha="false" need_validation="false" timer="-1" id_sfx="MEVA"/>
      <action type="dialog" text_to_draw="0x8" need_validation="true"/>
    </track>
    <lua_to_activate asset_id="4:1"/><lua_to_activate asset_id="3:1"/>
  </sequence>
  <sequence name="ALL"/><sequence/><sequence name="empty"><track/><track id="-1"/></sequence>
  <sequence name="lua"><lua_to_activate asset_id="3:1"/><track><action type="wait" duration="20"/></track></sequence>
</rtc>'
long=$(printf 'x%.0s' $(seq 1 300))
aliases=$(for i in $(seq 1 70); do printf '<asset id="3:1" name="a%d"/>' "$i"; done)
tracks=$(for i in $(seq 1 130); do printf '<track id="%d"><action type="wait" duration="%d"/></track>' "$i" "$i"; done)
actions=$(for i in $(seq 1 130); do printf '<action type="control" asset="a1" button_id="%d" duration="16"/>' "$((i % 20))"; done)
seqs=$(for i in $(seq 1 260); do printf '<sequence name="s%d"/>' "$i"; done)
seed limits "<rtc><sequence name=\"$long\">$aliases$tracks</sequence><sequence name=\"many\">$aliases<track>$actions</track></sequence>$seqs<sequence name=\"late\"/></rtc>"
