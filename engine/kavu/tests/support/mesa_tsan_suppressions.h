// Included once by each ThreadSanitizer test program that draws on the
// software GL driver. The driver is not built for ThreadSanitizer: its worker
// threads signal fences through locking it cannot see. Reports inside the
// driver's libraries are left out; everything of ours stays checked.
#pragma once

extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libgallium\n"
           "called_from_lib:libLLVM\n"
           "race:swrast_dri.so\n"
           "race:libLLVM\n"
           "mutex:swrast_dri.so\n";
}
