# The club rock corner's models and animations (scenes/club_rock/<path>.xml),
# written by jxscene into the staging tree as common/assets/<path>.kwo/.geo,
# with the .ani beside the models that hold their own animations; the scenes
# without an actor are animations only (common/assets/<path>.ani: the
# one-shot rockers' idles and the guitarist's layered animations, which
# guitarist.xmc names). Included by the packages' list.
set(club_rock_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/club_rock)
set(club_rock_gen ${CMAKE_CURRENT_BINARY_DIR}/club_rock)
file(GLOB_RECURSE club_rock_scenes RELATIVE ${club_rock_src} CONFIGURE_DEPENDS ${club_rock_src}/*.xml)
foreach(s ${club_rock_scenes})
  string(REGEX REPLACE "\\.xml$" "" rel ${s})
  get_filename_component(dir ${rel} DIRECTORY)
  string(REPLACE "/" "_" flat ${rel})
  set(out ${stage}/data/common/assets/${rel})
  file(READ ${club_rock_src}/${s} text)
  if(text MATCHES "<actor ")
    set(outputs ${out}.kwo ${out}.geo)
    set(args -o ${out}.geo --kwo ${out}.kwo)
    if(text MATCHES "<animation ")
      list(APPEND outputs ${out}.ani)
      list(APPEND args --ani ${out}.ani)
    endif()
  else()
    set(outputs ${out}.ani)
    set(args -o ${club_rock_gen}/${flat}.geo --ani ${out}.ani)
  endif()
  file(MAKE_DIRECTORY ${stage}/data/common/assets/${dir} ${club_rock_gen})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${JX_TOOL_jxscene} ${club_rock_src}/${s} ${args}
    DEPENDS ${JX_TOOL_jxscene} ${club_rock_src}/${s} COMMENT "Club rock scene ${rel}" VERBATIM)
  list(APPEND data_files ${outputs})
endforeach()
