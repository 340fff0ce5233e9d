// Script values and objects of SWF movies.
#pragma once

#include "host/swf/swf_ref.h"

#include <map>
#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{

class Object;
class Player;
class Character;
class Root;

class Value
{
public:
    enum Type
    {
        eUndefined,
        eNull,
        eBoolean,
        eNumber,
        eString,
        eObject,
    };

    Value() = default;
    Value(bool b) : m_Type(eBoolean), m_Number(b ? 1 : 0) {}
    Value(double n) : m_Type(eNumber), m_Number(n) {}
    Value(int n) : m_Type(eNumber), m_Number(n) {}
    Value(const char* s) : m_Type(eString), m_String(s ? s : "") {}
    Value(std::string s) : m_Type(eString), m_String(std::move(s)) {}
    Value(Object* o);
    Value(const Ref<Object>& o) : Value(o.Get()) {}
    static Value Null();

    Type GetType() const { return m_Type; }
    bool IsUndefined() const { return m_Type == eUndefined; }
    bool IsObject() const { return m_Type == eObject; }
    bool IsString() const { return m_Type == eString; }
    bool IsNumber() const { return m_Type == eNumber; }

    // Integers without decimals, "NaN", "Infinity", else 15 significant digits.
    std::string ToString() const;
    double ToNumber() const;
    bool ToBoolean() const;
    // Bytes of a string value (0 for the other types), without a copy.
    std::size_t StringSize() const { return m_Type == eString ? m_String.size() : 0; }
    Object* ToObject() const { return m_Object.Get(); }

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    Type m_Type = eUndefined;
    double m_Number = 0;
    std::string m_String;
    Ref<Object> m_Object;
};

std::string NumberToString(double n);

// What a native function receives; result is undefined unless it sets one.
struct NativeCall
{
    Player* m_Player = nullptr;
    Value m_Self;
    Character* m_Target = nullptr; // the calling clip
    std::vector<Value> m_Args;     // index 0 = first argument
    Value m_Result;
    bool m_IsConstruct = false; // called by `new`
};

// A scripted object: named members and a prototype link. Engine classes
// derive from it and compute members of their own.
class Object : public RefCounted
{
public:
    Object() = default;

    virtual bool GetMember(const std::string& name, Value& out);
    virtual bool SetMember(const std::string& name, const Value& value);
    virtual bool DeleteMember(const std::string& name);

    Object* Prototype() const { return m_Prototype.Get(); }
    void SetPrototype(Object* prototype) { m_Prototype = prototype; }
    const std::map<std::string, Value>& Members() const { return m_Members; }

    virtual bool IsFunction() const { return false; }
    // What ToString gives for the object.
    virtual std::string DisplayString() const;
    virtual void Invoke(NativeCall& call) { (void)call; }
    // Calls fn with this and args; a value that is not a function is not
    // called and gives undefined.
    static Value Call(const Value& fn, const Value& self, const std::vector<Value>& args, Player* player = nullptr);

    // Drops every member and the prototype (breaks reference cycles when
    // the movie that made the object goes away).
    virtual void ClearMembers();

    // Objects made on behalf of a movie are listed with its root.
    void SetOwner(Root* root);
    Root* Owner() const { return m_Owner; }

protected:
    ~Object() override;

private:
    friend class Root;

    std::map<std::string, Value> m_Members;
    Ref<Object> m_Prototype;
    Root* m_Owner = nullptr;
};

typedef void (*NativeFunctionPtr)(NativeCall& call);

class NativeFunction : public Object
{
public:
    explicit NativeFunction(NativeFunctionPtr fn) : m_Fn(fn) {}
    bool IsFunction() const override { return true; }
    void Invoke(NativeCall& call) override
    {
        if (m_Fn)
            m_Fn(call);
    }

private:
    NativeFunctionPtr m_Fn;
};

} // namespace Swf
} // namespace JxHost
