/*
 * Turns parsed XML into flat tables of nodes and attributes that refer to one shared string pool,
 * and separately gathers the names of a document for printing. Compilation walks the elements from
 * a growing queue, hashing names, converting attribute values to Latin-1 and choosing each
 * element's text as it goes. The tables are complete before serialization begins, because the
 * header needs their final counts. Element order is also the numbering, so child and parent links
 * are plain indexes into the node table.
 */
#include "xmlc/xmlc.h"

#include "jx_core/string/jx_text_encoding.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_str.h"
#include "jx_core/xml/jx_xml_value.h"

#include <pugixml.hpp>

#include <cstring>
#include <unordered_map>

namespace
{
// Tests only the four characters XML treats as white space, so trimming leaves others, such as a
// non-breaking space, in the text.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A Latin-1 character takes one byte, so the buffer needs the character count plus one for the
// terminator, which is dropped again afterwards. Characters beyond Latin-1 become the replacement
// and do not make the call fail.
bool ToLatin1(const char* utf8, std::string& out, char replacement)
{
    const u32 length = u32(std::strlen(utf8));
    out.resize(KXmlUTF8CountChars(utf8, length) + 1);
    if (!KXmlUTF8ToLatin1(utf8, length, &out[0], u32(out.size()), replacement))
        return false;
    out.resize(out.size() - 1);
    return true;
}

// A replaced character comes out as 1 in one copy and 2 in the other, so the copies differ. A
// control character really present in the text is the same in both and is not mistaken for a
// replacement.
bool FitsLatin1(const char* utf8)
{
    std::string a, b;
    // Converting with two different replacements gives the same text only
    // when nothing was replaced.
    return ToLatin1(utf8, a, '\x01') && ToLatin1(utf8, b, '\x02') && a == b;
}

// Unlike attribute values, names beyond Latin-1 are not refused: such a character is hashed as
// '_'.
u32 HashName(const char* utf8)
{
    std::string latin1;
    ToLatin1(utf8, latin1, '_');
    return KXmlHashName(latin1.c_str(), u32(latin1.size()));
}

// The longest text run of the element in characters, trimmed; the first
// among equals.
bool ElementText(pugi::xml_node element, std::string& text)
{
    bool found = false;
    u32 textChars = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
    {
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata)
            continue;
        const char* v = c.value();
        size_t begin = 0, end = std::strlen(v);
        while (begin < end && IsSpace(v[begin]))
            ++begin;
        while (end > begin && IsSpace(v[end - 1]))
            --end;
        const u32 chars = KXmlUTF8CountChars(v + begin, u32(end - begin));
        // The strict comparison keeps the earlier of two equal runs. The found flag lets an empty
        // first run count, so an empty CDATA section gives an empty text rather than none.
        if (!found || chars > textChars)
        {
            text.assign(v + begin, end - begin);
            textChars = chars;
            found = true;
        }
    }
    return found;
}

// Stores zero-terminated strings back to back and hands out their byte offsets. Adding "1", "ab"
// and "1" again returns 0, 2 and 0. Latin-1 attribute values and UTF-8 element texts share it,
// which works because entries are matched by their bytes alone.
class CPool
{
public:
    u32 Add(const std::string& text)
    {
        auto it = m_Offsets.find(text);
        if (it != m_Offsets.end())
            return it->second;
        const u32 offset = u32(m_Bytes.size());
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        m_Bytes.push_back(0);
        m_Offsets.emplace(text, offset);
        return offset;
    }
    std::vector<u8> m_Bytes;

private:
    std::unordered_map<std::string, u32> m_Offsets;
};

