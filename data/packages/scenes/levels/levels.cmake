# The demo levels' own scenes (scenes/levels/<map>_level.xml), written by
# jxscene into their theme A map folders as level.kwo/.geo with the "level"
# animation in level.ani beside them. Included by the packages' list.
set(levels_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/levels)
file(GLOB level_scenes RELATIVE ${levels_src} CONFIGURE_DEPENDS ${levels_src}/*_level.xml)
foreach(s ${level_scenes})
  string(REGEX REPLACE "_level\\.xml$" "" map ${s})
  set(dir ${stage}/data/themes/theme_A/maps/${map})
  add_custom_command(OUTPUT ${dir}/level.kwo ${dir}/level.geo ${dir}/level.ani
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${JX_TOOL_jxscene} ${levels_src}/${s} -o ${dir}/level.geo --kwo ${dir}/level.kwo --ani ${dir}/level.ani
    DEPENDS ${JX_TOOL_jxscene} ${levels_src}/${s} COMMENT "Level scene ${map}" VERBATIM)
  list(APPEND data_files ${dir}/level.kwo ${dir}/level.geo ${dir}/level.ani)
endforeach()
