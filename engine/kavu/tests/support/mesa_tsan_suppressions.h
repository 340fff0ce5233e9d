// ThreadSanitizer's suppressions for the test programs that draw on the
// software GL driver. The driver is not built for ThreadSanitizer: its worker
// threads signal fences through locking it cannot see. Reports inside the
// driver's libraries are left out; everything of ours stays checked. The
// driver's JIT also registers the unwind tables of the code it makes with
// libgcc, under a lock that ThreadSanitizer sees taken twice once a second
// device of the program compiles shaders. The sanitizer runtime carries a weak
// default of this function, so a definition in an archive is never pulled in:
// the TSan build compiles this file into the start-up object of every kavu
// test program (engine/kavu/CMakeLists.txt), and nothing else includes it.
#pragma once

extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libgallium\n"
           "called_from_lib:libLLVM\n"
           "race:swrast_dri.so\n"
           "race:libLLVM\n"
           "mutex:swrast_dri.so\n"
           "mutex:__register_frame_info_bases\n"
           "mutex:__deregister_frame_info_bases\n";
}