// For 102 this writes 0 0 0 102 when big-endian and 102 0 0 0 otherwise, whatever the host's byte
// order.
void PutU32(std::vector<u8>& out, u32 v, bool bigEndian)
{
    for (u32 i = 0; i < 4; ++i)
        out.push_back(u8(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

void PutU16(std::vector<u8>& out, u16 v)
{
    out.push_back(u8(v));
    out.push_back(u8(v >> 8));
}
} // namespace

bool XmlcCompile(const void* text, size_t size, std::vector<u8>& out, std::string& error, const SXmlcOptions& options)
{
    // Output is written only after the last check has passed, so a failed call leaves out empty.
    out.clear();
    pugi::xml_document document;
    // As the engine reads text files: without a byte-order mark, bytes that
    // are not UTF-8 are Latin-1.
    pugi::xml_encoding encoding = pugi::encoding_auto;
    // The detector takes a 32-bit length; a larger input skips it and is left to pugixml's own
    // detection.
    if (size <= 0xFFFFFFFFu && KDetectTextEncoding(text, u32(size)) == eTextEncodingLatin1)
        encoding = pugi::encoding_latin1;
    const pugi::xml_parse_result result = document.load_buffer(text, size, pugi::parse_default, encoding);
    if (!result)
    {
        error = std::string("parse error: ") + result.description() + " at offset " + std::to_string(result.offset);
        return false;
    }
    pugi::xml_node root = document.document_element();
    if (!root)
    {
        error = "the document has no element";
        return false;
    }

    // Breadth-first numbering: the children of every element are consecutive.
    std::vector<pugi::xml_node> order;
    // Runs parallel to order: entry i is the index of element i's parent, and the root has 0.
    std::vector<u32> parents;
    order.push_back(root);
    parents.push_back(0);
    std::vector<SKXmlLiteNode> nodes;
    std::vector<SKXmlLiteAttribute> attributes;
    CPool pool;
    // The loop appends to order while reading it, so the size is checked afresh on each pass. The
    // node handle is copied out because an append may move the vector's storage.
    for (size_t i = 0; i < order.size(); ++i)
    {
        pugi::xml_node e = order[i];
        SKXmlLiteNode n = {};
        n.m_NameHash = HashName(e.name());
        n.m_Parent = u16(parents[i]);
        const size_t firstChild = order.size();
        for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
        {
            if (c.type() != pugi::node_element)
                continue;
            order.push_back(c);
            parents.push_back(u32(i));
        }
        // Must come before the narrowing below: within the limit, indexes and child counts are at
        // most 65,535 and fit a u16.
        if (order.size() > kXmlLiteMaxNodes)
        {
            error = "more than 65536 elements";
            return false;
        }
        n.m_ChildCount = u16(order.size() - firstChild);
        // Zero is only a filler for an element without children; the child count is what tells.
        n.m_FirstChild = n.m_ChildCount ? u16(firstChild) : 0;
        n.m_FirstAttribute = u32(attributes.size());
        u32 attributeCount = 0;
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
        {
            if (!FitsLatin1(a.value()))
            {
                error = std::string("attribute '") + a.name() + "' of element '" + e.name() +
                        "' holds a character beyond Latin-1";
                return false;
            }
            if (++attributeCount > 0xFFFF)
            {
                error = std::string("element '") + e.name() + "' has more than 65535 attributes";
                return false;
            }
            std::string value;
            // The check above has ruled out characters that need replacing, so '_' never appears
            // in a stored value.
            ToLatin1(a.value(), value, '_');
            attributes.push_back({HashName(a.name()), pool.Add(value)});
        }
        n.m_AttributeCount = u16(attributeCount);
        std::string value;
        // An element without any text run gets the marker, which is distinct from the offset of an
        // empty string.
        n.m_ValueOffset = ElementText(e, value) ? pool.Add(value) : kXmlLiteNoValue;
        nodes.push_back(n);
    }

    const bool swapped = options.m_SwappedHeader;
    PutU32(out, kXmlLiteVersion, swapped);
    PutU32(out, u32(nodes.size()), swapped);
    PutU32(out, u32(attributes.size()), swapped);
    PutU32(out, u32(pool.m_Bytes.size()), swapped);
    // Written field by field, so struct padding and host byte order do not reach the file. The
    // order and widths are the format: 4 + 2 + 2 + 2 + 2 + 4 + 4 = 20 bytes.
    for (const SKXmlLiteNode& n : nodes)
    {
        PutU32(out, n.m_NameHash, false);
        PutU16(out, n.m_Parent);
        PutU16(out, n.m_ChildCount);
        PutU16(out, n.m_FirstChild);
        PutU16(out, n.m_AttributeCount);
        PutU32(out, n.m_FirstAttribute, false);
        PutU32(out, n.m_ValueOffset, false);
    }
    for (const SKXmlLiteAttribute& a : attributes)
    {
        PutU32(out, a.m_NameHash, false);
        PutU32(out, a.m_ValueOffset, false);
    }
    out.insert(out.end(), pool.m_Bytes.begin(), pool.m_Bytes.end());
    return true;
}

// Appends to names without clearing it and keeps duplicates. The stack visits the last child
// first, so the names do not come in document order.
bool XmlcCollectNames(const void* text, size_t size, std::vector<std::string>& names)
{
    pugi::xml_document document;
    if (!document.load_buffer(text, size, pugi::parse_default, pugi::encoding_auto))
        return false;
    std::vector<pugi::xml_node> pending{document.document_element()};
    while (!pending.empty())
    {
        pugi::xml_node e = pending.back();
        pending.pop_back();
        // A document without an element puts one null node on the stack; it is skipped here and
        // the call succeeds with no names.
        if (!e)
            continue;
        names.push_back(e.name());
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
            names.push_back(a.name());
        for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                pending.push_back(c);
    }
    return true;
}
