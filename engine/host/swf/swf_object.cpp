/*
 * Backs the interpreter's arrays, script functions and edit text fields. Arrays and text fields
 * answer a few names themselves and pass the rest to the base class, so a script sees one set of
 * members. Code turns a parsed action block into a table of legal branch targets, and a script
 * function hands its calls to the player's interpreter. Clearing empties an object's own fields
 * before the references they held are let go.
 */
#include "host/swf/swf_object.h"

#include "host/swf/swf_action.h"
#include "host/swf/swf_player.h"

#include <algorithm>

namespace JxHost
{
namespace Swf
{

// Accepts canonical decimal only: "0" gives 0 and "42" gives 42, while "", "007" and "-1" give -1.
// Nine digits at most keep the result within 999999999, which fits a 32-bit long.
long ArrayObject::IndexOf(const std::string& name)
{
    if (name.empty() || name.size() > 9 || (name[0] == '0' && name.size() > 1))
        return -1;
    long n = 0;
    for (char c : name)
    {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool ArrayObject::GetMember(const std::string& name, Value& out)
{
    if (name == "length")
    {
        out = double(m_Elements.size());
        return true;
    }
    long i = IndexOf(name);
    if (i >= 0)
    {
        if (std::size_t(i) < m_Elements.size())
        {
            out = m_Elements[std::size_t(i)];
            return true;
        }
        // A missing index is answered here as undefined and never looked up among the named
        // members.
        out = Value();
        return false;
    }
    return Object::GetMember(name, out);
}

bool ArrayObject::SetMember(const std::string& name, const Value& value)
{
    if (name == "length")
    {
        // NaN, negative and oversized lengths fail both comparisons and leave the array alone, yet
        // the name counts as handled. Fractions are cut off, so 2.7 sets length 2.
        double n = value.ToNumber();
        if (n >= 0 && n <= double(kMaxLength))
            SetLength(std::size_t(n));
        return true;
    }
    long i = IndexOf(name);
    if (i < 0 || std::size_t(i) >= kMaxLength)
        return Object::SetMember(name, value);
    // Writing past the end grows the array: index 5 on an empty one gives length 6, with default
    // values in slots 0 to 4.
    if (std::size_t(i) >= m_Elements.size())
        m_Elements.resize(std::size_t(i) + 1);
    m_Elements[std::size_t(i)] = value;
    return true;
}

bool ArrayObject::DeleteMember(const std::string& name)
{
    long i = IndexOf(name);
    if (i < 0)
        return Object::DeleteMember(name);
    if (std::size_t(i) >= m_Elements.size())
        return false;
    // Only the slot is reset; the length stays and later elements keep their indexes.
    m_Elements[std::size_t(i)] = Value();
    return true;
}

void ArrayObject::ClearMembers()
{
    // The swap leaves m_Elements empty before any element is destroyed, so code reached by those
    // releases finds no half-cleared vector.
    std::vector<Value> elements;
    elements.swap(m_Elements);
    Object::ClearMembers();
}

std::string ArrayObject::Join(const std::string& separator) const
{
    std::string out;
    for (std::size_t i = 0; i < m_Elements.size(); ++i)
    {
        if (i)
            out += separator;
        const Value& v = m_Elements[i];
        // An array holding itself prints empty there instead of recursing.
        if (v.ToObject() != this && !v.IsUndefined())
            out += v.ToString();
        // Tested after each append, so the result can pass 1 MiB by the last element added.
        if (out.size() > (1u << 20))
            break;
    }
    return out;
}

std::string ArrayObject::DisplayString() const
{
    return Join(",");
}

std::shared_ptr<const Code> Code::Make(std::shared_ptr<const ActionBlock> block)
{
    auto code = std::make_shared<Code>();
    // The extra entry makes the end of the block a legal branch target.
    code->m_Starts.assign(block->m_Bytes.size() + 1, false);
    for (const ActionBlock::Record& r : block->m_Records)
    {
        // Steps back from the payload over the record header: codes from 0x80 carry a two-byte
        // length after the code byte. A payload at 3 with code 0x96 starts at 0, and with length 5
        // the next record starts at 8.
        std::size_t start = r.m_Offset - (r.m_Code >= 0x80 ? 3 : 1);
        if (start < code->m_Starts.size())
            code->m_Starts[start] = true;
        std::size_t next = std::size_t(r.m_Offset) + r.m_Length;
        if (next < code->m_Starts.size())
            code->m_Starts[next] = true;
    }
    code->m_Block = std::move(block);
    return code;
}

// The caller's player wins, with the function's owner as fallback. Without an interpreter the call
// does nothing.
void ScriptFunction::Invoke(NativeCall& call)
{
    Player* player = call.m_Player;
    if (!player && Owner())
        player = Owner()->GetPlayer();
    if (Interpreter* in = Interpreter::Of(player))
        in->InvokeScript(*this, call);
}

void ScriptFunction::ClearMembers()
{
    // Held until return, so both fields are already empty when the scope and target are released.
    // This breaks the cycle of a function stored in the very scope it closes over.
    std::shared_ptr<const Scope> keep = m_Scope;
    Ref<Object> self = m_Target;
    m_Scope.reset();
    m_Target.Reset();
    Object::ClearMembers();
}

std::string Character::DisplayString() const
{
    std::vector<const Character*> chain;
    for (const Character* c = this; c; c = c->Parent())
        chain.push_back(c);
    std::string out = "_level0";
    // The chain runs from this character up to the root, so the reversed walk skips its first
    // entry, which "_level0" stands for. A button "ok" in clip "menu" prints "_level0.menu.ok".
    for (auto it = chain.rbegin() + 1; it < chain.rend(); ++it)
        out += "." + (*it)->Name();
    return out;
}

TextField::TextField(Root* root, Clip* parent, int id, bool html) : Character(root, parent, id), m_Html(html) {}

namespace
{

// Turns markup into plain text: "a<br>b&amp;c" becomes a, newline, b&c. Tags other than the three
// tested vanish, unknown entities are copied as they are, and an unclosed "<" ends the text.
std::string StripTags(const std::string& html)
{
    static const struct
    {
        const char* entity;
        char c;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < html.size(); ++i)
    {
        char c = html[i];
        if (c == '<')
        {
            std::size_t close = html.find('>', i);
            if (close == std::string::npos)
                break;
            std::string tag = html.substr(i + 1, close - i - 1);
            if (tag == "br" || tag == "br/" || tag == "/p")
                out += '\n';
            i = close;
            continue;
        }
        if (c == '&')
        {
            bool found = false;
            for (const auto& e : kEntities)
                if (html.compare(i, std::char_traits<char>::length(e.entity), e.entity) == 0)
                {
                    out += e.c;
                    // One less than the entity's length, because the loop adds the last step.
                    i += std::char_traits<char>::length(e.entity) - 1;
                    found = true;
                    break;
                }
            if (found)
                continue;
        }
        out += c;
    }
    // Drops the newline made by the final closing paragraph, so "<p>Hi</p>" yields "Hi".
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string EscapeHtml(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string TextField::Text() const
{
    return m_SourceIsHtml ? StripTags(m_Source) : m_Source;
}

std::string TextField::HtmlText() const
{
    return m_SourceIsHtml ? m_Source : EscapeHtml(m_Source);
}

void TextField::SetText(const std::string& text)
{
    m_Source = text;
    m_SourceIsHtml = false;
    TextChanged();
}

void TextField::SetHtmlText(const std::string& html)
{
    m_Source = html;
    // On a plain field "<b>x" therefore reads back through HtmlText as "&lt;b&gt;x".
    m_SourceIsHtml = m_Html;
    TextChanged();
}

bool TextField::GetMember(const std::string& name, Value& out)
{
    if (name == "text" || name == "htmlText")
    {
        if (IsRemoved())
        {
            out = Value();
            return false;
        }
        out = name == "text" ? Text() : HtmlText();
        return true;
    }
    return Character::GetMember(name, out);
}

bool TextField::SetMember(const std::string& name, const Value& value)
{
    if (name == "text")
        SetText(value.ToString());
    else if (name == "htmlText")
        SetHtmlText(value.ToString());
    else
        return Character::SetMember(name, value);
    return true;
}

} // namespace Swf
} // namespace JxHost
