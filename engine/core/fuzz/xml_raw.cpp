// Fuzz target: loading a text XML document from arbitrary bytes, reading
// everything it holds (every name and value it lends ending with a zero),
// and checking that what it saves parses back into a document that saves
// the same.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void ReadAll(const CKXmlNodeRaw& root)
{
    std::vector<const CKXmlNode*> pending{&root};
    char buffer[64];
    CKStrUTF8 s;
    while (!pending.empty())
    {
        const CKXmlNode* n = pending.back();
        pending.pop_back();
        for (u32 a = 0; a < n->GetAttributeCount(); ++a)
        {
            n->GetAttributeName(a, buffer, sizeof(buffer));
            n->GetAttributeValue(a, buffer, sizeof(buffer));
        }
        n->GetAttributeInt("a", 0);
        n->GetAttributeBool("b", false);
        n->GetAttributeHex("c", 0);
        n->GetAttributeFourCC("d", 0);
        n->GetAttributeFourCC(CKStrUTF8("d"), 0);
        n->GetAttributeFloat("e", 0);
        n->GetAttributeText("f", buffer, sizeof(buffer));
        // Every name and value the document lends ends with a zero.
        const CKXmlNodeRaw* raw = static_cast<const CKXmlNodeRaw*>(n);
        if (raw->GetNameString().GetText()[raw->GetNameString().GetByteCount()] != 0 ||
            raw->GetValueString().GetText()[raw->GetValueString().GetByteCount()] != 0)
            std::abort();
        n->GetValue(s);
        n->GetValueText(buffer, sizeof(buffer), '?');
        n->GetName(s);
        n->GetChild("a/b");
        n->GetChildCount("c");
        n->GetNextSibling("d");
        n->GetNextSiblingSameName();
        for (const CKXmlNode* c = n->GetFirstChild(); c; c = c->GetNextSibling())
        {
            if (c->GetParent() != n)
                std::abort();
            pending.push_back(c);
        }
    }
}

// Collects what a document writes.
class CStringStream : public CKStream
{
public:
    bool Write(const void* data, u32 size) override
    {
        m_Text.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string m_Text;
};

bool Save(const CKXmlNodeRaw& doc, std::string& out)
{
    CStringStream stream;
    if (!doc.Save(&stream))
        return false;
    out.swap(stream.m_Text);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    std::vector<u8> bytes(data, data + size);
    bytes.push_back(0);
    CKMemoryFile file;
    if (!file.OpenMemory(bytes.data(), u32(size), u32(size), eRead, 0, "fuzz.xml"))
        return 0;
    CKXmlNodeRaw doc;
    if (!doc.Load(&file))
        return 0;
    ReadAll(doc);
    std::string saved;
    if (!Save(doc, saved))
        std::abort();
    CKStrUTF8 text;
    text.AssignUTF8(saved.data(), u32(saved.size()));
    CKXmlNodeRaw again;
    std::string resaved;
    if (!again.Parse(text) || !Save(again, resaved) || resaved != saved)
        std::abort();
    return 0;
}
