/*
 * Builds the script's XML objects in three stages: the engine's reader parses a stream into raw
 * nodes, Copy turns those into records that own their text, and Expose turns records into members
 * of script objects. The natives at the end are the way in: the constructor and parseXML take a
 * text, load takes a path below the player's folder and calls onLoad before it returns. An object
 * points back at its parent without holding it, so ClearMembers cuts these links before the
 * children are let go. The owner has to be set before Expose, which hands it down the whole
 * subtree.
 */
#include "ui/flash_script/jx_flash_xml.h"

#include "host/swf/swf_clip.h"
#include "host/swf/swf_host.h"
#include "host/swf/swf_player.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "ui/flash/jx_flash_player.h"

#include <cstring>

namespace Swf = JxHost::Swf;

namespace
{

// At most max bytes, cut before a UTF-8 sequence that would not fit.
std::string Cut(const char* text, u32 n, u32 max)
{
    if (n > max)
    {
        // With max 4095 and a three-byte character starting at byte 4094, text[4095] is a
        // continuation byte, so n steps back to 4094 and the whole character goes. Reading text[n]
        // is within the text because max is below the old length here.
        n = max;
        while (n > 0 && (u8(text[n]) & 0xC0) == 0x80)
        {
            --n;
        }
    }
    return std::string(text, n);
}

Swf::Value Method(Swf::NativeFunctionPtr fn)
{
    return Swf::Value(new Swf::NativeFunction(fn));
}

Swf::Root* OwnerOf(const Swf::NativeCall& call)
{
    return call.m_Target != nullptr ? call.m_Target->GetRoot() : nullptr;
}

// After normalising, a path that climbs out of where it starts keeps ".."
// components at its front.
bool Climbs(const char* path)
{
    for (const char* p = path; *p != 0;)
    {
        while (*p == '/')
        {
            ++p;
        }
        const char* end = std::strchr(p, '/');
        const size_t n = end != nullptr ? size_t(end - p) : std::strlen(p);
        // The length test lets names such as "..a" or "..." pass; a component has to be exactly
        // two dots to count.
        if (n == 2 && p[0] == '.' && p[1] == '.')
        {
            return true;
        }
        p += n;
    }
    return false;
}

} // namespace

// ---- the native part --------------------------------------------------------------------

CKFlashXml::~CKFlashXml() = default;

// Folder and path are joined without a separator, so folder has to end in '/'. "ui/" with
// "../a.xml" normalises to "a.xml" and is accepted; "ui/" with "../../a.xml" keeps a leading ".."
// and is refused. A refusal also empties out, unless outSize is 0.
bool CKFlashXml::MakeLoadPath(const char* folder, const char* path, char* out, u32 outSize)
{
    std::string joined = std::string(folder != nullptr ? folder : "") + (path != nullptr ? path : "");
    if (!KPathNormalize(joined.c_str(), out, outSize, '/') || KPathHasRoot(out) || out[0] == 0 || Climbs(out))
    {
        if (outSize != 0)
        {
            out[0] = 0;
        }
        return false;
    }
    return true;
}

// Recurses once per nesting level of the document. The raw nodes end with Parse, so names, values
// and attributes are copied as strings rather than pointed to.
std::unique_ptr<SKFlashXmlRecord> CKFlashXml::Copy(const CKXmlNodeRaw& node)
{
    std::unique_ptr<SKFlashXmlRecord> record(new SKFlashXmlRecord());
    node.VisitAttributes(
        [](void* context, const char* name, u32 nameLength, const char* value, u32 valueLength)
        {
            static_cast<SKFlashXmlRecord*>(context)->m_Attributes.emplace_back(
                Cut(name, nameLength, SKFlashXmlRecord::MAX_ATTRIBUTE_BYTES),
                Cut(value, valueLength, SKFlashXmlRecord::MAX_ATTRIBUTE_BYTES));
        },
        record.get());
    record->m_Name.assign(node.GetNameString().GetText(), node.GetNameString().GetByteCount());
    const CKStrUTF8& value = node.GetValueString();
    // Text spread over several lines is not a value.
    if (value.GetByteCount() != 0 && std::memchr(value.GetText(), '\n', value.GetByteCount()) == nullptr)
    {
        record->m_HasValue = true;
        record->m_Value.assign(value.GetText(), value.GetByteCount());
    }
    for (const CKXmlNode* c = node.GetFirstChild(); c != nullptr; c = c->GetNextSibling())
    {
        const CKXmlNodeRaw& child = static_cast<const CKXmlNodeRaw&>(*c);
        // Skipped comments take no index: an element that follows a comment is still child 0, and
        // the script's "length" counts what is left.
        if (!child.IsComment())
        {
            record->m_Children.push_back(Copy(child));
        }
    }
    return record;
}

