// Any bytes as a ".lng" file: read with every count and offset checked, then
// looked up and expanded.
#include "ui/text/jx_text_database.h"
#include "ui/text/jx_text_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
void Nested(u32, s32, const CKStrUTF8& name, CKStrUTF8& out)
{
    // A value that names a variable again: expansion must stay bounded.
    out.AssignUTF8(name.GetByteCount() % 2 == 0 ? "x%(A)y" : "%(B)%%");
}

bool AcceptAll(u32, s32, u32)
{
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CKTextManager* manager = []
    {
        CKTextManager* m = new CKTextManager();
        m->SetVariableCallback(Nested);
        return m;
    }();
    for (bool swapped : {false, true})
    {
        CKTextFile file;
        if (!file.ReadBuffer(data, u32(size), swapped))
        {
            continue;
        }
        manager->SetVariantFilter(swapped ? AcceptAll : nullptr);
        // Ids taken from the input's own words, so that present ones are hit.
        for (size_t at = 0; at + 4 <= size && at < 4096; at += 4)
        {
            u32 id;
            std::memcpy(&id, data + at, 4);
            CKStrUTF8 out;
            if (file.FindText(id) >= 0)
            {
                file.GetText(out, id, s32(at & 3));
                (void)out.GetByteCount();
            }
        }
    }
    return 0;
}
