// The action loop: decoding, the stack, variables and every action.
#include "host/swf/swf_action.h"

#include "host/swf/swf_cast.h"
#include "host/swf/swf_host.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace JxHost
{
namespace Swf
{

namespace
{

class Payload
{
public:
    Payload(const u8* p, std::size_t n) : m_P(p), m_N(n) {}
    bool Failed() const { return m_Failed; }
    bool AtEnd() const { return m_Pos >= m_N; }
    unsigned U8()
    {
        if (m_Pos + 1 > m_N)
            return Fail();
        return m_P[m_Pos++];
    }
    unsigned U16()
    {
        if (m_Pos + 2 > m_N)
            return Fail();
        unsigned v = m_P[m_Pos] | (unsigned(m_P[m_Pos + 1]) << 8);
        m_Pos += 2;
        return v;
    }
    u32 U32()
    {
        u32 lo = U16();
        return lo | (u32(U16()) << 16);
    }
    std::string String()
    {
        const void* z = m_Pos < m_N ? std::memchr(m_P + m_Pos, 0, m_N - m_Pos) : nullptr;
        if (!z)
        {
            Fail();
            return std::string();
        }
        std::size_t len = std::size_t(static_cast<const u8*>(z) - (m_P + m_Pos));
        std::string s(reinterpret_cast<const char*>(m_P + m_Pos), len);
        m_Pos += len + 1;
        return s;
    }

private:
    unsigned Fail()
    {
        m_Failed = true;
        m_Pos = m_N;
        return 0;
    }
    const u8* m_P;
    std::size_t m_N;
    std::size_t m_Pos = 0;
    bool m_Failed = false;
};

s32 ToInt32(double d)
{
    if (!std::isfinite(d))
        return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return s32(u32(m));
}

Value Primitive(const Value& v)
{
    if (!v.IsObject())
        return v;
    return Value(v.ToObject()->DisplayString());
}

bool LooseEquals(const Value& a, const Value& b)
{
    Value::Type ta = a.GetType(), tb = b.GetType();
    if (ta == tb)
        return a == b;
    auto nullish = [](Value::Type t) { return t == Value::eUndefined || t == Value::eNull; };
    if (nullish(ta) || nullish(tb))
        return nullish(ta) && nullish(tb);
    if (ta == Value::eObject || tb == Value::eObject)
        return LooseEquals(Primitive(a), Primitive(b));
    return a.ToNumber() == b.ToNumber();
}

// true, false, or undefined when either side is NaN.
Value LessThan(const Value& a, const Value& b)
{
    Value pa = Primitive(a), pb = Primitive(b);
    if (pa.IsString() && pb.IsString())
        return Value(pa.ToString() < pb.ToString());
    double x = pa.ToNumber(), y = pb.ToNumber();
    if (std::isnan(x) || std::isnan(y))
        return Value();
    return Value(x < y);
}

const char* TypeName(const Value& v)
{
    switch (v.GetType())
    {
    case Value::eUndefined:
        return "undefined";
    case Value::eNull:
        return "null";
    case Value::eBoolean:
        return "boolean";
    case Value::eNumber:
        return "number";
    case Value::eString:
        return "string";
    case Value::eObject:
        break;
    }
    Object* o = v.ToObject();
    if (o->IsFunction())
        return "function";
    return AsClip(o) ? "movieclip" : "object";
}

const std::chrono::steady_clock::time_point g_Start = std::chrono::steady_clock::now();

void GotoFrameOrLabel(Clip* clip, const Value& frame, bool play, int bias)
{
    if (!clip)
        return;
    double n = frame.IsString() ? frame.ToNumber() : frame.ToNumber();
    if (frame.IsString() && std::isnan(n))
    {
        if (!clip->GotoLabel(frame.ToString()))
            return;
    }
    else if (std::isfinite(n))
        clip->GotoFrame(int(std::max(-1.0, std::min(n, 1e6))) - 1 + bias);
    else
        return;
    if (play)
        clip->Play();
    else
        clip->Stop();
}

} // namespace

double ScriptTimeMillis()
{
    return double(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_Start).count());
}

bool ScriptLooseEquals(const Value& a, const Value& b)
{
    return LooseEquals(a, b);
}

const char* ScriptTypeName(const Value& v)
{
    return TypeName(v);
}

namespace
{

constexpr std::size_t kBytesPerInstruction = 64;

bool FindOwn(Object* o, const std::string& name, Value& out)
{
    auto it = o->Members().find(name);
    if (it == o->Members().end())
        return false;
    out = it->second;
    return true;
}

} // namespace

bool Interpreter::Lookup(Frame& f, const std::string& name, Value& out)
{
    if (name == "this")
    {
        out = f.self;
        return true;
    }
    Clip* clip = f.target ? f.target->AsClip() : nullptr;
    if (name == "_global")
    {
        out = Value(m_Player.Global());
        return true;
    }
    if (name == "_root" || name == "_level0")
    {
        Root* root = f.target ? f.target->GetRoot() : nullptr;
        out = Value(static_cast<Object*>(root ? root->RootClip() : nullptr));
        return true;
    }
    if (name == "_parent")
    {
        out = Value(static_cast<Object*>(f.target ? f.target->Parent() : nullptr));
        return true;
    }
    std::size_t dot = name.find_first_of(".:");
    if (dot != std::string::npos && dot > 0)
    {
        Value v;
        Lookup(f, name.substr(0, dot), v);
        while (dot != std::string::npos)
        {
            std::size_t next = name.find_first_of(".:", dot + 1);
            v = GetMember(v, name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1));
            dot = next;
        }
        out = v;
        return !v.IsUndefined();
    }
    if (f.locals && FindOwn(f.locals.Get(), name, out))
        return true;
    for (const Scope* s = f.scope.get(); s; s = s->outer.get())
        if (FindOwn(s->locals.Get(), name, out))
            return true;
    if (f.target && f.target->GetMember(name, out))
        return true;
    (void)clip;
    return m_Player.Global()->GetMember(name, out);
}

