# The floor objects' models (scenes/floor/), written by jxscene into the
# staging tree as common/assets/surface/<folder>/<model>.kwo/.geo, with the
# .ani beside the models whose own animations the objects play; and the
# layered animations of the spot bar and the bumper (scenes/floor/anims/) as
# common/assets/surface/<folder>/anims/<name>.ani, which the animation
# descriptions beside those models name. Included by the packages' list.
set(floor_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/floor)
set(floor_gen ${CMAKE_CURRENT_BINARY_DIR}/floor)
# folder;model;has its own .ani
foreach(entry "piano_key;piano_key;0" "piano_key;piano_key_on;0" "dancing_ground;dancing_ground;1"
        "dancing_ground;dancing_ground_off;0" "spot_bar;spot_bar;0" "bumper;bumper;0"
        "bumper;bumper_orientable;1" "bumper;bumper_orientable2;1")
  list(GET entry 0 folder)
  list(GET entry 1 name)
  list(GET entry 2 has_ani)
  set(model ${stage}/data/common/assets/surface/${folder}/${name})
  set(outputs ${model}.kwo ${model}.geo)
  set(ani_args "")
  if(has_ani)
    list(APPEND outputs ${model}.ani)
    set(ani_args --ani ${model}.ani)
  endif()
  file(MAKE_DIRECTORY ${stage}/data/common/assets/surface/${folder})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${JX_TOOL_jxscene} ${floor_src}/${name}.xml -o ${model}.geo --kwo ${model}.kwo ${ani_args}
    DEPENDS ${JX_TOOL_jxscene} ${floor_src}/${name}.xml COMMENT "Floor model ${name}" VERBATIM)
  list(APPEND data_files ${outputs})
endforeach()
# folder;animation
foreach(entry "spot_bar;off" "spot_bar;on" "spot_bar;shake" "bumper;push" "bumper;blink")
  list(GET entry 0 folder)
  list(GET entry 1 name)
  set(anim_dir ${stage}/data/common/assets/surface/${folder}/anims)
  file(MAKE_DIRECTORY ${anim_dir} ${floor_gen})
  add_custom_command(OUTPUT ${anim_dir}/${name}.ani
    COMMAND ${JX_TOOL_jxscene} ${floor_src}/anims/${folder}_${name}.xml -o ${floor_gen}/${folder}_${name}.geo
            --ani ${anim_dir}/${name}.ani
    DEPENDS ${JX_TOOL_jxscene} ${floor_src}/anims/${folder}_${name}.xml VERBATIM)
  list(APPEND data_files ${anim_dir}/${name}.ani)
endforeach()
