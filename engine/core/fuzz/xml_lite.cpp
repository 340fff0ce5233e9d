// Fuzz target: loading a compiled XML document from arbitrary bytes (in both
// stream byte orders), reading everything it holds, and saving it back.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void ReadAll(const CKXmlNodeLite& root)
{
    std::vector<const CKXmlNode*> pending{&root};
    char buffer[64];
    CKStrUTF8 s;
    u32 visited = 0;
    while (!pending.empty())
    {
        const CKXmlNodeLite* n = static_cast<const CKXmlNodeLite*>(pending.back());
        pending.pop_back();
        if (++visited > 2 * kXmlLiteMaxNodes)
            std::abort(); // a loaded document is a tree of at most 65,536 nodes
        for (u32 a = 0; a < n->GetAttributeCount(); ++a)
        {
            // A lookup by name answers the first attribute of that name
            // (checked on the first attributes only, to bound the time).
            const u32 hash = n->GetAttributeNameHash(a);
            const char* v = n->FindAttributeRawValue(hash);
            if (!v)
                std::abort();
            u32 first = 0;
            while (a < 1024 && n->GetAttributeNameHash(first) != hash)
                ++first;
            if (a < 1024 && v != n->GetAttributeRawValue(first))
                std::abort();
            (void)std::strlen(v);
        }
        n->GetAttributeInt("a", 0);
        n->GetAttributeBool("b", false);
        n->GetAttributeHex("c", 0);
        n->GetAttributeFourCC("d", 0);
        n->GetAttributeFloat("e", 0);
        n->GetAttributeText("f", buffer, sizeof(buffer));
        n->GetAttribute("g", s);
        n->GetValue(s);
        n->GetValueText(buffer, sizeof(buffer), '?');
        n->GetChild("h");
        n->GetChildCount("i");
        n->GetNextSibling("j");
        n->GetNextSiblingSameName();
        for (const CKXmlNode* c = n->GetFirstChild(); c; c = c->GetNextSibling())
            pending.push_back(c);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<u8> bytes(data, data + size);
    bytes.push_back(0);
    for (u32 flags : {0u, u32(KFILE_FLAG_SWAPPED)})
    {
        CKMemoryFile file;
        if (!file.OpenMemory(bytes.data(), u32(size), u32(size), eRead, flags, "fuzz.xmc"))
            continue;
        CKXmlNodeLite doc;
        if (!doc.Load(&file))
            continue;
        ReadAll(doc);
        // What was loaded saves and loads again to the same bytes.
        CKMemoryFile first;
        if (!first.Create(u32(size) + 16, eWrite, flags, "a.xmc") || !doc.Save(&first))
            std::abort();
        CKMemoryFile reread;
        reread.OpenMemory(first.GetData(), first.GetFileSize(), first.GetFileSize(), eRead, flags, "a.xmc");
        CKXmlNodeLite again;
        if (!again.Load(&reread))
            std::abort();
        CKMemoryFile second;
        if (!second.Create(u32(size) + 16, eWrite, flags, "b.xmc") || !again.Save(&second) ||
            second.GetFileSize() != first.GetFileSize() ||
            std::memcmp(first.GetData(), second.GetData(), first.GetFileSize()) != 0)
            std::abort();
    }
    return 0;
}
