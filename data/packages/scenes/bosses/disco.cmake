# The disco boss's model (scenes/bosses/boss_disco.xml) and its animations
# (scenes/bosses/anims/boss_disco_<name>.xml) as common/assets/boss/disco/,
# the arena's three falling rocks (boss_falling_rock<n>.xml, their falls
# anims/rock_boss_falling_rock<n>.xml) as
# common/assets/background_animation/ with each fall's bank beside its
# rock, and the arena's level scene (demo_disco_boss_level.xml) with the
# rocks' and effects' nodes. Included by bosses.cmake.
set(disco_dir ${stage}/data/common/assets/boss/disco)
file(MAKE_DIRECTORY ${disco_dir})
add_custom_command(OUTPUT ${disco_dir}/boss_disco.kwo ${disco_dir}/boss_disco.geo
  COMMAND ${JX_TOOL_jxscene} ${bosses_src}/boss_disco.xml -o ${disco_dir}/boss_disco.geo --kwo ${disco_dir}/boss_disco.kwo
  DEPENDS ${JX_TOOL_jxscene} ${bosses_src}/boss_disco.xml COMMENT "Boss model boss_disco" VERBATIM)
list(APPEND data_files ${disco_dir}/boss_disco.kwo ${disco_dir}/boss_disco.geo)
file(GLOB disco_anims RELATIVE ${bosses_src}/anims CONFIGURE_DEPENDS ${bosses_src}/anims/boss_disco_*.xml)
foreach(a ${disco_anims})
  get_filename_component(file ${a} NAME_WE)
  string(SUBSTRING ${file} 11 -1 name)
  file(MAKE_DIRECTORY ${disco_dir}/anims ${bosses_gen})
  add_custom_command(OUTPUT ${disco_dir}/anims/${name}.ani
    COMMAND ${JX_TOOL_jxscene} ${bosses_src}/anims/${a} -o ${bosses_gen}/${file}.geo --ani ${disco_dir}/anims/${name}.ani
    DEPENDS ${JX_TOOL_jxscene} ${bosses_src}/anims/${a} VERBATIM)
  list(APPEND data_files ${disco_dir}/anims/${name}.ani)
endforeach()

set(rock_dir ${stage}/data/common/assets/background_animation)
foreach(i 1 2 3)
  set(rock boss_falling_rock${i})
  file(MAKE_DIRECTORY ${rock_dir} ${bosses_gen})
  add_custom_command(OUTPUT ${rock_dir}/${rock}.kwo ${rock_dir}/${rock}.geo ${rock_dir}/${rock}.ani
    COMMAND ${JX_TOOL_jxscene} ${bosses_src}/${rock}.xml -o ${rock_dir}/${rock}.geo --kwo ${rock_dir}/${rock}.kwo
    COMMAND ${JX_TOOL_jxscene} ${bosses_src}/anims/rock_${rock}.xml -o ${bosses_gen}/rock_${rock}.geo
            --ani ${rock_dir}/${rock}.ani
    DEPENDS ${JX_TOOL_jxscene} ${bosses_src}/${rock}.xml ${bosses_src}/anims/rock_${rock}.xml
    COMMENT "Falling rock ${rock}" VERBATIM)
  list(APPEND data_files ${rock_dir}/${rock}.kwo ${rock_dir}/${rock}.geo ${rock_dir}/${rock}.ani)
endforeach()

set(disco_map ${stage}/data/themes/theme_D/maps/demo_disco_boss)
file(MAKE_DIRECTORY ${disco_map})
add_custom_command(OUTPUT ${disco_map}/level.kwo ${disco_map}/level.geo
  COMMAND ${JX_TOOL_jxscene} ${bosses_src}/demo_disco_boss_level.xml -o ${disco_map}/level.geo --kwo ${disco_map}/level.kwo
  DEPENDS ${JX_TOOL_jxscene} ${bosses_src}/demo_disco_boss_level.xml COMMENT "Level scene demo_disco_boss" VERBATIM)
list(APPEND data_files ${disco_map}/level.kwo ${disco_map}/level.geo)
