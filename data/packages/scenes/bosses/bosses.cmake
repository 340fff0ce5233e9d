# The bosses' models (scenes/bosses/<model>.xml), written by jxscene into the
# staging tree where their descriptions load them, and their animations
# (scenes/bosses/anims/<model>_<name>.xml) as <name>.ani in the model's
# "anims" folder (the kung-fu scene's bank as rewind.ani beside it).
# The ghosts of the kung-fu boss's trail are the players' afterimage copies
# (common/assets/characters/pj_disco/pj_disco_ghost). Included by the
# packages' list.
set(bosses_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/bosses)
set(bosses_gen ${CMAKE_CURRENT_BINARY_DIR}/bosses)
set(bosses_models
    "boss_kungfu|common/assets/boss/disco/qte"
    "boss_simon|common/assets/boss/simon"
    "boss_arena|common/assets/boss/arena"
    "boss_dub|common/assets/boss/final/finalB"
    "electric_grid|common/assets/boss/final/finalB/electric_grid")
foreach(entry ${bosses_models})
  string(REPLACE "|" ";" parts ${entry})
  list(GET parts 0 model)
  list(GET parts 1 folder)
  set(out ${stage}/data/${folder}/${model})
  file(MAKE_DIRECTORY ${stage}/data/${folder})
  add_custom_command(OUTPUT ${out}.kwo ${out}.geo
    COMMAND ${JX_TOOL_jxscene} ${bosses_src}/${model}.xml -o ${out}.geo --kwo ${out}.kwo
    DEPENDS ${JX_TOOL_jxscene} ${bosses_src}/${model}.xml COMMENT "Boss model ${model}" VERBATIM)
  list(APPEND data_files ${out}.kwo ${out}.geo)
  file(GLOB anims RELATIVE ${bosses_src}/anims CONFIGURE_DEPENDS ${bosses_src}/anims/${model}_*.xml)
  foreach(a ${anims})
    get_filename_component(file ${a} NAME_WE)
    string(LENGTH "${model}_" cut)
    string(SUBSTRING ${file} ${cut} -1 name)
    set(dir ${stage}/data/${folder}/anims)
    if(model STREQUAL "boss_kungfu")
      set(dir ${stage}/data/${folder})
    endif()
    file(MAKE_DIRECTORY ${dir} ${bosses_gen})
    add_custom_command(OUTPUT ${dir}/${name}.ani
      COMMAND ${JX_TOOL_jxscene} ${bosses_src}/anims/${a} -o ${bosses_gen}/${file}.geo --ani ${dir}/${name}.ani
      DEPENDS ${JX_TOOL_jxscene} ${bosses_src}/anims/${a} VERBATIM)
    list(APPEND data_files ${dir}/${name}.ani)
  endforeach()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/disco.cmake)
