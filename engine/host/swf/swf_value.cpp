/*
 * Converts script values between types and implements the base object they can refer to. A member
 * lookup goes from an object through its prototypes, while writes and deletes touch the object
 * itself alone. A call packs its arguments into a NativeCall, runs the function's Invoke and hands
 * back the result left there. An object with an owner is listed by that root, and SetOwner keeps
 * the listing in step, down to the destructor.
 */
#include "host/swf/swf_value.h"

#include "host/swf/swf_player.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace JxHost
{
namespace Swf
{

Value::Value(Object* o) : m_Type(o ? eObject : eNull), m_Object(o) {}

Value Value::Null()
{
    Value v;
    v.m_Type = eNull;
    return v;
}

std::string NumberToString(double n)
{
    if (std::isnan(n))
        return "NaN";
    if (std::isinf(n))
        return n > 0 ? "Infinity" : "-Infinity";
    // Integral values under 1e15 print in full, and -0 as 0. 1e15 itself goes to the %.15g form
    // and reads 1e+15.
    if (n == std::floor(n) && std::fabs(n) < 1e15)
    {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.0f", n == 0 ? 0.0 : n);
        return buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.15g", n);
    return buf;
}

std::string Value::ToString() const
{
    switch (m_Type)
    {
    case eUndefined:
        return "undefined";
    case eNull:
        return "null";
    case eBoolean:
        return m_Number != 0 ? "true" : "false";
    case eNumber:
        return NumberToString(m_Number);
    case eString:
        return m_String;
    case eObject:
        return m_Object->DisplayString();
    }
    return std::string();
}

double Value::ToNumber() const
{
    switch (m_Type)
    {
    case eBoolean:
    case eNumber:
        return m_Number;
    case eString:
    {
        const char* s = m_String.c_str();
        char* end = nullptr;
        double d = std::strtod(s, &end);
        while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r'))
            ++end;
        // Text left after the number makes the whole string NaN: "12px" fails, while " 2.5e1 "
        // gives 25, because strtod skips leading blanks and the loop above trailing ones.
        if (end == s || !end || *end != 0)
            return std::nan("");
        return d;
    }
    default:
        return std::nan("");
    }
}

bool Value::ToBoolean() const
{
    switch (m_Type)
    {
    case eBoolean:
        return m_Number != 0;
    case eNumber:
        return m_Number != 0 && !std::isnan(m_Number);
    case eString:
        return !m_String.empty();
    case eObject:
        return true;
    default:
        return false;
    }
}

// Compares without conversion: different types are unequal, undefined equals undefined, NaN
// differs from itself, and objects match by identity.
bool Value::operator==(const Value& o) const
{
    if (m_Type != o.m_Type)
        return false;
    switch (m_Type)
    {
    case eBoolean:
    case eNumber:
        return m_Number == o.m_Number;
    case eString:
        return m_String == o.m_String;
    case eObject:
        return m_Object == o.m_Object;
    default:
        return true;
    }
}

std::string Object::DisplayString() const
{
    return IsFunction() ? "[type Function]" : "[object Object]";
}

Object::~Object()
{
    SetOwner(nullptr);
}

bool Object::GetMember(const std::string& name, Value& out)
{
    // The prototype chain is walked with a bound: a loop made by a movie
    // must not hang the reader.
    Object* o = this;
    for (int hops = 0; o && hops < 256; ++hops, o = o->m_Prototype.Get())
    {
        auto it = o->m_Members.find(name);
        if (it != o->m_Members.end())
        {
            out = it->second;
            return true;
        }
    }
    out = Value();
    return false;
}

bool Object::SetMember(const std::string& name, const Value& value)
{
    m_Members[name] = value;
    return true;
}

bool Object::DeleteMember(const std::string& name)
{
    return m_Members.erase(name) != 0;
}

Value Object::Call(const Value& fn, const Value& self, const std::vector<Value>& args, Player* player)
{
    Object* f = fn.ToObject();
    if (!f || !f->IsFunction())
        return Value();
    // Keeps the function alive while it runs, since its own code may drop the last other
    // reference.
    Ref<Object> hold(f);
    NativeCall call;
    call.m_Player = player;
    call.m_Self = self;
    call.m_Args = args;
    f->Invoke(call);
    return call.m_Result;
}

void Object::ClearMembers()
{
    // Moved out first: releasing a member may come back to this object.
    std::map<std::string, Value> members;
    members.swap(m_Members);
    // Held until this function returns, so the prototype is released when m_Prototype is already
    // empty.
    Ref<Object> prototype = m_Prototype;
    m_Prototype.Reset();
}

void Object::SetOwner(Root* root)
{
    if (m_Owner == root)
        return;
    // Leaves the old root before joining the new one, so the object is not listed with both.
    if (m_Owner)
        m_Owner->Forget(this);
    m_Owner = root;
    if (m_Owner)
        m_Owner->Adopt(this);
}

} // namespace Swf
} // namespace JxHost
