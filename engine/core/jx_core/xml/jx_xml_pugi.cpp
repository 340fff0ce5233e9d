/*
 * Lets a pugixml document be read, built and saved through the common element interface. An
 * element that loads a document, or receives the first AddChild, becomes the document's owner and
 * root, and holds the parse buffer, the pugixml document and a table of one wrapper object per
 * node. Navigation only looks nodes up in that table, so each step that adds a node must also
 * register a wrapper. Reads turn the asked name into UTF-8, find the pugixml attribute or node,
 * then convert its text to the requested type. Releasing or reloading the owner ends every wrapper
 * obtained from it.
 */
#include "jx_core/xml/jx_xml_pugi.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/xml/jx_xml_str.h"
#include "jx_core/xml/jx_xml_value.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
void* PugiAllocate(size_t size)
{
    // A zero size is raised to one byte, so the allocator is never asked for an empty block.
    return KMemory::Alloc(size ? size : 1, 16);
}

void PugiDeallocate(void* block)
{
    KMemory::Free(block);
}

void InstallMemoryFunctions()
{
    // The setting is global to pugixml and must precede the first document, because a block has to
    // be freed by the partner of the function that allocated it. Both constructors call it, and
    // repeating it with the same pair changes nothing.
    pugi::set_memory_management_functions(PugiAllocate, PugiDeallocate);
}

// An 8-bit (Latin-1) name as pugixml's UTF-8; ASCII names pass unchanged.
// Null when it does not fit.
const char* NameUTF8(const char* name, char* buffer, u32 bufferSize)
{
    if (!name)
        return nullptr;
    // The cast matters where char is signed: byte 0xE9 would otherwise compare as negative and
    // pass for ASCII. Pure ASCII names are returned without a copy, so the buffer's size limits
    // only names with a byte of 0x80 or more.
    for (const char* p = name; *p; ++p)
        if (u8(*p) >= 0x80)
            return KXmlLatin1ToUTF8(name, buffer, bufferSize) ? buffer : nullptr;
    return name;
}

// A CKStrUTF8 name, zero-terminated, at most 255 bytes.
const char* NameUTF8(const CKStrUTF8& name, char* buffer, u32 bufferSize)
{
    return KXmlStrCopyUTF8(name, buffer, bufferSize) ? buffer : nullptr;
}

bool CopyLatin1(const char* utf8, char* buffer, u32 bufferSize)
{
    // Code points that Latin-1 cannot hold become '_'.
    return KXmlUTF8ToLatin1(utf8, u32(std::strlen(utf8)), buffer, bufferSize, '_');
}

// The getters behind both name forms, over the attribute found (or none).
bool CopyAttribute(pugi::xml_attribute a, CKStrUTF8& value)
{
    if (!a)
    {
        // pugixml answers an empty text for a missing attribute.
        KXmlStrClear(value);
        return false;
    }
    KXmlStrAssignUTF8(value, a.value(), u32(std::strlen(a.value())));
    return true;
}

bool AttributeText(pugi::xml_attribute a, char* buffer, u32 bufferSize)
{
    if (!buffer || bufferSize == 0)
        return false;
    if (!a)
    {
        buffer[0] = 0;
        return false;
    }
    return CopyLatin1(a.value(), buffer, bufferSize);
}

bool IsText(pugi::xml_node node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}
} // namespace

void CKPugiXmlWriter::write(const void* data, size_t size)
{
    // The flag is only ever set here, so one failed chunk marks the whole save as failed even if
    // later chunks succeed.
    if (!m_Stream || size > 0xFFFFFFFFu || !m_Stream->Write(data, u32(size)))
        m_Failed = true;
}

// Maps pugixml's internal node pointer to its wrapper, so the same node is answered with the same
// object each time. The root's entry is the owner itself, which is why Release must not delete
// that one.
struct CKXmlNodePugi::SOwned
{
    std::unordered_map<pugi::xml_node_struct*, CKXmlNodePugi*> m_Wrappers;
};

