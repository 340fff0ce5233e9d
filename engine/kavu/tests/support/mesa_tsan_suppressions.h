// Included by the ThreadSanitizer tests that draw on the software GL driver
// (inline and kept: one definition however many files of a program include
// it). The driver is not built for ThreadSanitizer: its worker
// threads signal fences through locking it cannot see. Reports inside the
// driver's libraries are left out; everything of ours stays checked. The
// driver's JIT also registers the unwind tables of the code it makes with
// libgcc, under a lock that ThreadSanitizer sees taken twice once a second
// device of the program compiles shaders.
#pragma once

extern "C" inline __attribute__((used)) const char* __tsan_default_suppressions()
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
