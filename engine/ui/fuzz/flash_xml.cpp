// Any text as an XML object's document, made both ways a movie makes one
// (new XML(text) and parseXML on a new object), then a bounded walk over
// its members: names, values, attributes, children and their parents, the
// computed childNodes and firstChild.
#include "ui/flash_script/jx_flash_xml.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Swf = JxHost::Swf;

namespace
{

constexpr int VISIT_BUDGET = 2000;

Swf::Value Member(const Swf::Value& object, const char* name)
{
    Swf::Value out;
    if (object.ToObject() != nullptr)
    {
        object.ToObject()->GetMember(name, out);
    }
    return out;
}

// Every object is walked once: a node is reached through its parent's
// firstChild, childNodes and indices, and walking it again on each path
// made the visits grow with the paths, not with the nodes. The walk keeps
// what it saw alive, so that no address is reused by a new object.
struct SWalk
{
    int m_Budget = VISIT_BUDGET;
    std::set<const void*> m_Seen;
    std::vector<Swf::Value> m_Kept;
};

void Walk(const Swf::Value& node, int depth, SWalk& walk)
{
    if (node.ToObject() == nullptr || depth > 64 || walk.m_Budget <= 0 || !walk.m_Seen.insert(node.ToObject()).second)
    {
        return;
    }
    --walk.m_Budget;
    walk.m_Kept.push_back(node);
    (void)Member(node, "nodeName").ToString();
    (void)Member(node, "nodeValue").ToString();
    (void)Member(node, "parentNode").ToObject();
    const Swf::Value attributes = Member(node, "attributes");
    if (attributes.ToObject() != nullptr)
    {
        for (const auto& a : attributes.ToObject()->Members())
        {
            (void)a.second.ToString().size();
        }
    }
    Walk(Member(node, "firstChild"), depth + 1, walk);
    Walk(Member(node, "childNodes"), depth + 1, walk);
    const double length = Member(node, "length").ToNumber();
    for (int i = 0; i < length && i < 16 && walk.m_Budget > 0; ++i)
    {
        Walk(Member(node, std::to_string(i).c_str()), depth + 1, walk);
    }
}

Swf::Value Call(Swf::NativeFunctionPtr fn, const Swf::Value& self, std::vector<Swf::Value> args)
{
    Swf::NativeCall call;
    call.m_Self = self;
    call.m_Args = std::move(args);
    fn(call);
    return call.m_Result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        SWalk walk;
        Walk(Call(&FlashXmlConstructor, Swf::Value(), {text}), 0, walk);
    }
    const Swf::Value xml = Call(&FlashXmlConstructor, Swf::Value(), {});
    SWalk walk;
    Walk(Call(&FlashXmlParse, xml, {text}), 0, walk);
    Walk(xml, 0, walk);
    (void)Call(&FlashXmlLoaded, xml, {}).ToNumber();
    return 0;
}
