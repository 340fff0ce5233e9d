// ThreadSanitizer's suppressions for the test programs that draw on the
// software GL driver. The driver is not built for ThreadSanitizer: its worker
// threads signal fences through locking it cannot see. Reports inside the
// driver's libraries are left out; everything of ours stays checked. The
// driver's JIT also registers the unwind tables of the code it makes with
// libgcc, under a lock that ThreadSanitizer sees taken twice once a second
// device of the program compiles shaders. The sanitizer looks the function up
// by name, so the TSan build links it into every kavu test program
// (engine/kavu/CMakeLists.txt); other builds never pull it from the support
// library.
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
