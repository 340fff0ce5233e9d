# jx_asset_scenes(<folder> <label>): every scenes/<folder>/<path>.xml written
# by jxscene into the staging tree as common/assets/<path>.kwo/.geo, with the
# .ani beside the models that hold their own animations; a scene without an
# actor is an animation only (common/assets/<path>.ani, its geometry thrown
# away into the build folder). The outputs join the caller's data_files.
function(jx_asset_scenes folder label)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/${folder})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${folder})
  file(GLOB_RECURSE scenes RELATIVE ${src} CONFIGURE_DEPENDS ${src}/*.xml)
  foreach(s ${scenes})
    string(REGEX REPLACE "\\.xml$" "" rel ${s})
    get_filename_component(dir ${rel} DIRECTORY)
    string(REPLACE "/" "_" flat ${rel})
    set(out ${stage}/data/common/assets/${rel})
    file(READ ${src}/${s} text)
    if(text MATCHES "<actor ")
      set(outputs ${out}.kwo ${out}.geo)
      set(args -o ${out}.geo --kwo ${out}.kwo)
      if(text MATCHES "<animation ")
        list(APPEND outputs ${out}.ani)
        list(APPEND args --ani ${out}.ani)
      endif()
    else()
      set(outputs ${out}.ani)
      set(args -o ${gen}/${flat}.geo --ani ${out}.ani)
    endif()
    file(MAKE_DIRECTORY ${stage}/data/common/assets/${dir} ${gen})
    add_custom_command(OUTPUT ${outputs}
      COMMAND ${JX_TOOL_jxscene} ${src}/${s} ${args}
      DEPENDS ${JX_TOOL_jxscene} ${src}/${s} COMMENT "${label} ${rel}" VERBATIM)
    list(APPEND data_files ${outputs})
  endforeach()
  set(data_files ${data_files} PARENT_SCOPE)
endfunction()
