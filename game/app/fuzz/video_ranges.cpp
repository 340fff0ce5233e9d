// Fuzz target: the frame ranges of an animated video (its ".xmc" beside
// it). The table never holds more than its 100 ranges and a name appears
// once.
#include "jx_app/video/game_video_texture.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "ranges.xmc"))
        return 0;
    CKXmlNodeLite root;
    if (!root.Load(&file))
        return 0;
    CKHashMap<u32, game::SVideoRange> ranges(game::CVideoTexture::MAX_RANGES, game::CVideoTexture::MAX_RANGES);
    game::CVideoTexture::ReadRanges(&root, ranges);
    if (ranges.GetCount() > game::CVideoTexture::MAX_RANGES)
        std::abort();
    return 0;
}
