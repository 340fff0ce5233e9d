# House check "box2d_boundary": Box2D is included by one adapter only
# (game/app/jx_app/physics/game_box2d.h, with its source when it has one),
# which holds the calls that differ between the library's versions; every
# other file reaches Box2D through that header.
#
#   cmake -DROOT=<source tree> -P check_box2d_boundary.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_box2d_boundary.cmake")
endif()

set(adapter game/app/jx_app/physics/game_box2d.h game/app/jx_app/physics/game_box2d.cpp)

include(${CMAKE_CURRENT_LIST_DIR}/source_files.cmake)
set(violations 0)
foreach(f ${HOUSE_SOURCE_FILES})
  if(f IN_LIST adapter)
    continue()
  endif()
  file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][Bb]ox2[Dd]/")
  foreach(line ${lines})
    message("${f}: ${line}: include jx_app/physics/game_box2d.h instead")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "box2d boundary: ${violations} file(s) include Box2D outside its adapter")
endif()
list(LENGTH HOUSE_SOURCE_FILES checked)
message("box2d boundary: ${checked} files checked, Box2D is included by its adapter only")
