// Any text as an XML object's document, made both ways a movie makes one
// (new XML(text) and parseXML on a new object), then a bounded walk over
// its members: names, values, attributes, children and their parents, the
// computed childNodes and firstChild.
#include "ui/flash_script/jx_flash_xml.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

void Walk(const Swf::Value& node, int depth, int& budget)
{
    if (node.ToObject() == nullptr || depth > 64 || --budget <= 0)
    {
        return;
    }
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
    Walk(Member(node, "firstChild"), depth + 1, budget);
    Walk(Member(node, "childNodes"), depth + 1, budget);
    const double length = Member(node, "length").ToNumber();
    for (int i = 0; i < length && i < 16 && budget > 0; ++i)
    {
        Walk(Member(node, std::to_string(i).c_str()), depth + 1, budget);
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
    int budget = VISIT_BUDGET;
    Walk(Call(&FlashXmlConstructor, Swf::Value(), {text}), 0, budget);

    const Swf::Value xml = Call(&FlashXmlConstructor, Swf::Value(), {});
    budget = VISIT_BUDGET;
    Walk(Call(&FlashXmlParse, xml, {text}), 0, budget);
    Walk(xml, 0, budget);
    (void)Call(&FlashXmlLoaded, xml, {}).ToNumber();
    return 0;
}