CKXmlNodePugi::CKXmlNodePugi()
    : m_Document(nullptr), m_Node(), m_Owner(nullptr), m_Buffer(nullptr), m_BufferSize(0), m_Owned(nullptr)
{
    InstallMemoryFunctions();
}

CKXmlNodePugi::CKXmlNodePugi(pugi::xml_document* document, pugi::xml_node node, CKXmlNodePugi* owner)
    : m_Document(document), m_Node(node), m_Owner(owner), m_Buffer(nullptr), m_BufferSize(0), m_Owned(nullptr)
{
    InstallMemoryFunctions();
}

CKXmlNodePugi::~CKXmlNodePugi()
{
    Release();
}

// Only the owner frees anything; another wrapper just forgets its node. All fields end up null, so
// a second call does nothing and the object can be loaded or built again.
void CKXmlNodePugi::Release()
{
    if (m_Owner == this)
    {
        if (m_Owned)
        {
            // Each deleted wrapper runs its own Release, which sees a different owner and leaves
            // this table alone while it is being walked.
            for (auto& entry : m_Owned->m_Wrappers)
                if (entry.second != this)
                    delete entry.second;
            delete m_Owned;
            m_Owned = nullptr;
        }
        // The document goes before the buffer, since text parsed in place still points into it.
        delete m_Document;
        if (m_Buffer)
            KMemory::Free(m_Buffer);
    }
    m_Document = nullptr;
    m_Node = pugi::xml_node();
    m_Owner = nullptr;
    m_Buffer = nullptr;
    m_BufferSize = 0;
}

// Must be called on the owner: it passes itself on as the owner and writes to its own table, which
// is null in other wrappers.
CKXmlNodePugi* CKXmlNodePugi::NewWrapper(pugi::xml_node node)
{
    CKXmlNodePugi* w = new CKXmlNodePugi(m_Document, node, this);
    m_Owned->m_Wrappers[node.internal_object()] = w;
    return w;
}

// Answers null for an empty node and for nodes without an entry, such as the document node above
// the root. It never creates a wrapper, so const navigation leaves the table unchanged.
CKXmlNodePugi* CKXmlNodePugi::Wrap(pugi::xml_node node) const
{
    if (!node || !m_Owner || !m_Owner->m_Owned)
        return nullptr;
    auto it = m_Owner->m_Owned->m_Wrappers.find(node.internal_object());
    return it == m_Owner->m_Owned->m_Wrappers.end() ? nullptr : it->second;
}

// Takes all that remains in the stream. A null or exhausted stream leaves the present document in
// place, but a later failure, in reading or parsing, leaves this element empty because the old
// document is already released.
bool CKXmlNodePugi::Load(CKStream* stream)
{
    if (!stream)
        return false;
    const u32 size = stream->GetRemainingSize();
    if (size == 0)
        return false;
    Release();
    m_Buffer = static_cast<char*>(KMemory::Alloc(size, 16));
    m_BufferSize = size;
    // Ownership is set before the read so that Release on the failure paths frees the buffer,
    // document and table.
    m_Owner = this;
    m_Document = new pugi::xml_document();
    m_Owned = new SOwned();
    if (!stream->Read(m_Buffer, size))
    {
        Release();
        return false;
    }
    // The parser writes into the buffer and keeps pointers to it, so the buffer must live as long
    // as the document. The default options drop comments and whitespace-only text.
    const pugi::xml_parse_result result =
        m_Document->load_buffer_inplace(m_Buffer, size, pugi::parse_default, pugi::encoding_auto);
    pugi::xml_node root = result ? m_Document->document_element() : pugi::xml_node();
    if (!root)
    {
        Release();
        return false;
    }
    m_Node = root;
    m_Owned->m_Wrappers[root.internal_object()] = this;
    // Depth first without recursion: nesting depth is the input's choice.
    std::vector<pugi::xml_node> pending;
    // Pushing from the last child back makes the first child come off the stack first, so nodes
    // are visited in document order. Text nodes get wrappers too.
    for (pugi::xml_node c = root.last_child(); c; c = c.previous_sibling())
        pending.push_back(c);
    while (!pending.empty())
    {
        pugi::xml_node n = pending.back();
        pending.pop_back();
        NewWrapper(n);
        for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
            pending.push_back(c);
    }
    return true;
}