void Interpreter::Assign(Frame& f, const std::string& name, const Value& value)
{
    std::size_t dot = name.find_last_of(".:");
    if (dot != std::string::npos && dot > 0)
    {
        Value owner;
        Lookup(f, name.substr(0, dot), owner);
        SetMember(owner, name.substr(dot + 1), value);
        return;
    }
    Value old;
    if (f.locals && FindOwn(f.locals.Get(), name, old))
    {
        f.locals->SetMember(name, value);
        return;
    }
    for (const Scope* s = f.scope.get(); s; s = s->outer.get())
        if (FindOwn(s->locals.Get(), name, old))
        {
            s->locals->SetMember(name, value);
            return;
        }
    if (f.target)
        f.target->SetMember(name, value);
}

bool Interpreter::Push(Value v)
{
    if (m_Stack.size() >= m_Limits.stackValues)
    {
        Abandon("stack over the size limit");
        return false;
    }
    // Strings are copied as they move through the stack: long ones count
    // against the budget by their size, so a loop over a big string ends
    // as soon as one over small values does.
    m_Budget -= long(v.StringSize() / kBytesPerInstruction);
    m_Stack.push_back(std::move(v));
    return true;
}

Value Interpreter::Pop(Frame& f)
{
    if (m_Stack.size() <= f.stackBase)
        return Value();
    Value v = std::move(m_Stack.back());
    m_Stack.pop_back();
    return v;
}

std::vector<Value> Interpreter::PopArgs(Frame& f)
{
    double n = Pop(f).ToNumber();
    std::size_t available = m_Stack.size() - f.stackBase;
    std::size_t count = n > 0 && std::isfinite(n) ? std::size_t(std::min(n, double(available))) : 0;
    std::vector<Value> args;
    args.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        args.push_back(Pop(f));
    return args;
}

