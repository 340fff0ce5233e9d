# The movies the video tests read, made by jxogvgen into JX_VIDEO_MOVIE_DIR
# before the test programs are linked. Each entry: name|options.
set(jx_video_movies
  "p420|--size 64x64 --frames 40 --keyint 8 --block 8 --format 420"
  "p422|--size 64x64 --frames 24 --keyint 8 --block 8 --format 422"
  "p444|--size 64x64 --frames 24 --keyint 8 --block 8 --format 444"
  "odd|--size 77x53 --frames 20 --keyint 6 --block 8"
  "short|--size 32x32 --frames 5 --block 8"
  "stereo48|--size 32x32 --frames 60 --block 8 --audio stereo --rate 48000"
  "mono44|--size 32x32 --frames 45 --fps 25 --block 8 --audio mono --rate 44100")
if(JX_BUILD_TESTS)
  set(outputs "")
  foreach(entry ${jx_video_movies})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 options)
    separate_arguments(options UNIX_COMMAND "${options}")
    set(out ${JX_VIDEO_MOVIE_DIR}/${name}.ogv)
    file(MAKE_DIRECTORY ${JX_VIDEO_MOVIE_DIR})
    add_custom_command(OUTPUT ${out}
      COMMAND ${JX_TOOL_jxogvgen} ${out} ${options}
      DEPENDS ${JX_TOOL_jxogvgen}
      COMMENT "Making test movie ${name}.ogv" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(jx_video_movies ALL DEPENDS ${outputs})
  get_property(video_tests GLOBAL PROPERTY JX_VIDEO_TEST_TARGETS)
  foreach(t ${video_tests})
    add_dependencies(${t} jx_video_movies)
  endforeach()
endif()