// On an empty element the first call creates the document, names this element as its root and
// returns this element, not a child. Later calls append: AddChild("a") then AddChild("b") gives a
// root "a" holding "b". Null comes back when the node cannot take children, as with text.
CKXmlNodePugi* CKXmlNodePugi::AddChild(const char* name)
{
    if (!m_Document)
    {
        Release();
        m_Owner = this;
        m_Document = new pugi::xml_document();
        m_Owned = new SOwned();
        m_Node = m_Document->append_child(pugi::node_element);
        m_Node.set_name(name ? name : "");
        m_Owned->m_Wrappers[m_Node.internal_object()] = this;
        return this;
    }
    pugi::xml_node child = m_Node.append_child(pugi::node_element);
    if (!child)
        return nullptr;
    child.set_name(name ? name : "");
    return m_Owner->NewWrapper(child);
}

void CKXmlNodePugi::SetAttribute(const char* name, const char* value)
{
    if (!m_Node || !name || !value)
        return;
    // An existing attribute is overwritten, so setting a name twice does not produce a duplicate.
    pugi::xml_attribute a = m_Node.attribute(name);
    if (!a)
        a = m_Node.append_attribute(name);
    a.set_value(value);
}

void CKXmlNodePugi::SetAttributeInt(const char* name, s32 value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d", value);
    SetAttribute(name, text);
}

void CKXmlNodePugi::SetAttributeBool(const char* name, bool value)
{
    SetAttribute(name, value ? "1" : "0");
}

void CKXmlNodePugi::SetAttributeFloat(const char* name, f32 value)
{
    char text[128];
    KXmlFormatFloat(text, sizeof(text), value, 2);
    SetAttribute(name, text);
}

void CKXmlNodePugi::SetAttributeFourCC(const char* name, u32 code)
{
    // The four bytes as Latin-1 text, stored as UTF-8.
    char latin1[5];
    // The highest byte comes first: 0x41424344 becomes "ABCD". A zero byte ends the text early, so
    // 0x41420000 is stored as "AB".
    for (u32 i = 0; i < 4; ++i)
        latin1[i] = char(u8(code >> (24 - 8 * i)));
    latin1[4] = 0;
    // Four Latin-1 characters need at most eight UTF-8 bytes and a terminator.
    char utf8[16];
    if (KXmlLatin1ToUTF8(latin1, utf8, sizeof(utf8)))
        SetAttribute(name, utf8);
}

void CKXmlNodePugi::SetAttributeHex(const char* name, u32 value)
{
    char text[16];
    // Upper-case digits without a prefix: 255 is written as "FF".
    std::snprintf(text, sizeof(text), "%X", value);
    SetAttribute(name, text);
}

// Replaces the first text or CDATA child and leaves any further ones as they are. Without one, a
// text node is appended after the existing children and registered, so that navigation can reach
// it.
void CKXmlNodePugi::SetValue(const char* text)
{
    if (!m_Node || !text)
        return;
    for (pugi::xml_node c = m_Node.first_child(); c; c = c.next_sibling())
    {
        if (IsText(c))
        {
            c.set_value(text);
            return;
        }
    }
    pugi::xml_node t = m_Node.append_child(pugi::node_pcdata);
    if (t)
    {
        t.set_value(text);
        m_Owner->NewWrapper(t);
    }
}

bool CKXmlNodePugi::Save(CKStream* stream) const
{
    if (!stream || !m_Document)
        return false;
    CKPugiXmlWriter writer(stream);
    // The document is shared by its wrappers, so saving from any of them writes the whole
    // document, not just that element's subtree.
    m_Document->save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return !writer.Failed();
}

pugi::xml_attribute CKXmlNodePugi::FindAttribute(const char* name) const
{
    char buffer[512];
    const char* n = NameUTF8(name, buffer, sizeof(buffer));
    // A null name, or one that does not fit once converted, counts as a missing attribute, so the
    // getters answer their default.
    return n ? m_Node.attribute(n) : pugi::xml_attribute();
}

