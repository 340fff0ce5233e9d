# House check "host_boundary": no C or C++ file outside engine/host (tests,
# fuzz targets and benchmarks included) includes a system header that belongs
# behind the host: unistd, pthread, sys/*, dlfcn, execinfo, signal, locale,
# SDL and GL (with their C++ forms <csignal> and <clocale>). Such a call goes
# through a host interface (engine/host/<folder>/...), or the host gets one.
#
#   cmake -DROOT=<source tree> -P check_host_boundary.cmake
#
# Together with the build's own boundary (jx_host keeps SDL2 and its include
# root private, so host-internal headers do not compile elsewhere) this makes
# <SDL.h> or <pthread.h> outside engine/host fail the test run.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_host_boundary.cmake")
endif()

set(forbidden "unistd\\.h|pthread\\.h|sys/[^>\"]+|dlfcn\\.h|execinfo\\.h|signal\\.h|csignal|locale\\.h|clocale|xlocale\\.h|SDL[^>\"]*|GL/[^>\"]+|GLES[0-9]*/[^>\"]+|EGL/[^>\"]+|KHR/[^>\"]+")

# The exceptions: file | the headers it may include | why. Only tests and
# benchmarks whose subject is the system itself belong here.
set(exceptions
  "bench/gfx_quads.cpp|SDL.h|the bare-GL peer that the device layer is measured against makes its own SDL window and GL context"
  "cmake/house/leak_check/leak_check_dynamic_tls.cpp|dlfcn.h|loads a module with thread-local data, as the GL driver is loaded, to show that the leak check survives its threads' blocks"
  "cmake/test_main.cpp|csignal unistd.h|the test programs' main names the running case when a fatal signal ends the program (sigaction, write)"
  "engine/core/tests/stream/console_test.cpp|sys/stat.h unistd.h|captures the console's standard output by redirecting the descriptor (dup2)"
  "engine/core/tests/file/disk_test.cpp|csignal sys/resource.h unistd.h|makes writes fail with a file-size limit (setrlimit, SIGXFSZ ignored)"
  "engine/core/tests/memory/memory_test.cpp|csignal sys/wait.h unistd.h|forks a child that allocates while another thread holds the heap's lock"
  "engine/core/tests/support/string_test_locale.h|clocale sys/stat.h sys/wait.h unistd.h|selects a comma-decimal process locale (built with localedef when none is installed) to show that the engine ignores it"
  "engine/core/tests/system/thread_tsan.cpp|pthread.h sys/resource.h unistd.h|reads back the priority and affinity that the OS gave engine threads"
  "engine/diagnostics/tests/assert/assert_test.cpp|sys/wait.h unistd.h|runs the default failure handler in a forked child to read its report and exit code"
  "engine/platform/tests/input/input_test.cpp|SDL.h|attaches SDL virtual joysticks to stand in for pads"
  "engine/platform/tests/save/save_crash_test.cpp|csignal sys/resource.h sys/wait.h unistd.h|kills a forked saving child (SIGKILL) and fills the disk with a file-size limit (setrlimit, SIGXFSZ ignored)"
  "game/app/tests/input/game_input_devices_test.cpp|SDL.h|attaches SDL virtual joysticks to stand in for the game's pads"
  "launcher/tests/dialog_test.cpp|sys/wait.h|reaps the stand-in game programs the launcher starts"
  "launcher/tests/support/launcher_fixture.h|sys/stat.h unistd.h|makes a private temporary home folder (mkdtemp) with a stand-in game program")

set(allowed_files "")
foreach(e ${exceptions})
  string(REPLACE "|" ";" parts "${e}")
  list(GET parts 0 file)
  list(GET parts 1 headers)
  string(REPLACE " " ";" headers "${headers}")
  list(APPEND allowed_files ${file})
  set(allowed_${file} ${headers})
endforeach()

# Every source file of the tree outside the host itself.
include(${CMAKE_CURRENT_LIST_DIR}/source_files.cmake)
set(files ${HOUSE_SOURCE_FILES})
list(FILTER files EXCLUDE REGEX "^engine/host/")

set(violations 0)
set(used_exceptions "")
foreach(f ${files})
  file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${forbidden})[>\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    if(f IN_LIST allowed_files AND header IN_LIST allowed_${f})
      list(APPEND used_exceptions ${f})
      continue()
    endif()
    message("${f}: #include <${header}>: this header belongs behind engine/host; use (or add) a host interface")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()

list(LENGTH files checked)
list(REMOVE_DUPLICATES used_exceptions)
# An exception that nothing needs any more only widens the boundary.
foreach(e ${allowed_files})
  if(NOT e IN_LIST used_exceptions)
    message("${e}: its exception is no longer needed: remove it from ${CMAKE_CURRENT_LIST_FILE}")
    math(EXPR violations "${violations} + 1")
  endif()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "host boundary: ${violations} problem(s): host-only system headers outside engine/host")
endif()
list(LENGTH used_exceptions excepted)
message("host boundary: ${checked} files outside engine/host checked, none includes a host-only system header (${excepted} listed exceptions)")