Value Interpreter::DefineFunction(Frame& f, int code, const u8* payload, std::size_t length, std::size_t next,
                                  std::size_t* resume)
{
    Payload p(payload, length);
    Ref<ScriptFunction> fn(new ScriptFunction());
    fn->SetOwner(f.target ? f.target->GetRoot() : nullptr);
    fn->SetPrototype(m_FunctionProto.Get());
    fn->name = p.String();
    unsigned params = p.U16();
    fn->version2 = code == 0x8E;
    if (fn->version2)
    {
        fn->registers = int(p.U8());
        fn->flags = int(p.U16());
    }
    for (unsigned i = 0; i < params && !p.Failed(); ++i)
    {
        ScriptFunction::Param param;
        if (fn->version2)
            param.reg = int(p.U8());
        param.name = p.String();
        fn->params.push_back(std::move(param));
    }
    std::size_t size = p.U16();
    if (p.Failed() || next + size > f.end)
    {
        Abandon("function body past the end of its block");
        return Value();
    }
    fn->code = f.code;
    fn->begin = next;
    fn->end = next + size;
    fn->pool = f.pool;
    fn->target = f.target.Get();
    if (f.locals)
        fn->scope = std::make_shared<const Scope>(Scope{f.locals, f.scope});
    else
        fn->scope = f.scope;
    Ref<Object> proto = NewObject(f.target.Get());
    fn->SetMember("prototype", Value(proto));
    *resume = next + size;
    return Value(static_cast<Object*>(fn.Get()));
}

void Interpreter::Enumerate(const Value& object)
{
    Push(Value::Null());
    Object* o = object.ToObject();
    if (!o)
        return;
    std::vector<std::string> names;
    if (auto* a = dynamic_cast<ArrayObject*>(o))
        for (std::size_t i = 0; i < a->Elements().size(); ++i)
            names.push_back(std::to_string(i));
    for (const auto& m : o->Members())
        names.push_back(m.first);
    for (auto it = names.rbegin(); it != names.rend() && !m_Abort; ++it)
        Push(Value(*it));
}