pugi::xml_attribute CKXmlNodePugi::FindAttribute(const CKStrUTF8& name) const
{
    char buffer[512];
    const char* n = NameUTF8(name, buffer, sizeof(buffer));
    return n ? m_Node.attribute(n) : pugi::xml_attribute();
}

u32 CKXmlNodePugi::GetAttributeCount() const
{
    u32 count = 0;
    for (pugi::xml_attribute a = m_Node.first_attribute(); a; a = a.next_attribute())
        ++count;
    return count;
}

bool CKXmlNodePugi::GetAttribute(const char* name, CKStrUTF8& value) const
{
    return CopyAttribute(FindAttribute(name), value);
}

bool CKXmlNodePugi::GetAttribute(const CKStrUTF8& name, CKStrUTF8& value) const
{
    return CopyAttribute(FindAttribute(name), value);
}

// The default stands in only for a missing attribute; one that is present but empty or malformed
// still goes through the conversion rule.
#define JX_XML_PUGI_GETTER(Type, Name, Rule)                                                                           \
    Type CKXmlNodePugi::Name(const char* name, Type defaultValue) const                                                \
    {                                                                                                                  \
        pugi::xml_attribute a = FindAttribute(name);                                                                   \
        return a ? Rule(a.value()) : defaultValue;                                                                     \
    }                                                                                                                  \
    Type CKXmlNodePugi::Name(const CKStrUTF8& name, Type defaultValue) const                                           \
    {                                                                                                                  \
        pugi::xml_attribute a = FindAttribute(name);                                                                   \
        return a ? Rule(a.value()) : defaultValue;                                                                     \
    }

JX_XML_PUGI_GETTER(s32, GetAttributeInt, KXmlValueInt)
JX_XML_PUGI_GETTER(bool, GetAttributeBool, KXmlValueBool)
JX_XML_PUGI_GETTER(u32, GetAttributeFourCC, KXmlValueFourCCUTF8)
JX_XML_PUGI_GETTER(u32, GetAttributeHex, KXmlValueHex)
JX_XML_PUGI_GETTER(f32, GetAttributeFloat, KXmlValueFloat)
#undef JX_XML_PUGI_GETTER

bool CKXmlNodePugi::GetAttributeText(const char* name, char* buffer, u32 bufferSize) const
{
    return AttributeText(FindAttribute(name), buffer, bufferSize);
}

bool CKXmlNodePugi::GetAttributeText(const CKStrUTF8& name, char* buffer, u32 bufferSize) const
{
    return AttributeText(FindAttribute(name), buffer, bufferSize);
}

namespace
{
const char* NodeText(pugi::xml_node node)
{
    // A text node answers its own value, an element that of its first text or CDATA child: for
    // <a>x<b/>y</a> the answer is "x". pugixml answers an empty text rather than null, so callers
    // can measure it directly.
    return IsText(node) ? node.value() : node.child_value();
}
} // namespace

void CKXmlNodePugi::GetValue(CKStrUTF8& value) const
{
    const char* text = NodeText(m_Node);
    KXmlStrBorrowUTF8(value, text, u32(std::strlen(text)));
}

bool CKXmlNodePugi::GetValueText(char* buffer, u32 bufferSize, char replacement) const
{
    const char* text = NodeText(m_Node);
    return KXmlUTF8ToLatin1(text, u32(std::strlen(text)), buffer, bufferSize, replacement);
}

CKXmlNode* CKXmlNodePugi::GetChild(const char* name) const
{
    char buffer[512];
    const char* n = NameUTF8(name, buffer, sizeof(buffer));
    if (!n || !*n || !m_Node)
        return nullptr;
    // The name is treated as a path: "a/b" finds a "b" inside a child "a", and a leading '/'
    // starts from the document. GetChildCount and GetNextSibling compare plain names instead.
    return Wrap(m_Node.first_element_by_path(n, '/'));
}

