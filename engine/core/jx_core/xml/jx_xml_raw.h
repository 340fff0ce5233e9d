// Text XML documents: the engine's own small document model and reader.
//
// One object per element, holding its name, text, attributes and children.
// The reader accepts the XML the game and its tools write: elements,
// double-quoted attributes, text, comments, an XML declaration at the very
// start, and the five named entities ("config.xml" is such a file). Parsing
// works in place on the one source text kept by the loaded root: it writes a
// terminator behind every name and value and lets them refer into the text
// without copying, so every text a node hands out ends with a zero; only
// texts with entities are copied. A node taken out of its document with
// AddChild first copies its strings.
//
// The elements and attributes of a parsed document are carved out of large
// blocks that the document shares with them; a node moved to another
// document keeps its block alive until it is deleted. new and delete work
// for nodes of either kind.
//
// Getters follow the text rules of jx_xml_value.h: a value that is not
// exactly a number gives the default, "-1" is true, hexadecimal values carry
// no prefix.
#pragma once

#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_node.h"

#include <cstddef>

class CKXmlNodeRaw : public CKXmlNode
{
public:
    // Elements nested deeper than this fail the parse.
    static constexpr u32 kMaxDepth = 256;

    CKXmlNodeRaw();
    // An element of that (Latin-1) name.
    explicit CKXmlNodeRaw(const char* name);
    // Deletes the children.
    ~CKXmlNodeRaw() override;
    CKXmlNodeRaw(const CKXmlNodeRaw&) = delete;
    CKXmlNodeRaw& operator=(const CKXmlNodeRaw&) = delete;

    // A node of its own, or one of a parsed document (freed with its block).
    static void* operator new(std::size_t size);
    static void operator delete(void* node);

    // CKXmlNode. A name with '/' given to GetChild is a path ("video/mode");
    // Load reads the rest of the stream as text (UTF-16 with a mark, UTF-8
    // with or without, else Latin-1) and parses it into this node.
    JX_XML_NODE_OVERRIDES

    // Deletes the children and attributes and empties name and value (and
    // the source text unless keepSource).
    void Clear(bool keepSource = false);
    // Parses a whole document into this node. False on text the reader does
    // not accept (the node is then partly filled: Clear it or discard it).
    bool Parse(const CKStrUTF8& text);
    // Writes the document, tab-indented with CRLF line ends, in one Write.
    bool Save(CKStream* stream) const;

    // Names and values given as 8-bit text are Latin-1.
    void SetName(const char* name);
    void SetValue(const char* value);
    void SetAttribute(const char* name, const char* value);
    void SetAttribute(const CKStrUTF8& name, const CKStrUTF8& value);
    void SetAttributeInt(const char* name, s32 value);
    void SetAttributeBool(const char* name, bool value);
    void SetAttributeHex(const char* name, u32 value);
    // "%f" when decimals is negative, else that many decimals.
    void SetAttributeFloat(const char* name, f32 value, s32 decimals);
    void SetAttributeFourCC(const char* name, u32 code);
    void RemoveAttribute(const char* name);
    // Moves a node (and its subtree) under this one as the last child; a
    // node of another document first copies the texts it refers to. Refuses
    // (null) this node itself or one of its ancestors.
    CKXmlNodeRaw* AddChild(CKXmlNodeRaw* node);
    // Makes this node a deep copy of another.
    void CopyFrom(const CKXmlNodeRaw& node);

    const CKStrUTF8& GetNameString() const { return m_Name; }
    // Calls visit for each attribute in document order (UTF-8 texts, each
    // ending with a zero).
    using AttributeVisitor = void (*)(void* context, const char* name, u32 nameLength, const char* value,
                                      u32 valueLength);
    void VisitAttributes(AttributeVisitor visit, void* context) const;
    const CKStrUTF8& GetValueString() const { return m_Value; }

private:
    struct SAttribute;
    struct SArena;
    struct SParser;
    // Nodes of a parse, in the document's blocks.
    static void* operator new(std::size_t size, SArena* arena);
    static void operator delete(void* node, SArena* arena);
    void ReleaseArena();
    const SAttribute* FindAttribute(const char* name, u32 length) const;
    const SAttribute* FindAttribute(const char* name) const;
    const SAttribute* FindAttribute(const CKStrUTF8& name) const;
    CKXmlNodeRaw* FindChild(const char* name, u32 length) const;
    CKXmlNodeRaw* FindPath(const char* path, u32 length) const;
    void AppendChild(CKXmlNodeRaw* child);
    void RemoveChild(CKXmlNodeRaw* child);
    void MakeOwnedDeep();
    void FreeAttributes();
    SAttribute* AppendAttribute();
    void LinkAttribute(SAttribute* a);

    CKStrUTF8 m_Name;
    CKStrUTF8 m_Value;
    // Attributes and children in document order.
    SAttribute* m_FirstAttribute;
    SAttribute* m_LastAttribute;
    u32 m_AttributeCount;
    CKXmlNodeRaw* m_FirstChild;
    CKXmlNodeRaw* m_LastChild;
    CKXmlNodeRaw* m_NextSibling;
    u32 m_ChildCount;
    CKXmlNodeRaw* m_Parent;
    bool m_Comment;
    // Some attribute is a block of its own or owns a text; otherwise all of
    // them go with the document's blocks.
    bool m_AttributesToFree;
    CKStrUTF8 m_Source;
    // The blocks of the document this node parsed (a reference on them).
    SArena* m_Arena;
};
