# The player variants' models (scenes/players/), written by jxscene into the
# staging tree as common/assets/characters/<prefix>/: for each of "pj"
# (tutorial and electro), "pj_dub" and "pj_disco" the body, the afterimage
# copy, the two wall-slide models with their animations and the death effect
# with its animation, from the templates filled in with the prefix; and the
# three shared poses the bodies' animation descriptions name, as
# common/assets/characters/anims/<pose>.ani. Included by the packages' list.
set(players_src ${CMAKE_CURRENT_SOURCE_DIR}/scenes/players)
set(players_gen ${CMAKE_CURRENT_BINARY_DIR}/players)
foreach(prefix pj pj_dub pj_disco)
  set(out_dir ${stage}/data/common/assets/characters/${prefix})
  set(NAME ${prefix})
  # model suffix;template;side;x of the wall models
  foreach(entry ";body;;" "_ghost;ghost;;" "_wall_L;wall;left;-0.25" "_wall;wall;right;0.25" "_respawn;respawn;;")
    list(GET entry 0 suffix)
    list(GET entry 1 template)
    list(GET entry 2 SIDE)
    list(GET entry 3 X)
    set(ANIM ${prefix}${suffix})
    set(source ${players_gen}/${prefix}${suffix}.xml)
    configure_file(${players_src}/${template}.xml.in ${source} @ONLY)
    set(model ${out_dir}/${prefix}${suffix})
    set(outputs ${model}.kwo ${model}.geo)
    set(ani_args "")
    if(template STREQUAL "wall" OR template STREQUAL "respawn")
      list(APPEND outputs ${model}.ani)
      set(ani_args --ani ${model}.ani)
    endif()
    file(MAKE_DIRECTORY ${out_dir})
    add_custom_command(OUTPUT ${outputs}
      COMMAND ${JX_TOOL_jxscene} ${source} -o ${model}.geo --kwo ${model}.kwo ${ani_args}
      DEPENDS ${JX_TOOL_jxscene} ${source} COMMENT "Player model ${prefix}${suffix}" VERBATIM)
    list(APPEND data_files ${outputs})
  endforeach()
endforeach()
set(poses_dir ${stage}/data/common/assets/characters/anims)
foreach(pose pl_pose_loop pl_pose_once pl_pose_fail)
  file(MAKE_DIRECTORY ${poses_dir})
  add_custom_command(OUTPUT ${poses_dir}/${pose}.ani
    COMMAND ${JX_TOOL_jxscene} ${players_src}/anims/${pose}.xml -o ${players_gen}/${pose}.geo
            --ani ${poses_dir}/${pose}.ani
    DEPENDS ${JX_TOOL_jxscene} ${players_src}/anims/${pose}.xml VERBATIM)
  list(APPEND data_files ${poses_dir}/${pose}.ani)
endforeach()
