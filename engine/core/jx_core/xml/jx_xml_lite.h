// Compiled XML documents (".xmc", version 102).
//
// A compiled document stores no names: element and attribute names are the
// CRC-32 of their text, so lookups hash the asked name and compare hashes
// (case-sensitive). Layout, all little-endian:
//
//   u32 version (102), u32 node count, u32 attribute count, u32 pool size
//     (these four in the stream's byte order)
//   node records, 20 bytes each:
//     u32 name hash, u16 parent (the root's is 0), u16 child count,
//     u16 first child (children are consecutive), u16 attribute count,
//     u32 first attribute (attributes are consecutive),
//     u32 value offset in the pool or 0xFFFFFFFF
//   attribute records, 8 bytes each: u32 name hash, u32 value offset
//   string pool: zero-terminated texts; attribute values are 8-bit
//     (Latin-1), element values UTF-8.
//
// Node 0 is the root element. Loading checks every range and offset it will
// later follow, so a damaged file fails to load instead of being read out of
// bounds; a document with no nodes loads as an empty root.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/xml/jx_xml_node.h"

constexpr u32 kXmlLiteVersion = 102;
constexpr u32 kXmlLiteNoValue = 0xFFFFFFFFu;
// Node indices are 16 bits wide.
constexpr u32 kXmlLiteMaxNodes = 0x10000;

struct SKXmlLiteNode
{
    u32 m_NameHash;
    u16 m_Parent;
    u16 m_ChildCount;
    u16 m_FirstChild;
    u16 m_AttributeCount;
    u32 m_FirstAttribute;
    u32 m_ValueOffset;
};
static_assert(sizeof(SKXmlLiteNode) == 20, "node record layout");

struct SKXmlLiteAttribute
{
    u32 m_NameHash;
    u32 m_ValueOffset;
};
static_assert(sizeof(SKXmlLiteAttribute) == 8, "attribute record layout");

class CKXmlNodeLite : public CKXmlNode
{
public:
    // The shared tables of one loaded document.
    class CData : public CRefObject
    {
    public:
        CData();
        ~CData() override;
        CData(const CData&) = delete;
        CData& operator=(const CData&) = delete;

        // Reads the counts and the three blocks (the version is already
        // read) and checks them; false on a short read or a damaged table.
        bool Read(CKStream* stream);
        bool Validate() const;
        // Every attribute value starts inside the pool.
        bool AttributeValuesInPool() const;
        void CreateElements();
        void ReleaseElements();

        CKArray<SKXmlLiteNode> m_Nodes;
        // One element object per node, node 0 included.
        CKArray<CKXmlNodeLite> m_Elements;
        CKArray<SKXmlLiteAttribute> m_Attributes;
        u32 m_PoolSize;
        char* m_Pool;
        // Counts of the tables (the arrays' counts, kept at hand).
        u32 m_NodeCount;
        u32 m_AttributeCount;
    };

    CKXmlNodeLite();
    ~CKXmlNodeLite() override;
    CKXmlNodeLite(const CKXmlNodeLite&) = delete;
    CKXmlNodeLite& operator=(const CKXmlNodeLite&) = delete;

    // CKXmlNode. The format keeps no names of attributes or elements:
    // GetAttributeName and GetAttributeValue empty the buffer, GetName leaves
    // its argument unchanged; GetParent answers null (compiled documents are
    // read downwards).
    JX_XML_NODE_OVERRIDES

    // Releases the document; elements obtained from it become invalid.
    void Unload();
    bool IsLoaded() const { return m_Data != nullptr; }
    // Writes the document back in the layout above.
    bool Save(CKStream* stream) const;

    // Access by hash and index, for tools and readers that keep hashes.
    u32 GetNameHash() const;
    u32 GetAttributeNameHash(u32 index) const;
    // The index-th attribute's stored 8-bit value, or null.
    const char* GetAttributeRawValue(u32 index) const;
    const char* FindAttributeRawValue(u32 nameHash) const;
    // The element's stored UTF-8 text, or null when it has none.
    const char* GetRawValue() const;
    CKXmlNodeLite* GetChildByHash(u32 nameHash) const;
    CKXmlNodeLite* GetNextSiblingByHash(u32 nameHash) const;
    u32 GetChildCountByHash(u32 nameHash) const;

private:
    const SKXmlLiteNode* Node() const;
    const char* FindValue(u32 nameHash) const;
    CKXmlNodeLite* Element(u32 index) const;
    void Attach(CData* data, u32 index);
    void Detach();
    // Takes the attribute range of the node once its tables are checked.
    void BindAttributes();

    CData* m_Data;
    // The node's attribute records while attached to a checked document, so
    // a lookup reads them without going through the node table.
    const SKXmlLiteAttribute* m_Attributes;
    u32 m_Index;
    u32 m_AttributeCount;
};