bool CKFlashXml::Parse(CKStream* stream)
{
    // The document is loaded into a child of an empty root in locals. When loading fails, the tree
    // and loaded flag of an earlier document therefore stay as they were.
    CKXmlNodeRaw root;
    CKXmlNodeRaw* document = root.AddChild(new CKXmlNodeRaw());
    if (document == nullptr || !document->Load(stream))
    {
        return false;
    }
    m_Tree = Copy(root);
    m_Loaded = 1;
    return true;
}

bool CKFlashXml::ParseText(const std::string& text)
{
    if (text.empty())
    {
        Swf::Log("XML data is empty!\n");
        return false;
    }
    // OpenMemory is given a writable buffer, so the text is copied. The buffer is declared before
    // the file that reads it and so is destroyed after it.
    std::vector<char> bytes(text.begin(), text.end());
    CKMemoryFile file;
    if (!file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "xml"))
    {
        return false;
    }
    return Parse(&file);
}

bool CKFlashXml::LoadFile(const char* path)
{
    Swf::Log("Load disk XML file: %s\n", path != nullptr ? path : "");
    std::unique_ptr<CKFile> file(path != nullptr ? KFileOpen(path, eRead, 0) : nullptr);
    if (file == nullptr)
    {
        return false;
    }
    if (!Parse(file.get()))
    {
        Swf::Log("Can't load XML file!\n");
        return false;
    }
    return true;
}

// ---- script objects ---------------------------------------------------------------------

CKFlashXmlNode::~CKFlashXmlNode()
{
    ClearMembers();
}

// The script may still hold a child after this object has gone, and m_Parent is a bare pointer, so
// it is nulled before the base class drops the members. m_HasParentLink stays set, which makes
// "parentNode" read 0 instead of undefined.
void CKFlashXmlNode::ClearMembers()
{
    for (const auto& member : Members())
    {
        auto* child = dynamic_cast<CKFlashXmlNode*>(member.second.ToObject());
        // A script can store a node of another parent as a member here; that node keeps its own
        // link.
        if (child != nullptr && child->m_Parent == this)
        {
            child->m_Parent = nullptr;
        }
    }
    Swf::Object::ClearMembers();
}

bool CKFlashXmlNode::GetMember(const std::string& name, Swf::Value& out)
{
    // Without a parent link the name falls through to the ordinary members, which is where a value
    // assigned by the script is found.
    if (name == "parentNode" && m_HasParentLink)
    {
        out = m_Parent != nullptr ? Swf::Value(m_Parent) : Swf::Value(0);
        return true;
    }
    if (name == "childNodes")
    {
        // The children are this object's own members "0", "1", ..., so the node serves as its own
        // child list and "length" fits both uses.
        out = Swf::Value(this);
        return true;
    }
    if (name == "firstChild")
    {
        if (Swf::Object::GetMember("0", out))
        {
            return true;
        }
        if (Prototype() != nullptr && Prototype()->GetMember("0", out))
        {
            return true;
        }
        // An element without children but with text gives the text itself as its first child; the
        // XML object gives nothing.
        return IsElement() && Swf::Object::GetMember("nodeValue", out);
    }
    return Swf::Object::GetMember(name, out);
}

bool CKFlashXmlNode::SetMember(const std::string& name, const Swf::Value& value)
{
    // An assignment ends the computed link for good, so that later reads give the assigned value.
    if (name == "parentNode")
    {
        m_HasParentLink = false;
        m_Parent = nullptr;
    }
    return Swf::Object::SetMember(name, value);
}

// With wrap, a one-element document shows up as xml["0"]["0"]: xml["0"] repeats the nameless root.
// Without it, as load calls it, xml["0"] is the element itself. The recursion passes false, so the
// extra level is added once and cannot repeat endlessly.
void CKFlashXmlNode::Expose(const SKFlashXmlRecord& record, bool wrap)
{
    Swf::Object::SetMember("nodeName", Swf::Value(record.m_Name));
    Swf::Object::SetMember("length", Swf::Value(f64(record.m_Children.size())));
    if (record.m_HasValue)
    {
        Swf::Object::SetMember("nodeValue", Swf::Value(record.m_Value));
    }
    if (!record.m_Attributes.empty())
    {
        Swf::Ref<Swf::Object> attributes(new Swf::Object());
        attributes->SetOwner(Owner());
        for (const auto& a : record.m_Attributes)
        {
            attributes->SetMember(a.first, Swf::Value(a.second));
        }
        Swf::Object::SetMember("attributes", Swf::Value(attributes));
    }
    for (size_t i = 0; i < record.m_Children.size(); ++i)
    {
        Swf::Ref<CKFlashXmlNode> child(new CKFlashXmlNode());
        child->SetOwner(Owner());
        child->m_Parent = this;
        child->m_HasParentLink = true;
        child->Expose(wrap ? record : *record.m_Children[i], false);
        Swf::Object::SetMember(std::to_string(i), Swf::Value(child.Get()));
    }
}

