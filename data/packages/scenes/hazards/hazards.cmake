# The beat hazards' models and animations (scenes/hazards/<path>.xml),
# written by jxscene into the staging tree as common/assets/<path>.kwo/.geo,
# with the .ani beside the models that hold their own animations (the reels
# and the parasite speakers); the scenes without an actor are animations
# only (common/assets/<path>.ani: the layered animations of the grid, the
# falling ground and the quake, which their .xmc name). Included by the
# packages' list.
set(hazards_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/hazards)
set(hazards_gen ${CMAKE_CURRENT_BINARY_DIR}/hazards)
file(GLOB_RECURSE hazards_scenes RELATIVE ${hazards_src} CONFIGURE_DEPENDS ${hazards_src}/*.xml)
foreach(s ${hazards_scenes})
  string(REGEX REPLACE "\\.xml$" "" rel ${s})
  get_filename_component(dir ${rel} DIRECTORY)
  string(REPLACE "/" "_" flat ${rel})
  set(out ${stage}/data/common/assets/${rel})
  file(READ ${hazards_src}/${s} text)
  if(text MATCHES "<actor ")
    set(outputs ${out}.kwo ${out}.geo)
    set(args -o ${out}.geo --kwo ${out}.kwo)
    if(text MATCHES "<animation ")
      list(APPEND outputs ${out}.ani)
      list(APPEND args --ani ${out}.ani)
    endif()
  else()
    set(outputs ${out}.ani)
    set(args -o ${hazards_gen}/${flat}.geo --ani ${out}.ani)
  endif()
  file(MAKE_DIRECTORY ${stage}/data/common/assets/${dir} ${hazards_gen})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${JX_TOOL_jxscene} ${hazards_src}/${s} ${args}
    DEPENDS ${JX_TOOL_jxscene} ${hazards_src}/${s} COMMENT "Hazard scene ${rel}" VERBATIM)
  list(APPEND data_files ${outputs})
endforeach()