Value Interpreter::Execute(Frame& f)
{
    const std::vector<u8>& bytes = f.code->block->bytes;
    const u8* data = bytes.data();
    if (f.end > bytes.size())
        return Value();
    std::size_t pc = f.begin;
    Clip* clip = f.target ? f.target->AsClip() : nullptr;
    while (pc < f.end && !m_Abort)
    {
        if (--m_Budget < 0)
        {
            Abandon("instruction budget spent (an endless loop?)");
            break;
        }
        ++m_Executed;
        unsigned code = data[pc];
        if (code == 0)
            break;
        std::size_t body = pc + 1, length = 0;
        if (code >= 0x80)
        {
            if (pc + 3 > f.end)
            {
                Abandon("truncated action");
                break;
            }
            length = data[pc + 1] | (std::size_t(data[pc + 2]) << 8);
            body = pc + 3;
        }
        if (body + length > f.end)
        {
            Abandon("truncated action");
            break;
        }
        std::size_t next = body + length;
        Payload p(data + body, length);
        switch (code)
        {
        case 0x04: // NextFrame
        case 0x05: // PrevFrame
            if (clip)
            {
                clip->GotoFrame(clip->CurrentFrame() + (code == 0x04 ? 1 : -1));
                clip->Stop();
            }
            break;
        case 0x06:
            if (clip)
                clip->Play();
            break;
        case 0x07:
            if (clip)
                clip->Stop();
            break;
        case 0x0A: // Add (numbers only)
        case 0x0B:
        case 0x0C:
        case 0x0D:
        {
            double b = Pop(f).ToNumber(), a = Pop(f).ToNumber();
            double r = code == 0x0A ? a + b : code == 0x0B ? a - b : code == 0x0C ? a * b : a / b;
            Push(r);
            break;
        }
        case 0x0E: // Equals (numbers)
        {
            double b = Pop(f).ToNumber(), a = Pop(f).ToNumber();
            Push(a == b);
            break;
        }
        case 0x0F: // Less (numbers)
        {
            double b = Pop(f).ToNumber(), a = Pop(f).ToNumber();
            Push(a < b);
            break;
        }
        case 0x10: // And
        case 0x11: // Or
        {
            bool b = Pop(f).ToBoolean(), a = Pop(f).ToBoolean();
            Push(code == 0x10 ? (a && b) : (a || b));
            break;
        }
        case 0x12:
            Push(!Pop(f).ToBoolean());
            break;
        case 0x13: // StringEquals
        {
            std::string b = Pop(f).ToString(), a = Pop(f).ToString();
            Push(a == b);
            break;
        }
        case 0x14: // StringLength
            Push(GetMember(Value(Pop(f).ToString()), "length"));
            break;
        case 0x17:
            Pop(f);
            break;
        case 0x18: // ToInteger
        {
            double d = Pop(f).ToNumber();
            Push(std::isfinite(d) ? std::trunc(d) : (std::isnan(d) ? 0.0 : d));
            break;
        }
        case 0x1C: // GetVariable
        {
            Value v;
            Lookup(f, Pop(f).ToString(), v);
            Push(std::move(v));
            break;
        }
        case 0x1D: // SetVariable
        {
            Value v = Pop(f);
            Assign(f, Pop(f).ToString(), v);
            break;
        }
        case 0x21: // StringAdd
        case 0x47: // Add2
        {
            Value b = Pop(f), a = Pop(f);
            Value pa = Primitive(a), pb = Primitive(b);
            if (code == 0x47 && !pa.IsString() && !pb.IsString())
            {
                Push(pa.ToNumber() + pb.ToNumber());
                break;
            }
            std::string s = pa.ToString();
            std::string t = pb.ToString();
            if (!CheckString(s.size() + t.size()))
                break;
            Push(Value(s + t));
            break;
        }
        case 0x26: // Trace
            Log("%s", Pop(f).ToString().c_str());
            break;
        case 0x29: // StringLess
        case 0x68: // StringGreater
        {
            std::string b = Pop(f).ToString(), a = Pop(f).ToString();
            Push(code == 0x29 ? a < b : a > b);
            break;
        }
        case 0x34: // GetTime
            Push(ScriptTimeMillis());
            break;
        case 0x3A: // Delete
        {
            std::string name = Pop(f).ToString();
            Object* o = Pop(f).ToObject();
            Push(o ? o->DeleteMember(name) : false);
            break;
        }
        case 0x3B: // Delete2
        {
            std::string name = Pop(f).ToString();
            bool done = f.locals && f.locals->DeleteMember(name);
            if (!done && f.target)
                done = f.target->DeleteMember(name);
            Push(done);
            break;
        }
        case 0x3C: // DefineLocal
        {
            Value v = Pop(f);
            std::string name = Pop(f).ToString();
            if (f.locals)
                f.locals->SetMember(name, v);
            else if (f.target)
                f.target->SetMember(name, v);
            break;
        }
        case 0x41: // DefineLocal2
        {
            std::string name = Pop(f).ToString();
            Object* scope = f.locals ? f.locals.Get() : static_cast<Object*>(f.target.Get());
            Value old;
            if (scope && !FindOwn(scope, name, old))
                scope->SetMember(name, Value());
            break;
        }
        case 0x3D: // CallFunction
        {
            std::string name = Pop(f).ToString();
            std::vector<Value> args = PopArgs(f);
            Value fn;
            Lookup(f, name, fn);
            Push(Call(fn, Value(), args, f.target.Get(), false));
            break;
        }
        case 0x52: // CallMethod
        {
            Value name = Pop(f);
            Value object = Pop(f);
            std::vector<Value> args = PopArgs(f);
            std::string n = name.ToString();
            if (name.IsUndefined() || n.empty())
                Push(Call(object, Value(), args, f.target.Get(), false));
            else
                Push(Call(GetMember(object, n), object, args, f.target.Get(), false));
            break;
        }
        case 0x3E: // Return
            return Pop(f);
        case 0x3F: // Modulo
        {
            double b = Pop(f).ToNumber(), a = Pop(f).ToNumber();
            Push(std::fmod(a, b));
            break;
        }
        case 0x40: // NewObject
        {
            std::string name = Pop(f).ToString();
            std::vector<Value> args = PopArgs(f);
            Value ctor;
            Lookup(f, name, ctor);
            Push(Construct(ctor, args, f.target.Get()));
            break;
        }
        case 0x53: // NewMethod
        {
            Value name = Pop(f);
            Value object = Pop(f);
            std::vector<Value> args = PopArgs(f);
            std::string n = name.ToString();
            Value ctor = name.IsUndefined() || n.empty() ? object : GetMember(object, n);
            Push(Construct(ctor, args, f.target.Get()));
            break;
        }
        case 0x42: // InitArray
        {
            std::vector<Value> elements = PopArgs(f);
            Ref<ArrayObject> a = NewArray(f.target.Get());
            if (elements.size() > ArrayObject::kMaxLength)
                elements.resize(ArrayObject::kMaxLength);
            a->Elements() = std::move(elements);
            Push(Value(a));
            break;
        }
        case 0x43: // InitObject
        {
            double n = Pop(f).ToNumber();
            Ref<Object> o = NewObject(f.target.Get());
            std::size_t available = (m_Stack.size() - f.stackBase) / 2;
            std::size_t count = n > 0 && std::isfinite(n) ? std::size_t(std::min(n, double(available))) : 0;
            for (std::size_t i = 0; i < count; ++i)
            {
                Value v = Pop(f);
                o->SetMember(Pop(f).ToString(), v);
            }
            Push(Value(o));
            break;
        }
        case 0x44:
            Push(Value(TypeName(Pop(f))));
            break;
        case 0x45: // TargetPath
        {
            Value v = Pop(f);
            Push(AsCharacter(v.ToObject()) ? Value(v.ToString()) : Value());
            break;
        }
        case 0x46: // Enumerate
        {
            Value v;
            Lookup(f, Pop(f).ToString(), v);
            Enumerate(v);
            break;
        }
        case 0x55: // Enumerate2
            Enumerate(Pop(f));
            break;
        case 0x48: // Less2
        {
            Value b = Pop(f), a = Pop(f);
            Push(LessThan(a, b));
            break;
        }
        case 0x67: // Greater
        {
            Value b = Pop(f), a = Pop(f);
            Push(LessThan(b, a));
            break;
        }
        case 0x49: // Equals2
        {
            Value b = Pop(f), a = Pop(f);
            Push(LooseEquals(a, b));
            break;
        }
        case 0x66: // StrictEquals
        {
            Value b = Pop(f), a = Pop(f);
            Push(a == b);
            break;
        }
        case 0x4A:
            Push(Primitive(Pop(f)).ToNumber());
            break;
        case 0x4B:
        {
            Value v = Pop(f);
            Push(Value(v.ToString()));
            break;
        }
        case 0x4C: // PushDuplicate
        {
            Value v = m_Stack.size() > f.stackBase ? m_Stack.back() : Value();
            Push(std::move(v));
            break;
        }
        case 0x4D: // StackSwap
        {
            Value b = Pop(f), a = Pop(f);
            Push(std::move(b));
            Push(std::move(a));
            break;
        }
        case 0x4E: // GetMember
        {
            std::string name = Pop(f).ToString();
            Value object = Pop(f);
            Push(GetMember(object, name));
            break;
        }
        case 0x4F: // SetMember
        {
            Value v = Pop(f);
            std::string name = Pop(f).ToString();
            SetMember(Pop(f), name, v);
            break;
        }
        case 0x50:
        case 0x51:
            Push(Pop(f).ToNumber() + (code == 0x50 ? 1 : -1));
            break;
        case 0x54: // InstanceOf
        {
            Value ctor = Pop(f), v = Pop(f);
            Value proto = GetMember(ctor, "prototype");
            bool found = false;
            Object* o = v.ToObject() ? v.ToObject()->Prototype() : nullptr;
            for (int hops = 0; o && proto.IsObject() && hops < 256 && !found; ++hops, o = o->Prototype())
                found = o == proto.ToObject();
            Push(found);
            break;
        }
        case 0x60: // BitAnd
        case 0x61:
        case 0x62:
        case 0x63:
        case 0x64:
        case 0x65:
        {
            s32 b = ToInt32(Pop(f).ToNumber()), a = ToInt32(Pop(f).ToNumber());
            double r = 0;
            switch (code)
            {
            case 0x60:
                r = a & b;
                break;
            case 0x61:
                r = a | b;
                break;
            case 0x62:
                r = a ^ b;
                break;
            case 0x63:
                r = s32(u32(a) << (b & 31));
                break;
            case 0x64:
                r = a >> (b & 31);
                break;
            default:
                r = u32(a) >> (b & 31);
                break;
            }
            Push(r);
            break;
        }
        case 0x69: // Extends
        {
            Value base = Pop(f), derived = Pop(f);
            Object* d = derived.ToObject();
            if (!d)
                break;
            Ref<Object> proto = NewObject(f.target.Get());
            proto->SetPrototype(GetMember(base, "prototype").ToObject());
            proto->SetMember("constructor", derived);
            d->SetMember("prototype", Value(proto));
            break;
        }
        case 0x81: // GotoFrame
        {
            unsigned frame = p.U16();
            if (clip && !p.Failed())
            {
                clip->GotoFrame(int(frame));
                clip->Stop();
            }
            break;
        }
        case 0x8C: // GotoLabel
        {
            std::string label = p.String();
            if (clip && !p.Failed() && clip->GotoLabel(label))
                clip->Stop();
            break;
        }
        case 0x9F: // GotoFrame2
        {
            unsigned flags = p.U8();
            int bias = (flags & 2) ? int(p.U16()) : 0;
            GotoFrameOrLabel(clip, Pop(f), (flags & 1) != 0, bias);
            break;
        }
        case 0x83: // GetURL
        case 0x9A: // GetURL2
        {
            std::string url, window;
            if (code == 0x83)
            {
                url = p.String();
                window = p.String();
            }
            else
            {
                window = Pop(f).ToString();
                url = Pop(f).ToString();
            }
            FsCommandFunction fs = Host::GetFsCommand();
            if (fs && url.compare(0, 10, "FSCommand:") == 0)
                fs(url.c_str() + 10, window.c_str());
            break;
        }
        case 0x87: // StoreRegister
        {
            unsigned r = p.U8();
            if (p.Failed() || r >= f.regs.size())
            {
                Abandon("bad register number");
                break;
            }
            f.regs[r] = m_Stack.size() > f.stackBase ? m_Stack.back() : Value();
            break;
        }
        case 0x88: // ConstantPool
        {
            auto pool = std::make_shared<std::vector<std::string>>();
            unsigned count = p.U16();
            for (unsigned i = 0; i < count && !p.Failed(); ++i)
                pool->push_back(p.String());
            f.pool = std::move(pool);
            break;
        }
        case 0x96: // Push
            while (!p.AtEnd() && !p.Failed() && !m_Abort)
            {
                unsigned type = p.U8();
                switch (type)
                {
                case 0:
                    Push(Value(p.String()));
                    break;
                case 1:
                {
                    u32 bits = p.U32();
                    float fl;
                    std::memcpy(&fl, &bits, 4);
                    Push(double(fl));
                    break;
                }
                case 2:
                    Push(Value::Null());
                    break;
                case 3:
                    Push(Value());
                    break;
                case 4:
                {
                    unsigned r = p.U8();
                    if (p.Failed() || r >= f.regs.size())
                        Abandon("bad register number");
                    else
                        Push(f.regs[r]);
                    break;
                }
                case 5:
                    Push(p.U8() != 0);
                    break;
                case 6:
                {
                    u64 hi = p.U32();
                    u64 bits = (hi << 32) | p.U32();
                    double d;
                    std::memcpy(&d, &bits, 8);
                    Push(d);
                    break;
                }
                case 7:
                    Push(double(s32(p.U32())));
                    break;
                case 8:
                case 9:
                {
                    unsigned i = type == 8 ? p.U8() : p.U16();
                    if (p.Failed() || !f.pool || i >= f.pool->size())
                        Abandon("constant out of the pool");
                    else
                        Push(Value((*f.pool)[i]));
                    break;
                }
                default:
                    Abandon("unknown push type");
                    break;
                }
            }
            if (p.Failed())
                Abandon("truncated action");
            break;
        case 0x99: // Jump
        case 0x9D: // If
        {
            s16 offset = s16(p.U16());
            if (p.Failed())
            {
                Abandon("truncated action");
                break;
            }
            if (code == 0x9D && !Pop(f).ToBoolean())
                break;
            long target = long(next) + offset;
            if (target < long(f.begin) || target > long(f.end) ||
                (std::size_t(target) != f.end && !f.code->IsStart(std::size_t(target))))
            {
                Abandon("branch to no action");
                break;
            }
            next = std::size_t(target);
            break;
        }
        case 0x8E: // DefineFunction2
        case 0x9B: // DefineFunction
        {
            Value fn = DefineFunction(f, int(code), data + body, length, next, &next);
            if (m_Abort)
                break;
            const std::string& name = static_cast<ScriptFunction*>(fn.ToObject())->name;
            if (name.empty())
                Push(fn);
            else if (f.locals)
                f.locals->SetMember(name, fn);
            else if (f.target)
                f.target->SetMember(name, fn);
            break;
        }
        default:
            break; // actions this player does not know are skipped
        }
        pc = next;
    }
    return Value();
}

} // namespace Swf
} // namespace JxHost