CKXmlNode* CKXmlNodePugi::GetChild(const CKStrUTF8& name) const
{
    char buffer[512];
    const char* n = NameUTF8(name, buffer, sizeof(buffer));
    if (!n || !*n || !m_Node)
        return nullptr;
    return Wrap(m_Node.first_element_by_path(n, '/'));
}

CKXmlNode* CKXmlNodePugi::GetFirstChild() const
{
    // May answer a text node, as may the unnamed GetNextSibling; callers that want elements only
    // should navigate by name.
    return Wrap(m_Node.first_child());
}

CKXmlNode* CKXmlNodePugi::GetNextSibling(const char* name) const
{
    char buffer[512];
    const char* n = NameUTF8(name, buffer, sizeof(buffer));
    return n ? Wrap(m_Node.next_sibling(n)) : nullptr;
}

CKXmlNode* CKXmlNodePugi::GetNextSibling(const CKStrUTF8& name) const
{
    char buffer[512];
    const char* n = NameUTF8(name, buffer, sizeof(buffer));
    return n ? Wrap(m_Node.next_sibling(n)) : nullptr;
}

CKXmlNode* CKXmlNodePugi::GetNextSibling() const
{
    return Wrap(m_Node.next_sibling());
}

CKXmlNode* CKXmlNodePugi::GetNextSiblingSameName() const
{
    // Text nodes have no name and so have no sibling of the same name.
    if (!m_Node || !*m_Node.name())
        return nullptr;
    return Wrap(m_Node.next_sibling(m_Node.name()));
}

namespace
{
// A null name counts every child, text included: <a>x<b/></a> gives 2, but 1 for "b".
u32 CountChildren(pugi::xml_node node, const char* name)
{
    u32 count = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (!name || std::strcmp(c.name(), name) == 0)
            ++count;
    return count;
}
} // namespace

u32 CKXmlNodePugi::GetChildCount(const char* name) const
{
    char buffer[512];
    const char* n = NameUTF8(name, buffer, sizeof(buffer));
    // An empty name would match the nameless text nodes, so it is answered with 0.
    return n && *n ? CountChildren(m_Node, n) : 0;
}

u32 CKXmlNodePugi::GetChildCount(const CKStrUTF8& name) const
{
    char buffer[512];
    const char* n = NameUTF8(name, buffer, sizeof(buffer));
    return n && *n ? CountChildren(m_Node, n) : 0;
}

u32 CKXmlNodePugi::GetChildCount() const
{
    return CountChildren(m_Node, nullptr);
}

namespace
{
pugi::xml_attribute AttributeAt(pugi::xml_node node, u32 index)
{
    pugi::xml_attribute a = node.first_attribute();
    // Walks the list from the start, so reading all attributes by index takes quadratic time. An
    // index past the end yields an empty attribute.
    for (u32 i = 0; a && i < index; ++i)
        a = a.next_attribute();
    return a;
}
} // namespace

void CKXmlNodePugi::GetAttributeName(u32 index, char* buffer, u32 bufferSize) const
{
    if (!buffer || bufferSize == 0)
        return;
    // Emptied up front so that an index out of range leaves an empty text.
    buffer[0] = 0;
    pugi::xml_attribute a = AttributeAt(m_Node, index);
    if (a)
        CopyLatin1(a.name(), buffer, bufferSize);
}

void CKXmlNodePugi::GetAttributeValue(u32 index, char* buffer, u32 bufferSize) const
{
    if (!buffer || bufferSize == 0)
        return;
    buffer[0] = 0;
    pugi::xml_attribute a = AttributeAt(m_Node, index);
    if (a)
        CopyLatin1(a.value(), buffer, bufferSize);
}

CKXmlNode* CKXmlNodePugi::GetParent() const
{
    // The root's parent is the document node, which has no wrapper, so the root answers null.
    return Wrap(m_Node.parent());
}

void CKXmlNodePugi::GetName(CKStrUTF8& name) const
{
    const char* n = m_Node.name();
    KXmlStrAssignUTF8(name, n, u32(std::strlen(n)));
}

bool CKXmlNodePugi::IsComment() const
{
    // Load's parse options discard comments, so a loaded document has none to report.
    return m_Node.type() == pugi::node_comment;
}
