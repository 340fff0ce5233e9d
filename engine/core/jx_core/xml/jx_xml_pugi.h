// XML documents held by pugixml, read through the common element interface.
//
// The wrapper on which a document is loaded (or created) owns the document,
// the text it was parsed from and one wrapper per node of it (elements and
// text nodes alike), so that navigation answers wrappers and never
// allocates. pugixml's allocations go to the engine's allocators.
//
// Texts of a pugixml document are UTF-8: names and values are handed to
// CKStrUTF8 as UTF-8, and 8-bit outputs are converted to Latin-1 ('_' for
// code points above 255). Value conversions follow the compiled documents'
// rules.
#pragma once

#include "jx_core/stream/jx_stream.h"
#include "jx_core/xml/jx_xml_node.h"

#include <pugixml.hpp>

// Lets pugixml save a document into any stream.
class CKPugiXmlWriter : public pugi::xml_writer
{
public:
    explicit CKPugiXmlWriter(CKStream* stream) : m_Stream(stream), m_Failed(false) {}
    void write(const void* data, size_t size) override;
    bool Failed() const { return m_Failed; }

private:
    CKStream* m_Stream;
    bool m_Failed;
};

class CKXmlNodePugi : public CKXmlNode
{
public:
    CKXmlNodePugi();
    ~CKXmlNodePugi() override;
    CKXmlNodePugi(const CKXmlNodePugi&) = delete;
    CKXmlNodePugi& operator=(const CKXmlNodePugi&) = delete;

    // CKXmlNode. GetValue borrows the first text child's text (valid while
    // the document lives); GetChild takes a '/'-separated path of element
    // names; Load is false for an empty stream or a document pugixml cannot
    // parse.
    JX_XML_NODE_OVERRIDES

    // Building. AddChild on a wrapper without a document creates one owned
    // by this wrapper, which becomes its root element.
    CKXmlNodePugi* AddChild(const char* name);
    void SetAttribute(const char* name, const char* value);
    void SetAttributeInt(const char* name, s32 value);
    void SetAttributeBool(const char* name, bool value);
    void SetAttributeFloat(const char* name, f32 value);
    void SetAttributeFourCC(const char* name, u32 code);
    void SetAttributeHex(const char* name, u32 value);
    void SetValue(const char* text);
    // Tab-indented UTF-8 with an XML declaration; false when the stream
    // refused a write or there is no document.
    bool Save(CKStream* stream) const;

    pugi::xml_node GetPugiNode() const { return m_Node; }

private:
    struct SOwned;
    CKXmlNodePugi(pugi::xml_document* document, pugi::xml_node node, CKXmlNodePugi* owner);
    void Release();
    CKXmlNodePugi* Wrap(pugi::xml_node node) const;
    CKXmlNodePugi* NewWrapper(pugi::xml_node node);
    pugi::xml_attribute FindAttribute(const char* name) const;
    pugi::xml_attribute FindAttribute(const CKStrUTF8& name) const;

    pugi::xml_document* m_Document;
    pugi::xml_node m_Node;
    CKXmlNodePugi* m_Owner;
    char* m_Buffer;
    u32 m_BufferSize;
    // Owner only: the node-to-wrapper association.
    SOwned* m_Owned;
};
