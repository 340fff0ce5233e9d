// A loaded module with a small thread-local block: each thread that touches
// it gets a block of its own from the heap, as the GL driver's threads do.
namespace
{
thread_local char t_Block[8];
}

extern "C" __attribute__((visibility("default"))) char* TouchThreadBlock()
{
    t_Block[0] = 1;
    return t_Block;
}
