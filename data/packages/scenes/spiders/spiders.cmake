# The spiders' models and animations (scenes/spiders/<path>.xml),
# written by jxscene into the staging tree as common/assets/<path>.kwo/.geo,
# with the .ani beside the models that hold their own animations. Included
# by the packages' list.
set(spiders_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/spiders)
set(spiders_gen ${CMAKE_CURRENT_BINARY_DIR}/spiders)
file(GLOB_RECURSE spiders_scenes RELATIVE ${spiders_src} CONFIGURE_DEPENDS ${spiders_src}/*.xml)
foreach(s ${spiders_scenes})
  string(REGEX REPLACE "\\.xml$" "" rel ${s})
  get_filename_component(dir ${rel} DIRECTORY)
  string(REPLACE "/" "_" flat ${rel})
  set(out ${stage}/data/common/assets/${rel})
  file(READ ${spiders_src}/${s} text)
  if(text MATCHES "<actor ")
    set(outputs ${out}.kwo ${out}.geo)
    set(args -o ${out}.geo --kwo ${out}.kwo)
    if(text MATCHES "<animation ")
      list(APPEND outputs ${out}.ani)
      list(APPEND args --ani ${out}.ani)
    endif()
  else()
    set(outputs ${out}.ani)
    set(args -o ${spiders_gen}/${flat}.geo --ani ${out}.ani)
  endif()
  file(MAKE_DIRECTORY ${stage}/data/common/assets/${dir} ${spiders_gen})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${JX_TOOL_jxscene} ${spiders_src}/${s} ${args}
    DEPENDS ${JX_TOOL_jxscene} ${spiders_src}/${s} COMMENT "Spider scene ${rel}" VERBATIM)
  list(APPEND data_files ${outputs})
endforeach()
