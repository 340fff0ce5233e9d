// The ActionScript XML class of the players' movies. A document is parsed
// with the engine's text XML reader, copied into plain records and shown to
// the script as objects: "nodeName", "length", "nodeValue", "attributes",
// the children as members "0", "1", ... with their "parentNode", and the
// computed "childNodes" and "firstChild". Files load through the engine's
// file factory below the player's folder; a path that leaves the data root
// is refused. Runs inside the movie's script (the thread advancing it).
#pragma once

#include "host/swf/swf_value.h"
#include "jx_core/base/jx_types.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CKStream;
class CKXmlNodeRaw;

// One element as the script sees it.
struct SKFlashXmlRecord
{
    // Attribute names and values keep at most this many bytes.
    static constexpr u32 MAX_ATTRIBUTE_BYTES = 4095;

    std::string m_Name;
    bool m_HasValue = false;
    std::string m_Value;
    std::vector<std::unique_ptr<SKFlashXmlRecord>> m_Children;
    std::vector<std::pair<std::string, std::string>> m_Attributes;
};

// The native part of an XML object: the parsed records and the loaded flag.
class CKFlashXml
{
public:
    CKFlashXml() = default;
    ~CKFlashXml();
    CKFlashXml(const CKFlashXml&) = delete;
    CKFlashXml& operator=(const CKFlashXml&) = delete;

    // A document from a text; an empty or malformed text leaves no tree.
    bool ParseText(const std::string& text);
    // A document from a file under the data root (a path that climbs above
    // it, or has a root of its own, is refused).
    bool LoadFile(const char* path);
    bool IsLoaded() const { return m_Loaded != 0; }
    // The nameless root whose one child is the document element; null
    // without a tree.
    const SKFlashXmlRecord* GetTree() const { return m_Tree.get(); }

    // "folder/path" normalised; false when it leaves the data root.
    static bool MakeLoadPath(const char* folder, const char* path, char* out, u32 outSize);

private:
    bool Parse(CKStream* stream);
    static std::unique_ptr<SKFlashXmlRecord> Copy(const CKXmlNodeRaw& node);

    std::unique_ptr<SKFlashXmlRecord> m_Tree;
    u8 m_Loaded = 0;
};

// An object made from a record (a node of the tree, or the XML object).
class CKFlashXmlNode : public JxHost::Swf::Object
{
public:
    CKFlashXmlNode() = default;
    // The children's "parentNode" reads 0 once their parent is gone.
    ~CKFlashXmlNode() override;

    bool GetMember(const std::string& name, JxHost::Swf::Value& out) override;
    bool SetMember(const std::string& name, const JxHost::Swf::Value& value) override;
    void ClearMembers() override;

    // The members of a record; with wrap, each child stands for the record
    // itself (a text's document element is then one level further down).
    void Expose(const SKFlashXmlRecord& record, bool wrap);
    virtual bool IsElement() const { return true; }

private:
    // Not a reference: the parent holds its children, not the other way.
    CKFlashXmlNode* m_Parent = nullptr;
    bool m_HasParentLink = false;
};

class CKFlashXmlObject : public CKFlashXmlNode
{
public:
    // With the methods "load", "loaded" and "parseXML". owner: the movie
    // whose teardown clears the objects (may be null).
    static JxHost::Swf::Ref<CKFlashXmlObject> CreateWithMethods(JxHost::Swf::Root* owner);
    // Parsed from a text, without methods.
    static JxHost::Swf::Ref<CKFlashXmlObject> CreateFromText(const std::string& text, JxHost::Swf::Root* owner);

    bool IsElement() const override { return false; }
    CKFlashXml& GetXml() { return m_Xml; }

private:
    CKFlashXml m_Xml;
};

// The global "XML": new XML() gives an object with the methods, new
// XML(text) one parsed from the text, XML(object) that object.
void FlashXmlConstructor(JxHost::Swf::NativeCall& call);
// The methods (this: the XML object).
void FlashXmlLoad(JxHost::Swf::NativeCall& call);
void FlashXmlLoaded(JxHost::Swf::NativeCall& call);
void FlashXmlParse(JxHost::Swf::NativeCall& call);
