#!/usr/bin/env bash
# Writes the seeds of the asset fuzz targets with jxxmlc: description
# documents (named blocks, default chains that loop, every setting type,
# duplicates, over-long names) and level lists (placement, paths, instance
# settings, component data, assets that create, spawn and destroy others).
#   bash game/assets/fuzz/make_corpus.sh [path/to/jxxmlc]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
XMLC="${1:-$ROOT/build/tools/jxxmlc}"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
seed() { # target name text
  mkdir -p "$ROOT/game/assets/fuzz/$1_corpus"
  printf '%s\n' "$3" > "$T/$2.xml"
  "$XMLC" compile "$T/$2.xml" "$ROOT/game/assets/fuzz/$1_corpus/$2.xmc" >/dev/null
}
long=$(printf 'x%.0s' $(seq 1 300))
seed asset_descriptions game_descriptions "$(cat "$ROOT/data/common/assets/descriptions/common.xml")"
seed asset_descriptions types_and_chains '<root>
  <settings name="base" default_settings="middle"><setting name="v" type="int" value="1"/></settings>
  <settings name="middle" default_settings="base"><setting name="speed" type="float" value="2.5"/></settings>
  <settings name="self" default_settings="self"/>
  <asset type="CAssetFuzz"><settings default_settings="base">
    <setting name="enabled" type="bool" value="TRUE"/><setting name="id" type="id" value="SWAP"/>
    <setting name="list" type="asset_list" value="1:2;3:4;;x"/><setting name="script" type="script"/>
    <setting name="name" type="string" value="a"/><setting name="name" type="string" value="b"/>
    <setting name="priority" type="vector" value="3"/><setting name="v" type="asset" value="7:9"/>
  </settings>
  <component type="CFuzzPart"><settings><setting name="v" type="int" value="-4"/></settings></component>
  <component type="CComponentBehavior" enabled="0"/>
  </asset>
  <asset type="CAssetFuzz"/><asset/><settings/>
</root>'
seed asset_descriptions long_texts "<root><settings name=\"$long\" default_settings=\"$long\"><setting name=\"$long\" type=\"$long\" value=\"1\"/></settings><asset type=\"$long\"><component type=\"$long\"><settings/></component></asset></root>"
seed level_list one_of_each '<level>
  <asset type="CAssetFuzz" ID="12:3" pos_x="1" pos_y="2" pos_z="3" rot_w="1" scale_x="2">
    <settings><setting name="action" type="int" value="1"/><setting name="priority" type="int" value="4"/></settings>
    <circle radius="2" color_r="300" color_g="-1"/><box x="1" y="2" z="3"/>
    <path><mesh2D><shape><vertex x="0" y="0"/><vertex x="1" y="1"/></shape><shape><vertex x="5"/></shape></mesh2D></path>
    <component type="CFuzzPart" value="3"><settings><setting name="flip" type="bool" value="true"/></settings></component>
    <component type="CUnknown"/>
  </asset>
  <asset type="CAssetFuzz"><settings><setting name="action" type="int" value="2"/></settings></asset>
  <asset type="CAssetFuzz"><settings><setting name="action" type="int" value="3"/></settings></asset>
  <asset type="CAssetFuzz"><settings><setting name="action" type="int" value="4"/></settings></asset>
  <asset type="CAsset" ID="bad"/><asset type="CNoSuchClass"/><asset/>
</level>'
shapes=$(for i in $(seq 1 140); do printf '<shape><vertex x="%d"/><vertex y="%d"/></shape>' "$i" "$i"; done)
seed level_list long_path "<level><asset type=\"CAssetFuzz\"><path><mesh2D>$shapes</mesh2D><mesh2D>$shapes</mesh2D></path></asset><asset type=\"$long\"/></level>"
# The music box, its notes, the spider web and its modifiers with ids of
# nothing, of the wrong class and of themselves, colours past yellow and an
# empty code.
seed level_list music_box_web '<level>
  <asset type="CAssetMusicBoxNote" ID="5:1"><settings><setting name="activable_asset" type="asset_list" value="5:1;;9:9;5:2"/><setting name="deactivate_list" type="asset_list" value="x;6:1"/><setting name="id_sfx" type="string" value=""/><setting name="id_sfx_trans" type="string" value="TOOLONG"/></settings></asset>
  <asset type="CAssetMusicNote" ID="5:2"><settings><setting name="music_box_note" type="asset" value="6:1"/></settings></asset>
  <asset type="CAssetMusicNote" ID="5:3"><settings><setting name="music_box_note" type="asset" value="5:1"/></settings></asset>
  <asset type="CAssetSpiderWeb" ID="6:1"><settings><setting name="tempo" type="rythm" value="true;x"/></settings></asset>
  <asset type="CAssetSpiderWebModifier" ID="6:2"><settings><setting name="spider_web" type="asset" value="5:1"/><setting name="index" type="int" value="-3"/></settings></asset>
  <asset type="CAssetSpiderWebModifier" ID="6:3"><settings><setting name="spider_web" type="asset" value="6:1"/><setting name="index" type="int" value="300"/></settings></asset>
