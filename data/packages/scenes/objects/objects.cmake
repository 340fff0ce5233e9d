# The level objects' models (scenes/objects/<model>.xml), written by jxscene
# into the staging tree as common/assets/objects/<model>/<model>.kwo/.geo,
# and their animations (scenes/objects/anims/<model>_<name>.xml) as
# common/assets/objects/<model>/anims/<name>.ani, where the model's
# animation description (data/common/assets/objects/<model>/<model>.xml)
# names them. Included by the packages' list.
set(objects_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/objects)
set(objects_gen ${CMAKE_CURRENT_BINARY_DIR}/objects)
file(GLOB object_models RELATIVE ${objects_src} CONFIGURE_DEPENDS ${objects_src}/*.xml)
foreach(m ${object_models})
  get_filename_component(model ${m} NAME_WE)
  set(out ${stage}/data/common/assets/objects/${model}/${model})
  file(MAKE_DIRECTORY ${stage}/data/common/assets/objects/${model})
  add_custom_command(OUTPUT ${out}.kwo ${out}.geo
    COMMAND ${JX_TOOL_jxscene} ${objects_src}/${m} -o ${out}.geo --kwo ${out}.kwo
    DEPENDS ${JX_TOOL_jxscene} ${objects_src}/${m} COMMENT "Level object model ${model}" VERBATIM)
  list(APPEND data_files ${out}.kwo ${out}.geo)
  file(GLOB anims RELATIVE ${objects_src}/anims CONFIGURE_DEPENDS ${objects_src}/anims/${model}_*.xml)
  foreach(a ${anims})
    get_filename_component(file ${a} NAME_WE)
    string(LENGTH "${model}_" cut)
    string(SUBSTRING ${file} ${cut} -1 name)
    set(dir ${stage}/data/common/assets/objects/${model}/anims)
    file(MAKE_DIRECTORY ${dir} ${objects_gen})
    add_custom_command(OUTPUT ${dir}/${name}.ani
      COMMAND ${JX_TOOL_jxscene} ${objects_src}/anims/${a} -o ${objects_gen}/${file}.geo --ani ${dir}/${name}.ani
      DEPENDS ${JX_TOOL_jxscene} ${objects_src}/anims/${a} VERBATIM)
    list(APPEND data_files ${dir}/${name}.ani)
  endforeach()
endforeach()
