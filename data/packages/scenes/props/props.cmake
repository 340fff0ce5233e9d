# The level props' models and animations (scenes/props/<path>.xml), written
# by jxscene into the staging tree as common/assets/<path>.kwo/.geo, with the
# .ani beside the models that hold their own animations (the activable
# model, the fx activable); the scenes without an actor are animations only
# (the collectable's "scale", which its .xmc names). Included by the
# packages' list.
set(props_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/props)
set(props_gen ${CMAKE_CURRENT_BINARY_DIR}/props)
file(GLOB_RECURSE props_scenes RELATIVE ${props_src} CONFIGURE_DEPENDS ${props_src}/*.xml)
foreach(s ${props_scenes})
  string(REGEX REPLACE "\\.xml$" "" rel ${s})
  get_filename_component(dir ${rel} DIRECTORY)
  string(REPLACE "/" "_" flat ${rel})
  set(out ${stage}/data/common/assets/${rel})
  file(READ ${props_src}/${s} text)
  if(text MATCHES "<actor ")
    set(outputs ${out}.kwo ${out}.geo)
    set(args -o ${out}.geo --kwo ${out}.kwo)
    if(text MATCHES "<animation ")
      list(APPEND outputs ${out}.ani)
      list(APPEND args --ani ${out}.ani)
    endif()
  else()
    set(outputs ${out}.ani)
    set(args -o ${props_gen}/${flat}.geo --ani ${out}.ani)
  endif()
  file(MAKE_DIRECTORY ${stage}/data/common/assets/${dir} ${props_gen})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${JX_TOOL_jxscene} ${props_src}/${s} ${args}
    DEPENDS ${JX_TOOL_jxscene} ${props_src}/${s} COMMENT "Level prop scene ${rel}" VERBATIM)
  list(APPEND data_files ${outputs})
endforeach()