</level>'
# The level ends' set pieces: dialogs asked for with odd numbers, flash ids
# of nothing, of the object itself and of a non-activable.
seed level_list rtc_end '<level>
  <asset type="CAssetLvl1RtcEnd" ID="7:1"><settings><setting name="start_with_dialog" type="int" value="-1"/></settings></asset>
  <asset type="CAssetLvl1_2RtcEnd" ID="7:2"><settings><setting name="start_with_dialog" type="int" value="7"/></settings></asset>
  <asset type="CAssetLvl1_2RtcPower" ID="7:3"><settings><setting name="smash_flash" type="asset" value="7:3"/></settings></asset>
  <asset type="CAssetLvl1_2RtcPower" ID="7:4"><settings><setting name="smash_flash" type="asset" value="9:9"/></settings></asset>
  <asset type="CAssetLvl1_2RtcPower" ID="7:5"><settings><setting name="smash_flash" type="asset" value="7:1"/></settings></asset>
</level>'
# The level props with settings out of range: a negative bonus time and
# delay, colour channels past 255, effect names too short for an extension,
# models that do not exist, a ground tile with a shape.
seed level_list level_props '<level>
  <asset type="CAssetCollectable" ID="1:1"><settings><setting name="additional_time" type="int" value="-5000"/></settings></asset>
  <asset type="CAssetActivableDae" ID="1:2"><settings><setting name="delay" type="int" value="-1"/><setting name="dae_path" type="string" value="x"/><setting name="second_anim_name" type="string" value="."/></settings></asset>
  <asset type="CAssetFxActivable" ID="1:3"><settings><setting name="dae_anim_path" type="string" value=".dae"/><setting name="fx_name" type="string" value="Spark"/><setting name="active_at_start" type="bool" value="true"/></settings></asset>
  <asset type="CAssetFxActivable" ID="1:4"><settings><setting name="dae_anim_path" type="string" value="a/"/></settings></asset>
  <asset type="CAssetDummyActor" ID="1:5"><settings><setting name="dae_path" type="string" value=""/></settings></asset>
  <asset type="CAssetFxBloom" ID="1:6"><settings><setting name="color_r" type="int" value="70000"/><setting name="threshold" type="float" value="-1"/></settings></asset>
  <asset type="CAssetGroundTile" ID="1:7"><component type="CComponentPhysic"><mode name="m"><shape name="s" type="box" size_x="0" size_y="1" size_z="1" is_static="true"/></mode></component></asset>
</level>'
# Pulse objects with odd lists and settings: metronome lists past their
# room, naming nothing, themselves and the player, empty and over-long sound
# codes, a negative radius; elevators of no, negative and huge distances and
# speeds.
targets=$(for i in $(seq 1 300); do printf '9:%d;' "$i"; done)
seed level_list pulse_objects "<level>
  <asset type=\"CAssetPlayer\" ID=\"2:2\"/>
  <asset type=\"CAssetActivable\" ID=\"9:1\"/>
  <asset type=\"CAssetMetronome\" ID=\"8:1\"><settings><setting name=\"activable_asset\" type=\"asset_list\" value=\"${targets}8:1;2:2;;x\"/><setting name=\"assets_to_deactivate\" type=\"asset_list\" value=\"9:1;77:7;8:1\"/><setting name=\"sound_id\" type=\"string\" value=\"\"/><setting name=\"sound_id_activated\" type=\"string\" value=\"LONGER_THAN_FOUR\"/><setting name=\"radius\" type=\"float\" value=\"-5\"/></settings></asset>
  <asset type=\"CAssetMetronome\" ID=\"8:2\"/>
  <asset type=\"CAssetElevator\" ID=\"8:3\"><settings><setting name=\"distance\" type=\"float\" value=\"0\"/></settings></asset>
  <asset type=\"CAssetElevator\" ID=\"8:4\"><settings><setting name=\"distance\" type=\"float\" value=\"-1e30\"/><setting name=\"speed\" type=\"float\" value=\"-3\"/><setting name=\"speed_reset\" type=\"float\" value=\"0\"/></settings></asset>