Swf::Ref<CKFlashXmlObject> CKFlashXmlObject::CreateWithMethods(Swf::Root* owner)
{
    Swf::Ref<CKFlashXmlObject> xml(new CKFlashXmlObject());
    xml->SetOwner(owner);
    xml->SetMember("load", Method(FlashXmlLoad));
    xml->SetMember("loaded", Method(FlashXmlLoaded));
    xml->SetMember("parseXML", Method(FlashXmlParse));
    return xml;
}

Swf::Ref<CKFlashXmlObject> CKFlashXmlObject::CreateFromText(const std::string& text, Swf::Root* owner)
{
    Swf::Ref<CKFlashXmlObject> xml(new CKFlashXmlObject());
    xml->SetOwner(owner);
    xml->m_Xml.ParseText(text);
    static const SKFlashXmlRecord empty;
    // A text that failed to parse still gives an object, with an empty "nodeName" and a "length"
    // of 0.
    xml->Expose(xml->m_Xml.GetTree() != nullptr ? *xml->m_Xml.GetTree() : empty, true);
    return xml;
}

// ---- natives ----------------------------------------------------------------------------

void FlashXmlConstructor(Swf::NativeCall& call)
{
    if (call.m_Args.empty())
    {
        call.m_Result = Swf::Value(CKFlashXmlObject::CreateWithMethods(OwnerOf(call)).Get());
        return;
    }
    // Anything but a string is handed back unchanged, numbers included.
    if (!call.m_Args[0].IsString())
    {
        call.m_Result = call.m_Args[0];
        return;
    }
    call.m_Result = Swf::Value(CKFlashXmlObject::CreateFromText(call.m_Args[0].ToString(), OwnerOf(call)).Get());
}

void FlashXmlLoad(Swf::NativeCall& call)
{
    // Set first, so that every early return below reports failure to the script.
    call.m_Result = Swf::Value(false);
    auto* xml = dynamic_cast<CKFlashXmlObject*>(call.m_Self.ToObject());
    const CKFlashPlayer* player =
        call.m_Player != nullptr ? static_cast<const CKFlashPlayer*>(call.m_Player->UserPointer()) : nullptr;
    if (xml == nullptr || player == nullptr)
    {
        return;
    }
    char path[KFILE_MAX_PATH];
    const std::string name = call.m_Args.empty() ? std::string() : call.m_Args[0].ToString();
    if (!CKFlashXml::MakeLoadPath(player->GetFolder(), name.c_str(), path, sizeof path) ||
        !xml->GetXml().LoadFile(path))
    {
        return;
    }
    const SKFlashXmlRecord* tree = xml->GetXml().GetTree();
    if (tree->m_Children.empty())
    {
        Swf::Log("%s: No child nodes!\n", "xml.load");
    }
    // The members are in place before onLoad runs, so the handler can walk the document. It is
    // called within load, so the script has to assign it beforehand.
    xml->Expose(*tree, false);
    Swf::Value onLoad;
    if (xml->GetMember("onLoad", onLoad))
    {
        if (call.m_Target != nullptr)
        {
            call.m_Target->SetMember("success", Swf::Value(true));
        }
        std::vector<Swf::Value> args = call.m_Args;
        if (args.empty())
        {
            args.emplace_back();
        }
        // The handler receives load's own arguments with the first, the path, replaced by true.
        args[0] = Swf::Value(true);
        Swf::Object* fn = onLoad.ToObject();
        if (fn == nullptr || !fn->IsFunction())
        {
            Swf::Log("error in call_method(): method is not a function\n");
        }
        else
        {
            Swf::Log(dynamic_cast<Swf::NativeFunction*>(fn) != nullptr ? "Calling C function for onLoad\n"
                                                                       : "Calling ActionScript function for onLoad\n");
            Swf::Object::Call(onLoad, Swf::Value(xml), args, call.m_Player);
        }
    }
    else
    {
        Swf::Log("Couldn't find onLoad event handler, setting up callback\n");
    }
    // Reached with or without a usable handler: the result tells whether the document loaded, not
    // whether onLoad ran.
    call.m_Result = Swf::Value(true);
}

void FlashXmlLoaded(Swf::NativeCall& call)
{
    Swf::Log("%s:\n", "xml.loaded");
    auto* xml = dynamic_cast<CKFlashXmlObject*>(call.m_Self.ToObject());
    call.m_Result = Swf::Value(xml != nullptr && xml->GetXml().IsLoaded());
}

// The new document is the result; the object the method is called on does not change. Without a
// string argument the result is left untouched.
void FlashXmlParse(Swf::NativeCall& call)
{
    if (call.m_Args.empty() || !call.m_Args[0].IsString())
    {
        return;
    }
    call.m_Result = Swf::Value(CKFlashXmlObject::CreateFromText(call.m_Args[0].ToString(), OwnerOf(call)).Get());
}