</level>"
# The demo levels' own lists as the game reads them: each map's objects,
# cameras, sound and time bonuses, their videos named as the game names them
# (the target answers every video with a clip of its own). A list that
# compiles to the bytes of another seed (an empty sound list, the same
# follow camera) adds nothing and is not written.
corpus="$ROOT/game/assets/fuzz/level_list_corpus"
for dir in "$ROOT"/data/packages/data/themes/theme_*/maps/*/; do
  map=$(basename "$dir")
  for list in level cameras sound additional_time; do
    if [ -f "$dir/$list.xml" ]; then
      "$XMLC" compile "$dir/$list.xml" "$T/map_list.xmc" >/dev/null
      out="$corpus/${map}_${list}.xmc"
      same=""
      for other in "$corpus"/*.xmc; do
        if [ "$other" != "$out" ] && cmp -s "$T/map_list.xmc" "$other"; then
          same="$other"
          break
        fi
      done
      if [ -z "$same" ]; then
        cp "$T/map_list.xmc" "$out"
      fi
    fi
  done
done
# The mixing world's objects with odd settings: a laser whose "cd" is
# nothing, itself or a wrong class, types past the three, a zero and a
# negative length; knobs and buttons whose lists hold empty entries, ids of
# nothing, of the wrong class and of themselves; "M" codes naming volumes
# the level lacks; a slider volume with no offset; tapes dropping nothing
# or the player; a grid platform of zero size starting past its corners; a
# lever whose "equalizer" is a laser.
seed level_list mixing_objects '<level>
  <asset type="CAssetPlayerElectro" ID="2:2" pos_z="1"/>
  <asset type="CAssetLaserAbs" ID="102:1"><settings><setting name="cd" type="asset" value="9:9"/><setting name="universe0_type" type="int" value="7"/><setting name="universe1_type" type="int" value="-1"/><setting name="length" type="float" value="0"/></settings></asset>
  <asset type="CAssetLaserAbs" ID="102:2" rot_y="0.38" rot_w="0.92"><settings><setting name="cd" type="asset" value="102:2"/><setting name="length" type="float" value="-5"/><setting name="universe2_type" type="int" value="1"/></settings></asset>
  <asset type="CAssetLaserAbs" ID="102:3"><settings><setting name="cd" type="asset" value="110:1"/></settings></asset>
  <asset type="CAssetCD" ID="103:1"><settings><setting name="id_sfx_1" type="string" value=""/><setting name="id_sfx_3" type="string" value="TOOLONG"/></settings></asset>
  <asset type="CAssetSoundEmitterAbs" ID="106:1"><settings><setting name="universe_changer" type="int" value="9"/></settings></asset>
  <asset type="CAssetSoundGround" ID="107:1"><settings><setting name="musical_color" type="int" value="-3"/></settings></asset>
  <asset type="CAssetMixingVolume" ID="110:1"><settings><setting name="group_id" type="int" value="-1"/></settings></asset>
  <asset type="CAssetMixingRoundFader" ID="113:1"><settings><setting name="group_id" type="int" value="-1"/></settings></asset>
  <asset type="CAssetMixingDoor" ID="116:1"><settings><setting name="cumulated_volume_needed" type="float" value="-1e38"/></settings></asset>
  <asset type="CAssetCursor" ID="114:1"><settings><setting name="offset_z" type="float" value="0"/><setting name="id_sfx_top" type="string" value="M9_1"/><setting name="id_sfx_bottom" type="string" value="M1_9"/></settings></asset>
  <asset type="CAssetCursorPulsable" ID="115:1"><settings><setting name="cursors_to_sync" type="asset_list" value=";115:1;9:9;110:1;115:2"/><setting name="id_sfx_start" type="string" value="M0_0"/></settings></asset>
  <asset type="CAssetCursorPulsable" ID="115:2"><settings><setting name="cursors_to_sync" type="asset_list" value="115:1"/></settings></asset>
  <asset type="CAssetRoundButton" ID="118:1"><settings><setting name="tunable_assets" type="asset_list" value=";;118:1;2:2;9:9"/><setting name="default_value" type="float" value="7"/></settings></asset>
  <asset type="CAssetBass" ID="117:1"><settings><setting name="max_speed_bass" type="float" value="-50"/><setting name="tempo" type="rythm" value="true"/></settings></asset>
  <asset type="CAssetTapeDash" ID="119:1"><settings><setting name="activable_asset" type="asset_list" value="2:2;;119:1"/></settings></asset>
  <asset type="CAssetTapeSlam" ID="120:1"><settings><setting name="activable_asset" type="asset_list" value="x;120:1"/></settings></asset>
  <asset type="CAssetMovablePlatformAbs" ID="101:1"><settings><setting name="width" type="float" value="0"/><setting name="height" type="float" value="0"/><setting name="pos_start_index" type="int" value="12"/><setting name="movement_universe_1" type="int" value="-4"/></settings></asset>
  <asset type="CAssetMovablePlatform" ID="100:1"><settings><setting name="offset_z" type="float" value="1e38"/></settings></asset>
  <asset type="CAssetEqualizerButton" ID="124:1"><settings><setting name="equalizer" type="asset" value="102:1"/><setting name="change_equa_3_down" type="bool" value="true"/></settings></asset>
  <asset type="CAssetEqualizerSystem" ID="123:2"/>
  <asset type="CAssetEqualizer" ID="123:1"><settings><setting name="start_height" type="float" value="1e38"/><setting name="end_height" type="float" value="-1e38"/></settings></asset>
</level>'
# The electro levels' props with odd settings: a power station's list with
# empty entries, ids of nothing, of the player, of itself and of the wrong
# class, a one-letter loop code and a huge negative radius; song webs with
# "id_dae" at both ends of its range and of the wrong type; a checkpoint far
# below the others.
seed level_list electro_props '<level>
  <asset type="CAssetPlayerElectro" ID="2:2" pos_z="1"/>
  <asset type="CAssetCheckpointL12" ID="80:1" pos_z="10"/>
  <asset type="CAssetCheckpointL12" ID="80:2" pos_z="-1e30"/>
  <asset type="CAssetLvl12EggGlow" ID="81:1"/>
  <asset type="CAssetLvl12FixWeb" ID="81:2"/>
  <asset type="CAssetLvl12SongWeb" ID="82:1"><settings><setting name="id_dae" type="int" value="-2147483648"/><setting name="id_sfx" type="string" value="TOOLONGCODE"/></settings></asset>
  <asset type="CAssetLvl12SongWeb" ID="82:2"><settings><setting name="id_dae" type="int" value="2147483647"/><setting name="id_sfx" type="string" value=""/></settings></asset>
  <asset type="CAssetLvl12SongWeb" ID="82:3"><settings><setting name="id_dae" type="string" value="three"/></settings></asset>
  <asset type="CAssetLvl12PowerStation" ID="70:1"><settings><setting name="activable_asset" type="asset_list" value="71:1;;99:9;2:2;70:1;abc;71:2"/><setting name="sound_id" type="string" value="S"/><setting name="radius" type="float" value="-1e38"/></settings></asset>
  <asset type="CAssetLvl12PowerStation" ID="70:2"><settings><setting name="activable_asset" type="asset_list" value=";;;;"/></settings></asset>
  <asset type="CAssetLvl13Intro" ID="71:1"/>
  <asset type="CAssetLvl13Destruct" ID="71:2"><settings><setting name="tempo" type="rythm" value="true"/></settings></asset>
</level>'
# Lua-script objects: every snippet, snippets that switch each other back and
# forth, one that fails, empty and missing texts, a text of the wrong type
# and an over-long one, the backup and restore texts nothing runs.
luaLong=$(printf 'x = 1 %.0s' $(seq 1 300))
seed level_list lua_scripts "<level>
  <asset type=\"CAssetLuaScript\" ID=\"90:1\"><settings><setting name=\"activate_script\" type=\"script\" value=\"Obj('90:2'):Activate()\"/><setting name=\"deactivate_script\" type=\"script\" value=\"Obj('90:2'):Deactivate()\"/><setting name=\"update_script\" type=\"script\" value=\"x = TimeIncrement\"/><setting name=\"backup_script\" type=\"script\" value=\"error('never')\"/><setting name=\"restore_script\" type=\"script\" value=\"error('never')\"/></settings></asset>
  <asset type=\"CAssetLuaScript\" ID=\"90:2\"><settings><setting name=\"activate_script\" type=\"script\" value=\"Obj('90:1'):Deactivate()\"/><setting name=\"deactivate_script\" type=\"script\" value=\"Obj('90:1'):Activate()\"/></settings></asset>
  <asset type=\"CAssetLuaScript\" ID=\"90:3\"><settings><setting name=\"activate_script\" type=\"script\" value=\"this is no Lua\"/><setting name=\"update_script\" type=\"int\" value=\"5\"/><setting name=\"deactivate_script\" type=\"script\" value=\"\"/></settings></asset>
  <asset type=\"CAssetLuaScript\" ID=\"90:4\"><settings><setting name=\"update_script\" type=\"script\" value=\"$luaLong\"/></settings></asset>
  <asset type=\"CAssetLuaScript\" ID=\"90:5\"/>
  <asset type=\"CAssetActivable\" ID=\"90:6\"/>
</level>"
# The video objects without names (a named video is a file the level must
# ship: its absence is fatal), with an object to activate and a model to
# show on that are missing, of the wrong class or themselves, a box of no
# size, a huge offset and a range name that the sheet never had.
seed level_list video_objects '<level>
  <asset type="CAssetPlayerElectro" ID="2:2" pos_z="1"/>
  <asset type="CAssetVideoSpriteActivableLoopTransitionLoop" ID="90:1"><box x="0" y="0" z="0"/><settings><setting name="y_offset" type="float" value="1e38"/><setting name="use_mask" type="bool" value="false"/></settings></asset>
  <asset type="CAssetVideoSpriteActivableLoopTransitionLoop" ID="90:2"><settings><setting name="additive" type="bool" value="true"/></settings></asset>
  <asset type="CAssetVideoSprite" ID="91:1"><settings><setting name="loop" type="bool" value="false"/><setting name="active_at_start" type="bool" value="true"/><setting name="lua_to_activate" type="asset" value="2:2"/><setting name="asset_to_modify" type="asset" value="91:1"/><setting name="entity_to_modify" type="string" value="screen"/></settings></asset>
  <asset type="CAssetVideoSprite" ID="91:2"><settings><setting name="loop" type="bool" value="false"/><setting name="lua_to_activate" type="asset" value="91:2"/><setting name="after_alpha_layer" type="bool" value="true"/></settings></asset>
  <asset type="CAssetVideoSprite" ID="91:3"><settings><setting name="lua_to_activate" type="asset" value="90:1"/><setting name="asset_to_modify" type="asset" value="99:9"/><setting name="entity_to_modify" type="int" value="3"/></settings></asset>
  <asset type="CAssetVideoSpriteActor" ID="92:1"><settings><setting name="start_with_anim" type="string" value="never_there"/><setting name="loop" type="string" value="x"/></settings></asset>
</level>'
# The music road and the boss chase with odd settings: roads of no, a
# missing and a nameless model; scrollers whose background and follower
# name nothing, themselves, the player and objects of the wrong class; a
# level with two scrollers and no exit; webs with no one to hold.
seed level_list chase_objects '<level>
  <asset type="CAssetPlayerElectro" ID="2:2" pos_z="1"/>
  <asset type="CAssetMusicRoad" ID="40:1"/>
  <asset type="CAssetMusicRoad" ID="40:2"><settings><setting name="dae_path" type="string" value="music_road/none.dae"/><setting name="tempo" type="rythm" value="true;x"/></settings></asset>
  <asset type="CAssetMusicRoad" ID="40:3"><settings><setting name="dae_path" type="string" value="/."/></settings></asset>
  <asset type="CAssetBossScroller" ID="20:1"><settings><setting name="scroller_background" type="asset" value="20:1"/><setting name="follow_camera" type="asset" value="2:2"/></settings></asset>
  <asset type="CAssetBossScroller" ID="20:2"><settings><setting name="scroller_background" type="asset" value="40:1"/><setting name="follow_camera" type="asset" value="22:1"/></settings></asset>
  <asset type="CAssetBossScroller" ID="20:3"><settings><setting name="scroller_background" type="asset" value="9:9"/><setting name="follow_camera" type="asset" value="x"/></settings></asset>
  <asset type="CAssetBossScrollerBackground" ID="21:1"/>
  <asset type="CAssetBossScrollerFixWeb" ID="22:1"/>
  <asset type="CAssetBossScrollerFixWeb" ID="22:2" scale_x="0"/>
</level>'
# Flash panels with odd movie names: a long one with and without an
# extension, one that names no movie, an extension alone, a folder with a
# dot and none at all; sizes of zero and below.
seed level_list flash_panels "<level>
  <asset type=\"CAssetFlashPanel\" ID=\"70:1\"><settings><setting name=\"movie_name\" type=\"string\" value=\"$long.swf\"/></settings></asset>
  <asset type=\"CAssetFlashPanel\" ID=\"70:2\"><settings><setting name=\"movie_name\" type=\"string\" value=\"$long\"/><setting name=\"width\" type=\"float\" value=\"0\"/></settings></asset>
  <asset type=\"CAssetFlashPanel\" ID=\"70:3\"><settings><setting name=\"movie_name\" type=\"string\" value=\"panel_missing.swf\"/><setting name=\"height\" type=\"float\" value=\"-3\"/></settings></asset>
  <asset type=\"CAssetFlashPanel\" ID=\"70:4\"><settings><setting name=\"movie_name\" type=\"string\" value=\".swf\"/></settings></asset>
  <asset type=\"CAssetFlashPanel\" ID=\"70:5\"><settings><setting name=\"movie_name\" type=\"string\" value=\"tips.v2/panel_dash\"/></settings></asset>
  <asset type=\"CAssetFlashPanel\" ID=\"70:6\"/>
</level>"
# The stick-player sound puzzle: triggers naming nothing, themselves, the
# player and a full system; a system whose list names a trigger, nothing
# and itself, with a count past a byte; 102 triggers on one system.
sticks=$(for i in $(seq 1 102); do printf '<asset type="CAssetStickPlayerSoundTrigger" ID="%d:7"><settings><setting name="stick_player_sound_trigger" type="asset" value="130:1"/><setting name="tempo" type="rythm" value="true;false;true"/></settings></asset>' "$i"; done)
seed level_list stick_player_sound "<level>
  <asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_z=\"1\"/>
  <asset type=\"CAssetStickPlayerSoundSystem\" ID=\"130:1\"><settings><setting name=\"nb_validation_acciaimeikee\" type=\"int\" value=\"300\"/><setting name=\"activable_asset\" type=\"asset_list\" value=\"131:1;;99:9;130:1\"/><setting name=\"id_sfx_validation\" type=\"string\" value=\"TOOLONGCODE\"/></settings></asset>
  <asset type=\"CAssetStickPlayerSoundTrigger\" ID=\"131:1\"><settings><setting name=\"stick_player_sound_trigger\" type=\"asset\" value=\"131:1\"/><setting name=\"first_stick\" type=\"bool\" value=\"true\"/><setting name=\"slowdown_ratio\" type=\"float\" value=\"-1e38\"/></settings></asset>
  <asset type=\"CAssetStickPlayerSoundTrigger\" ID=\"131:2\"><settings><setting name=\"stick_player_sound_trigger\" type=\"asset\" value=\"2:2\"/><setting name=\"need_reset\" type=\"bool\" value=\"true\"/><setting name=\"radius\" type=\"float\" value=\"-5\"/></settings></asset>
  <asset type=\"CAssetStickPlayerSoundTrigger\" ID=\"131:3\"><settings><setting name=\"stick_player_sound_trigger\" type=\"asset\" value=\"99:9\"/><setting name=\"id_sfx_loop\" type=\"string\" value=\"S\"/></settings></asset>
  $sticks
</level>"
# The sound objects with odd settings: ambiences following ids of nothing,
# of an asset without a model and of themselves, with a node of no model,
# long, short and empty codes, negative fades and volumes, a player-sound
# asset of the wrong class and of nothing, an empty-named reverb preset out
# of range, and universe ambiences switched past the third universe.
seed level_list sound_objects '<level>
  <asset type="CAssetPlayerElectro" ID="2:2" pos_z="1"/>
  <asset type="CAssetExit" ID="130:9"/>
  <asset type="CAssetAmbientSound" ID="130:1"><circle radius="-3"/><settings><setting name="sound_id" type="string" value="AMB1LONG"/><setting name="asset_to_follow" type="asset" value="130:9"/><setting name="node_name" type="string" value="wheel"/><setting name="volume" type="float" value="-1e38"/></settings></asset>
  <asset type="CAssetAmbientSound" ID="130:2"><settings><setting name="sound_id" type="string" value="A"/><setting name="asset_to_follow" type="asset" value="130:2"/><setting name="start_on_create" type="bool" value="false"/></settings></asset>
  <asset type="CAssetAmbientSound" ID="130:3"><settings><setting name="asset_to_follow" type="asset" value="99:99"/></settings></asset>
  <asset type="CAssetAmbientSoundUniverse" ID="131:1"><circle radius="1e38"/><settings><setting name="sound_id_universe_1" type="string" value=""/><setting name="sound_id_universe_3" type="string" value="AUN2AUN2"/><setting name="asset_to_follow" type="asset" value="2:2"/></settings></asset>
  <asset type="CAssetAmbientSoundTrigger" ID="132:1"><box x="-1" y="0" z="1e30"/><settings><setting name="fade_in" type="int" value="-2147483648"/><setting name="fade_out" type="int" value="-5"/><setting name="sound_id" type="string" value=""/><setting name="asset_change_player_sound" type="asset" value="131:1"/></settings></asset>
  <asset type="CAssetAmbientSoundTrigger" ID="132:2"><settings><setting name="asset_change_player_sound" type="asset" value="133:1"/></settings></asset>
  <asset type="CAssetAmbientSoundTrigger" ID="132:3"><settings><setting name="asset_change_player_sound" type="asset" value="7:7"/></settings></asset>
  <asset type="CAssetReverbTrigger" ID="134:1"><settings><setting name="" type="int" value="9"/></settings></asset>
  <asset type="CAssetReverbTrigger" ID="134:2"><settings><setting name="" type="string" value="three"/></settings></asset>
  <asset type="CAssetSoundFx" ID="135:1"><settings><setting name="sound_id" type="string" value="SFXBSFXB"/><setting name="volume" type="float" value="1e38"/></settings></asset>
  <asset type="CAssetSoundFx" ID="135:2"/>
  <asset type="CAssetSoundsPlayerChanger" ID="133:1"><settings><setting name="id_jump_sfx" type="string" value="P1"/><setting name="id_walk_sfx" type="string" value=""/><setting name="id_yellow_loop_sfx" type="int" value="7"/></settings></asset>
</level>'
# The physics-ball puzzle: spawners of no, a huge and a negative maximum
# and interval; receptacles whose spawner names a spawner, nothing, itself
# and a ball; balls of the level list with no spawner.
seed level_list physic_balls '<level>
  <asset type="CAssetPlayerElectro" ID="2:2" pos_z="1"/>
  <asset type="CAssetSpawnerPhysicBalls" ID="150:1" pos_z="5"><settings><setting name="nb_balls_max" type="int" value="300"/><setting name="duration_between_spawn" type="int" value="0"/></settings></asset>
  <asset type="CAssetSpawnerPhysicBalls" ID="150:2"><settings><setting name="nb_balls_max" type="int" value="-1"/><setting name="duration_between_spawn" type="int" value="-500"/></settings></asset>
  <asset type="CAssetPhysicsBallReceptacle" ID="151:1"><settings><setting name="spawner" type="asset" value="150:1"/><setting name="id_sfx_0_25" type="string" value="TOOLONGCODE"/></settings></asset>
  <asset type="CAssetPhysicsBallReceptacle" ID="151:2"><settings><setting name="spawner" type="asset" value="99:9"/></settings></asset>
  <asset type="CAssetPhysicsBallReceptacle" ID="151:3"><settings><setting name="spawner" type="asset" value="151:3"/></settings></asset>
  <asset type="CAssetPhysicsBallReceptacle" ID="151:4"><settings><setting name="spawner" type="asset" value="160:1"/></settings></asset>
  <asset type="CAssetPhysicBall" ID="160:1" pos_z="0.5"/>
  <asset type="CAssetPhysicBall" ID="160:2" pos_x="1e30"/>
  <asset type="CAssetExit" ID="152:1"/>
</level>'
# Movable lasers with a "cd" of nothing, of the wrong class and of
# themselves, universe types outside 0..2, a zero and a negative length, a
# slide of no length and a swing of a negative angle.
seed level_list movable_laser '<level>
  <asset type="CAssetPlayerElectro" ID="2:2" pos_z="1"/>
  <asset type="CAssetMovableLaser" ID="140:1"><settings><setting name="cd" type="asset" value="9:9"/><setting name="universe0_type" type="int" value="7"/><setting name="universe1_type" type="int" value="-1"/><setting name="length" type="float" value="0"/><setting name="do_translation" type="bool" value="true"/><setting name="tempo" type="rythm" value="true;false"/></settings></asset>
  <asset type="CAssetMovableLaser" ID="140:2" rot_y="0.38" rot_w="0.92"><settings><setting name="cd" type="asset" value="140:2"/><setting name="length" type="float" value="-5"/><setting name="do_rotation" type="bool" value="true"/><setting name="angle_to_do" type="float" value="-400"/><setting name="start_first_position" type="bool" value="false"/></settings></asset>
  <asset type="CAssetMovableLaser" ID="140:3"><settings><setting name="cd" type="asset" value="141:1"/><setting name="universe2_type" type="int" value="2"/><setting name="offset_x" type="float" value="1e6"/><setting name="do_translation" type="bool" value="true"/></settings></asset>
  <asset type="CAssetCD" ID="141:1"/>
  <asset type="CAssetObstacleDestroyable" ID="142:1" pos_x="5" pos_z="1"/>
</level>'
# The universe set pieces: paths of no, one and odd segments (diagonal, of
# no length), path systems naming paths of the wrong class, of nothing and
# themselves, without a model or with one of no layers; showers and wells of
# universes past the third and negative; walls of odd universes.
seed level_list universe_set_pieces '<level>
  <asset type="CAssetPlayerElectro" ID="2:2" pos_z="1"/>
  <asset type="CAssetSoundPath" ID="140:1" pos_x="3"><path><mesh2D><shape><vertex x="0" y="0"/><vertex x="4" y="0"/></shape><shape><vertex x="4" y="0"/><vertex x="7" y="3"/></shape><shape><vertex x="1" y="1"/><vertex x="1" y="1"/></shape><shape><vertex x="1e38" y="-1e38"/><vertex x="-1e38" y="1e38"/></shape></mesh2D></path></asset>
  <asset type="CAssetSoundPath" ID="140:2"/>
  <asset type="CAssetSoundPathSystem" ID="141:1"><settings><setting name="universe_1_sound_path" type="asset" value="140:1"/><setting name="universe_2_sound_path" type="asset" value="142:1"/><setting name="universe_3_sound_path" type="asset" value="99:99"/><setting name="universe_1_sound_path_actor" type="string" value="common/assets/universe/none.dae"/></settings></asset>
  <asset type="CAssetSoundPathSystem" ID="141:2"><settings><setting name="universe_1_sound_path" type="asset" value="141:2"/><setting name="universe_2_sound_path" type="asset" value="140:2"/><setting name="universe_1_sound_path_actor" type="string" value=""/></settings></asset>
  <asset type="CAssetSoundShower" ID="142:1"><settings><setting name="universe" type="int" value="3"/></settings></asset>
  <asset type="CAssetSoundShower" ID="142:2"><settings><setting name="universe" type="int" value="-2147483648"/></settings></asset>
  <asset type="CAssetSoundShower" ID="142:3"><settings><setting name="universe" type="int" value="2"/></settings></asset>
  <asset type="CAssetSoundWall" ID="143:1"><settings><setting name="universe_for_destroy" type="int" value="-1"/></settings></asset>
  <asset type="CAssetSoundWall" ID="143:2"><settings><setting name="universe_for_destroy" type="int" value="2147483647"/></settings></asset>
  <asset type="CAssetWellAbs" ID="144:1"><settings><setting name="universe_changer" type="int" value="300"/></settings></asset>
  <asset type="CAssetWellAbs" ID="144:2"><settings><setting name="universe_changer" type="int" value="-7"/></settings></asset>
  <asset type="CAssetWellAbs" ID="144:3"><settings><setting name="universe_changer" type="int" value="1"/></settings></asset>
</level>'
