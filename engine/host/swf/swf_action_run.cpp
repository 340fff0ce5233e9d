// The action loop: decoding each action and running it through the handler
// of its family, with the stack and variables they share.
#include "host/swf/swf_action.h"
#include "host/swf/swf_action_codes.h"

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

// Bounds-checked reader over one action's payload, with numbers stored low byte first. Failure
// sticks: the position jumps to the end, so later reads also fail and give 0 or an empty string.
// Callers can therefore read several fields in a row and test Failed once before using them.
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
        // The bytes 34 12 read as 0x1234.
        unsigned v = m_P[m_Pos] | (unsigned(m_P[m_Pos + 1]) << 8);
        m_Pos += 2;
        return v;
    }
    u32 U32()
    {
        // The low half is read in a statement of its own because the two reads must happen in this
        // order.
        u32 lo = U16();
        return lo | (u32(U16()) << 16);
    }
    std::string String()
    {
        // The search for the terminating zero stays inside the payload, so a string without one
        // fails instead of running into the next action.
        const void* z = m_Pos < m_N ? std::memchr(m_P + m_Pos, 0, m_N - m_Pos) : nullptr;
        if (!z)
        {
            Fail();
            return std::string();
        }
        std::size_t len = std::size_t(static_cast<const u8*>(z) - (m_P + m_Pos));
        std::string s(reinterpret_cast<const char*>(m_P + m_Pos), len);
        // The extra 1 steps over the terminator: for the bytes 41 42 00 the length is 2 and the
        // position moves by 3.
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

// Wraps a number to a signed 32-bit integer for the bit operations. The fraction is cut off, the
// rest is taken modulo 2^32 and the upper half becomes negative: 4294967295 gives -1, and -1
// passes through 4294967295 back to -1. NaN and the infinities give 0, as converting them directly
// would be undefined.
s32 ToInt32(double d)
{
    if (!std::isfinite(d))
        return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return s32(u32(m));
}

// Turns an object into its display string and passes other values through. The result is not an
// object, which is what ends the recursion in LooseEquals.
Value Primitive(const Value& v)
{
    if (!v.IsObject())
        return v;
    return Value(v.ToObject()->DisplayString());
}

// Equality with conversion. Values of one type compare directly, so two objects do not go through
// their text. Null and undefined equal each other and nothing else, which is settled before the
// numeric comparison so that null does not equal 0. Other mixed pairs compare as numbers, objects
// having first become strings.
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
    // Two strings compare byte by byte, so "10" is less than "9"; if either side is a number, both
    // are compared as numbers and 10 is not less than 9.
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
    // Functions are objects as well, so they are told apart before clips and plain objects.
    Object* o = v.ToObject();
    if (o->IsFunction())
        return "function";
    return AsClip(o) ? "movieclip" : "object";
}

// Zero point for ScriptTimeMillis. The steady clock keeps script time from jumping when the system
// time is changed.
const std::chrono::steady_clock::time_point g_Start = std::chrono::steady_clock::now();

// Goes to a frame given by number or label, then plays or stops. A string that reads as a number
// is used as one; just a string that does not is looked up as a label. An unknown label or a
// non-finite number leaves the clip's play state untouched as well.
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

// How many bytes of a pushed string cost as much as one instruction; Push charges by it.
constexpr std::size_t kBytesPerInstruction = 64;

// Looks at the object's own members without following prototypes, so variable lookup does not
// mistake an inherited member for a local.
bool FindOwn(Object* o, const std::string& name, Value& out)
{
    auto it = o->Members().find(name);
    if (it == o->Members().end())
        return false;
    out = it->second;
    return true;
}

} // namespace

// Resolves a variable name. The reserved names come first and cannot be shadowed by a local. A
// path is followed member by member, and a plain name is sought in the locals, the enclosing
// function scopes from the inside out, the target and then _global. False means that nothing was
// found, or that a path ended in undefined.
bool Interpreter::Lookup(Frame& f, const std::string& name, Value& out)
{
    if (name == "this")
    {
        out = f.m_Self;
        return true;
    }
    Clip* clip = f.m_Target ? f.m_Target->AsClip() : nullptr;
    if (name == "_global")
    {
        out = Value(m_Player.Global());
        return true;
    }
    if (name == "_root" || name == "_level0")
    {
        Root* root = f.m_Target ? f.m_Target->GetRoot() : nullptr;
        out = Value(static_cast<Object*>(root ? root->RootClip() : nullptr));
        return true;
    }
    if (name == "_parent")
    {
        out = Value(static_cast<Object*>(f.m_Target ? f.m_Target->Parent() : nullptr));
        return true;
    }
    std::size_t dot = name.find_first_of(".:");
    // A separator at position 0 does not make a path, so the recursive call gets a non-empty first
    // part. For "a.b.c" that call resolves "a", and the loop then reads "b" and "c" from each
    // result in turn.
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
    if (f.m_Locals && FindOwn(f.m_Locals.Get(), name, out))
        return true;
    for (const Scope* s = f.m_Scope.get(); s; s = s->m_Outer.get())
        if (FindOwn(s->m_Locals.Get(), name, out))
            return true;
    if (f.m_Target && f.m_Target->GetMember(name, out))
        return true;
    (void)clip;
    return m_Player.Global()->GetMember(name, out);
}

// Writes a variable where Lookup would find it among the locals or enclosing scopes, and otherwise
// on the target. A plain name is not written to _global, even when Lookup would read it from
// there.
void Interpreter::Assign(Frame& f, const std::string& name, const Value& value)
{
    // Splitting at the last separator leaves the owner's path in front: "a.b.c" looks up "a.b" and
    // sets "c" on it. If the owner is not an object, SetMember drops the write.
    std::size_t dot = name.find_last_of(".:");
    if (dot != std::string::npos && dot > 0)
    {
        Value owner;
        Lookup(f, name.substr(0, dot), owner);
        SetMember(owner, name.substr(dot + 1), value);
        return;
    }
    Value old;
    if (f.m_Locals && FindOwn(f.m_Locals.Get(), name, old))
    {
        f.m_Locals->SetMember(name, value);
        return;
    }
    for (const Scope* s = f.m_Scope.get(); s; s = s->m_Outer.get())
        if (FindOwn(s->m_Locals.Get(), name, old))
        {
            s->m_Locals->SetMember(name, value);
            return;
        }
    if (f.m_Target)
        f.m_Target->SetMember(name, value);
}

bool Interpreter::Push(Value v)
{
    if (m_Stack.size() >= m_Limits.m_StackValues)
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
    // A frame cannot reach below its base, where the caller's values lie. Popping an empty frame
    // gives undefined instead of an error, so handlers need not check how many operands are there.
    if (m_Stack.size() <= f.m_StackBase)
        return Value();
    Value v = std::move(m_Stack.back());
    m_Stack.pop_back();
    return v;
}

// Pops a count and then that many values, the first argument being the topmost. For a call f(1, 2)
// the stack from the top is 2 (the count), 1, 2.
std::vector<Value> Interpreter::PopArgs(Frame& f)
{
    double n = Pop(f).ToNumber();
    std::size_t available = m_Stack.size() - f.m_StackBase;
    // The count comes from the script, so it is cut to what the frame really has before reserve
    // uses it. Zero, negative, NaN and infinite counts give an empty list.
    std::size_t count = n > 0 && std::isfinite(n) ? std::size_t(std::min(n, double(available))) : 0;
    std::vector<Value> args;
    args.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        args.push_back(Pop(f));
    return args;
}

// Builds a function value from its definition. The payload holds the header alone; the body
// follows the action in the same block, from next on. The function shares the block and remembers
// the body's range, the constant pool, the target and the scope it was defined in.
Value Interpreter::DefineFunction(Frame& f, ActionCode code, const u8* payload, std::size_t length, std::size_t next,
                                  std::size_t* resume)
{
    Payload p(payload, length);
    Ref<ScriptFunction> fn(new ScriptFunction());
    fn->SetOwner(f.m_Target ? f.m_Target->GetRoot() : nullptr);
    fn->SetPrototype(m_FunctionProto.Get());
    fn->m_Name = p.String();
    unsigned params = p.U16();
    fn->m_Version2 = code == ActionCode::DefineFunction2;
    if (fn->m_Version2)
    {
        fn->m_Registers = int(p.U8());
        fn->m_Flags = int(p.U16());
    }
    for (unsigned i = 0; i < params && !p.Failed(); ++i)
    {
        ScriptFunction::Param param;
        if (fn->m_Version2)
            param.m_Reg = int(p.U8());
        param.m_Name = p.String();
        fn->m_Params.push_back(std::move(param));
    }
    std::size_t size = p.U16();
    // The body must lie inside the defining frame's range, so that a nested function cannot reach
    // past the function around it.
    if (p.Failed() || next + size > f.m_End)
    {
        Abandon("function body past the end of its block");
        return Value();
    }
    fn->m_Code = f.m_Code;
    fn->m_Begin = next;
    fn->m_End = next + size;
    fn->m_Pool = f.m_Pool;
    fn->m_Target = f.m_Target.Get();
    // Inside a function the current locals become the innermost scope, which keeps them alive for
    // the closure after the call has returned. A timeline has no locals, so the scope is passed on
    // as it is.
    if (f.m_Locals)
        fn->m_Scope = std::make_shared<const Scope>(Scope{f.m_Locals, f.m_Scope});
    else
        fn->m_Scope = f.m_Scope;
    Ref<Object> proto = NewObject(f.m_Target.Get());
    fn->SetMember("prototype", Value(proto));
    *resume = next + size;
    return Value(static_cast<Object*>(fn.Get()));
}

void Interpreter::Enumerate(const Value& object)
{
    // The null goes in first and so marks the end of the names for the loop that pops them. A
    // value that is not an object leaves the null alone, which ends such a loop at once.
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
    // Pushing backwards puts the first name on top. An array of two elements with a member "x" is
    // popped as "0", "1", "x" and then null.
    for (auto it = names.rbegin(); it != names.rend() && !m_Abort; ++it)
        Push(Value(*it));
}

// One decoded action: its code, its payload, and where the next action
// starts (a branch or a function definition moves that).
struct Interpreter::Step
{
    ActionCode m_Code;
    const u8* m_Payload;
    std::size_t m_Length;
    std::size_t m_Next;
    Clip* m_Clip; // the frame's target when it is a clip
};

// The handlers are called from one place each, the loop below; inlined there
// the loop keeps one jump per action.
#define JX_SWF_HANDLER __attribute__((always_inline)) inline

JX_SWF_HANDLER void Interpreter::RunTimeline(Frame& f, Step& s)
{
    Clip* clip = s.m_Clip;
    Payload p(s.m_Payload, s.m_Length);
    switch (s.m_Code)
    {
    case ActionCode::NextFrame:
    case ActionCode::PrevFrame:
        if (clip)
        {
            // Frames here count from 0 on both sides, so CurrentFrame needs no correction. Going
            // to a frame this way also stops the clip.
            clip->GotoFrame(clip->CurrentFrame() + (s.m_Code == ActionCode::NextFrame ? 1 : -1));
            clip->Stop();
        }
        break;
    case ActionCode::Play:
        if (clip)
            clip->Play();
        break;
    case ActionCode::Stop:
        if (clip)
            clip->Stop();
        break;
    case ActionCode::GotoFrame:
    {
        // The number in this payload already counts from 0, unlike the one GotoFrame2 pops.
        unsigned frame = p.U16();
        if (clip && !p.Failed())
        {
            clip->GotoFrame(int(frame));
            clip->Stop();
        }
        break;
    }
    case ActionCode::GotoLabel:
    {
        std::string label = p.String();
        // An unknown label leaves the clip playing if it was.
        if (clip && !p.Failed() && clip->GotoLabel(label))
            clip->Stop();
        break;
    }
    default: // GotoFrame2
    {
        unsigned flags = p.U8();
        // Bit 1 of the flags says that a 16-bit bias follows and bit 0 asks for play, so flags of
        // 3 mean both.
        int bias = (flags & 2) ? int(p.U16()) : 0;
        GotoFrameOrLabel(clip, Pop(f), (flags & 1) != 0, bias);
        break;
    }
    }
}

JX_SWF_HANDLER void Interpreter::RunStack(Frame& f, Step& s)
{
    switch (s.m_Code)
    {
    case ActionCode::Pop:
        Pop(f);
        break;
    case ActionCode::PushDuplicate:
    {
        // Looks at the top without popping, but just above the frame's base; an empty frame
        // duplicates undefined.
        Value v = m_Stack.size() > f.m_StackBase ? m_Stack.back() : Value();
        Push(std::move(v));
        break;
    }
    case ActionCode::StackSwap:
    {
        // Initialisers in one declaration run from left to right, so b is the top value and a the
        // one below. The binary operations in the other handlers rely on the same order.
        Value b = Pop(f), a = Pop(f);
        Push(std::move(b));
        Push(std::move(a));
        break;
    }
    case ActionCode::StoreRegister:
    {
        Payload p(s.m_Payload, s.m_Length);
        unsigned r = p.U8();
        if (p.Failed() || r >= f.m_Regs.size())
        {
            Abandon("bad register number");
            break;
        }
        // The value stays on the stack as well, so an assignment can be used inside a larger
        // expression.
        f.m_Regs[r] = m_Stack.size() > f.m_StackBase ? m_Stack.back() : Value();
        break;
    }
    case ActionCode::ConstantPool:
    {
        Payload p(s.m_Payload, s.m_Length);
        // A new pool is made instead of refilling the old one, because functions defined earlier
        // still share that one.
        auto pool = std::make_shared<std::vector<std::string>>();
        unsigned count = p.U16();
        for (unsigned i = 0; i < count && !p.Failed(); ++i)
            pool->push_back(p.String());
        f.m_Pool = std::move(pool);
        break;
    }
    default: // Push
        PushValues(f, s);
        break;
    }
}

// One action can carry several values, each a type byte followed by its data, pushed in the order
// they are stored. The abort flag is part of the loop condition so that a bad register, a bad
// constant or a full stack ends it at once.
void Interpreter::PushValues(Frame& f, Step& s)
{
    Payload p(s.m_Payload, s.m_Length);
    while (!p.AtEnd() && !p.Failed() && !m_Abort)
    {
        const PushType type = PushType(p.U8());
        switch (type)
        {
        case PushType::String:
            Push(Value(p.String()));
            break;
        case PushType::Float:
        {
            u32 bits = p.U32();
            float fl;
            // Copying the bits reinterprets them as a float without breaking the aliasing rules.
            std::memcpy(&fl, &bits, 4);
            Push(double(fl));
            break;
        }
        case PushType::Null:
            Push(Value::Null());
            break;
        case PushType::Undefined:
            Push(Value());
            break;
        case PushType::Register:
        {
            unsigned r = p.U8();
            if (p.Failed() || r >= f.m_Regs.size())
                Abandon("bad register number");
            else
                Push(f.m_Regs[r]);
            break;
        }
        case PushType::Boolean:
            Push(p.U8() != 0);
            break;
        case PushType::Double:
        {
            // A double is stored with its high half first, though each half is low byte first: 1.0
            // is 00 00 F0 3F 00 00 00 00.
            u64 hi = p.U32();
            u64 bits = (hi << 32) | p.U32();
            double d;
            std::memcpy(&d, &bits, 8);
            Push(d);
            break;
        }
        case PushType::Integer:
            // The cast to signed comes before the one to double, so FF FF FF FF becomes -1 and not
            // 4294967295.
            Push(double(s32(p.U32())));
            break;
        case PushType::Constant8:
        case PushType::Constant16:
        {
            unsigned i = type == PushType::Constant8 ? p.U8() : p.U16();
            if (p.Failed() || !f.m_Pool || i >= f.m_Pool->size())
                Abandon("constant out of the pool");
            else
                Push(Value((*f.m_Pool)[i]));
            break;
        }
        default:
            Abandon("unknown push type");
            break;
        }
    }
    // A failed read also moves to the end and so leaves the loop; without this test a cut-off
    // payload would pass for a complete one.
    if (p.Failed())
        Abandon("truncated action");
}

JX_SWF_HANDLER void Interpreter::RunArithmetic(Frame& f, Step& s)
{
    switch (s.m_Code)
    {
    case ActionCode::Add:
    case ActionCode::Subtract:
    case ActionCode::Multiply:
    case ActionCode::Divide:
    {
        // The right operand is on top, so it is popped first; the order matters for Subtract and
        // Divide. Dividing by zero follows floating point and gives an infinity or NaN.
        double b = Pop(f).ToNumber(), a = Pop(f).ToNumber();
        double r = s.m_Code == ActionCode::Add        ? a + b
                   : s.m_Code == ActionCode::Subtract ? a - b
                   : s.m_Code == ActionCode::Multiply ? a * b
                                                      : a / b;
        Push(r);
        break;
    }
    case ActionCode::Modulo:
    {
        double b = Pop(f).ToNumber(), a = Pop(f).ToNumber();
        // The result takes the sign of the left operand: -7 modulo 3 is -1.
        Push(std::fmod(a, b));
        break;
    }
    case ActionCode::Add2:
    {
        // Numbers add; a string on either side joins the two as text.
        Value b = Pop(f), a = Pop(f);
        // Objects are turned into text before the test, so adding an object joins strings even
        // when the other side is a number.
        Value pa = Primitive(a), pb = Primitive(b);
        if (!pa.IsString() && !pb.IsString())
        {
            Push(pa.ToNumber() + pb.ToNumber());
            break;
        }
        PushJoined(pa, pb);
        break;
    }
    case ActionCode::ToInteger:
    {
        double d = Pop(f).ToNumber();
        // Cuts towards zero, so -2.7 gives -2. NaN becomes 0, while the infinities pass through.
        Push(std::isfinite(d) ? std::trunc(d) : (std::isnan(d) ? 0.0 : d));
        break;
    }
    case ActionCode::ToNumber:
        Push(Primitive(Pop(f)).ToNumber());
        break;
    case ActionCode::Increment:
    case ActionCode::Decrement:
        Push(Pop(f).ToNumber() + (s.m_Code == ActionCode::Increment ? 1 : -1));
        break;
    default: // the bit operations, on 32-bit integers
    {
        s32 b = ToInt32(Pop(f).ToNumber()), a = ToInt32(Pop(f).ToNumber());
        double r = 0;
        switch (s.m_Code)
        {
        case ActionCode::BitAnd:
            r = a & b;
            break;
        case ActionCode::BitOr:
            r = a | b;
            break;
        case ActionCode::BitXor:
            r = a ^ b;
            break;
        case ActionCode::BitLShift:
            // The shift is done unsigned to avoid signed overflow, then read back as signed: 1
            // shifted by 31 gives -2147483648. Masking with 31 keeps the count in range, so a
            // shift by 33 acts as a shift by 1.
            r = s32(u32(a) << (b & 31));
            break;
        case ActionCode::BitRShift:
            r = a >> (b & 31);
            break;
        default: // BitURShift
            // The unsigned result fits a double exactly, so -1 shifted by 0 gives 4294967295.
            r = u32(a) >> (b & 31);
            break;
        }
        Push(r);
        break;
    }
    }
}

JX_SWF_HANDLER void Interpreter::RunComparison(Frame& f, Step& s)
{
    switch (s.m_Code)
    {
    case ActionCode::Equals:
    {
        // This older form converts both sides to numbers, whatever their types; Equals2 is the one
        // that looks at types.
        double b = Pop(f).ToNumber(), a = Pop(f).ToNumber();
        Push(a == b);
        break;
    }
    case ActionCode::Less:
    {
        double b = Pop(f).ToNumber(), a = Pop(f).ToNumber();
        Push(a < b);
        break;
    }
    case ActionCode::And:
    case ActionCode::Or:
    {
        // Both operands are already on the stack, so nothing is short-circuited here, and the
        // result is a boolean rather than one of the operands.
        bool b = Pop(f).ToBoolean(), a = Pop(f).ToBoolean();
        Push(s.m_Code == ActionCode::And ? (a && b) : (a || b));
        break;
    }
    case ActionCode::Not:
        Push(!Pop(f).ToBoolean());
        break;
    case ActionCode::Less2:
    {
        Value b = Pop(f), a = Pop(f);
        Push(LessThan(a, b));
        break;
    }
    case ActionCode::Greater:
    {
        Value b = Pop(f), a = Pop(f);
        // Greater is less-than with the sides exchanged. It is not the negation of Less2, since
        // equal values give false in both and NaN gives undefined in both.
        Push(LessThan(b, a));
        break;
    }
    case ActionCode::Equals2:
    {
        Value b = Pop(f), a = Pop(f);
        Push(LooseEquals(a, b));
        break;
    }
    default: // StrictEquals
    {
        Value b = Pop(f), a = Pop(f);
        Push(a == b);
        break;
    }
    }
}

JX_SWF_HANDLER void Interpreter::RunStrings(Frame& f, Step& s)
{
    switch (s.m_Code)
    {
    case ActionCode::StringEquals:
    {
        std::string b = Pop(f).ToString(), a = Pop(f).ToString();
        Push(a == b);
        break;
    }
    case ActionCode::StringLength:
        // Going through GetMember makes this agree with the length member, which counts characters
        // and not bytes.
        Push(GetMember(Value(Pop(f).ToString()), "length"));
        break;
    case ActionCode::StringAdd:
    {
        Value b = Pop(f), a = Pop(f);
        // Joins as text even when both sides are numbers: 1 and 2 give "12", where Add2 gives 3.
        PushJoined(Primitive(a), Primitive(b));
        break;
    }
    case ActionCode::StringLess:
    case ActionCode::StringGreater:
    {
        std::string b = Pop(f).ToString(), a = Pop(f).ToString();
        Push(s.m_Code == ActionCode::StringLess ? a < b : a > b);
        break;
    }
    default: // ToString
    {
        Value v = Pop(f);
        Push(Value(v.ToString()));
        break;
    }
    }
}

void Interpreter::PushJoined(const Value& a, const Value& b)
{
    std::string s = a.ToString();
    std::string t = b.ToString();
    // The size is tested before the strings are joined, so an oversized result is not built.
    // Nothing is pushed then, which does no harm because the run is already abandoned.
    if (!CheckString(s.size() + t.size()))
        return;
    Push(Value(s + t));
}

JX_SWF_HANDLER void Interpreter::RunVariables(Frame& f, Step& s)
{
    switch (s.m_Code)
    {
    case ActionCode::GetVariable:
    {
        Value v;
        // The result of Lookup is not needed: a name that is not found leaves v undefined, and
        // that is what gets pushed.
        Lookup(f, Pop(f).ToString(), v);
        Push(std::move(v));
        break;
    }
    case ActionCode::SetVariable:
    {
        Value v = Pop(f);
        Assign(f, Pop(f).ToString(), v);
        break;
    }
    case ActionCode::Delete:
    {
        // From the top the stack holds the name and then the object. Delete2 pops just a name and
        // tries the locals before the target.
        std::string name = Pop(f).ToString();
        Object* o = Pop(f).ToObject();
        Push(o ? o->DeleteMember(name) : false);
        break;
    }
    case ActionCode::Delete2:
    {
        std::string name = Pop(f).ToString();
        bool done = f.m_Locals && f.m_Locals->DeleteMember(name);
        if (!done && f.m_Target)
            done = f.m_Target->DeleteMember(name);
        Push(done);
        break;
    }
    case ActionCode::DefineLocal:
    {
        Value v = Pop(f);
        std::string name = Pop(f).ToString();
        // A definition goes to the innermost place without searching outer scopes, which is how a
        // local can hide a variable of the same name outside.
        if (f.m_Locals)
            f.m_Locals->SetMember(name, v);
        else if (f.m_Target)
            f.m_Target->SetMember(name, v);
        break;
    }
    case ActionCode::DefineLocal2:
    {
        std::string name = Pop(f).ToString();
        Object* scope = f.m_Locals ? f.m_Locals.Get() : static_cast<Object*>(f.m_Target.Get());
        Value old;
        // Declaring a variable without a value must not wipe one it already has, so undefined is
        // stored just for a new name.
        if (scope && !FindOwn(scope, name, old))
            scope->SetMember(name, Value());
        break;
    }
    case ActionCode::GetMember:
    {
        std::string name = Pop(f).ToString();
        Value object = Pop(f);
        Push(GetMember(object, name));
        break;
    }
    default: // SetMember
    {
        Value v = Pop(f);
        std::string name = Pop(f).ToString();
        SetMember(Pop(f), name, v);
        break;
    }
    }
}

JX_SWF_HANDLER void Interpreter::RunObjects(Frame& f, Step& s)
{
    switch (s.m_Code)
    {
    case ActionCode::CallFunction:
    {
        // From the top the stack holds the name, the argument count and the arguments. A result is
        // pushed even if the name is no function, so the calling code finds the stack as it
        // expects.
        std::string name = Pop(f).ToString();
        std::vector<Value> args = PopArgs(f);
        Value fn;
        Lookup(f, name, fn);
        Push(Call(fn, Value(), args, f.m_Target.Get(), false));
        break;
    }
    case ActionCode::CallMethod:
    {
        Value name = Pop(f);
        Value object = Pop(f);
        std::vector<Value> args = PopArgs(f);
        std::string n = name.ToString();
        // Without a method name the object itself is the function, called with an undefined this.
        // Otherwise the method is read from the object, and the object becomes this.
        if (name.IsUndefined() || n.empty())
            Push(Call(object, Value(), args, f.m_Target.Get(), false));
        else
            Push(Call(GetMember(object, n), object, args, f.m_Target.Get(), false));
        break;
    }
    case ActionCode::NewObject:
    {
        std::string name = Pop(f).ToString();
        std::vector<Value> args = PopArgs(f);
        Value ctor;
        Lookup(f, name, ctor);
        Push(Construct(ctor, args, f.m_Target.Get()));
        break;
    }
    case ActionCode::NewMethod:
    {
        Value name = Pop(f);
        Value object = Pop(f);
        std::vector<Value> args = PopArgs(f);
        std::string n = name.ToString();
        Value ctor = name.IsUndefined() || n.empty() ? object : GetMember(object, n);
        Push(Construct(ctor, args, f.m_Target.Get()));
        break;
    }
    case ActionCode::InitArray:
    {
        std::vector<Value> elements = PopArgs(f);
        Ref<ArrayObject> a = NewArray(f.m_Target.Get());
        // Elements past the array limit are dropped from the end, before the list becomes the
        // array's contents.
        if (elements.size() > ArrayObject::kMaxLength)
            elements.resize(ArrayObject::kMaxLength);
        a->Elements() = std::move(elements);
        Push(Value(a));
        break;
    }
    case ActionCode::InitObject:
    {
        double n = Pop(f).ToNumber();
        Ref<Object> o = NewObject(f.m_Target.Get());
        // Each member takes two stack values, so the count is cut to the whole pairs there are: a
        // count of 2 with three values left gives one member. If a name occurs twice, the pair
        // popped later wins.
        std::size_t available = (m_Stack.size() - f.m_StackBase) / 2;
        std::size_t count = n > 0 && std::isfinite(n) ? std::size_t(std::min(n, double(available))) : 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            Value v = Pop(f);
            o->SetMember(Pop(f).ToString(), v);
        }
        Push(Value(o));
        break;
    }
    case ActionCode::TypeOf:
        Push(Value(TypeName(Pop(f))));
        break;
    case ActionCode::TargetPath:
    {
        Value v = Pop(f);
        Push(AsCharacter(v.ToObject()) ? Value(v.ToString()) : Value());
        break;
    }
    case ActionCode::Enumerate:
    {
        Value v;
        Lookup(f, Pop(f).ToString(), v);
        Enumerate(v);
        break;
    }
    case ActionCode::Enumerate2:
        Enumerate(Pop(f));
        break;
    case ActionCode::InstanceOf:
    {
        Value ctor = Pop(f), v = Pop(f);
        Value proto = GetMember(ctor, "prototype");
        bool found = false;
        // The search starts at the value's prototype and not at the value itself. Scripts can link
        // prototypes into a ring, so the walk gives up after 256 hops and answers false.
        Object* o = v.ToObject() ? v.ToObject()->Prototype() : nullptr;
        for (int hops = 0; o && proto.IsObject() && hops < 256 && !found; ++hops, o = o->Prototype())
            found = o == proto.ToObject();
        Push(found);
        break;
    }
    default: // Extends
    {
        Value base = Pop(f), derived = Pop(f);
        Object* d = derived.ToObject();
        if (!d)
            break;
        // The derived function gets a fresh prototype that inherits from the base's. Methods added
        // to it later do not appear on the base, and the base constructor is not run to make it.
        // Nothing is pushed.
        Ref<Object> proto = NewObject(f.m_Target.Get());
        proto->SetPrototype(GetMember(base, "prototype").ToObject());
        proto->SetMember("constructor", derived);
        d->SetMember("prototype", Value(proto));
        break;
    }
    }
}

JX_SWF_HANDLER bool Interpreter::RunControl(Frame& f, Step& s, Value& returned)
{
    switch (s.m_Code)
    {
    case ActionCode::Return:
        returned = Pop(f);
        return true;
    case ActionCode::Jump:
    case ActionCode::If:
    {
        Payload p(s.m_Payload, s.m_Length);
        // The offset is signed and counts from the action after the branch. An If at 100 has 3
        // header and 2 payload bytes, so the next action is at 105 and an offset of -20 leads to
        // 85.
        s16 offset = s16(p.U16());
        if (p.Failed())
        {
            Abandon("truncated action");
            break;
        }
        if (s.m_Code == ActionCode::If && !Pop(f).ToBoolean())
            break;
        long target = long(s.m_Next) + offset;
        // A target must be the start of an action in the frame's own range, or its end, which
        // finishes the frame. Otherwise a branch could land in the middle of a payload and run
        // data as actions, or leave the function's body.
        if (target < long(f.m_Begin) || target > long(f.m_End) ||
            (std::size_t(target) != f.m_End && !f.m_Code->IsStart(std::size_t(target))))
        {
            Abandon("branch to no action");
            break;
        }
        s.m_Next = std::size_t(target);
        break;
    }
    default: // DefineFunction, DefineFunction2
    {
        Value fn = DefineFunction(f, s.m_Code, s.m_Payload, s.m_Length, s.m_Next, &s.m_Next);
        // After a failed definition fn is undefined, so this test has to come before the cast
        // below.
        if (m_Abort)
            break;
        const std::string& name = static_cast<ScriptFunction*>(fn.ToObject())->m_Name;
        // A function without a name is an expression and goes on the stack. A named one is stored
        // as a variable and pushes nothing.
        if (name.empty())
            Push(fn);
        else if (f.m_Locals)
            f.m_Locals->SetMember(name, fn);
        else if (f.m_Target)
            f.m_Target->SetMember(name, fn);
        break;
    }
    }
    return false;
}

JX_SWF_HANDLER void Interpreter::RunPlayer(Frame& f, Step& s)
{
    switch (s.m_Code)
    {
    case ActionCode::Trace:
        // The text is passed as an argument and not as the format, so percent signs in it are
        // printed as they are.
        Log("%s", Pop(f).ToString().c_str());
        break;
    case ActionCode::GetTime:
        Push(ScriptTimeMillis());
        break;
    default: // GetUrl, GetUrl2: only FSCommand calls reach the host
    {
        std::string url, window;
        if (s.m_Code == ActionCode::GetUrl)
        {
            Payload p(s.m_Payload, s.m_Length);
            url = p.String();
            window = p.String();
        }
        else
        {
            // GetUrl2 takes both strings from the stack, the window on top, where GetUrl has them
            // in its payload with the url first.
            window = Pop(f).ToString();
            url = Pop(f).ToString();
        }
        FsCommandFunction fs = Host::GetFsCommand();
        // The prefix is 10 characters long and matched with its case. "FSCommand:quit" calls the
        // host with "quit" and the window text as its argument; other urls do nothing.
        if (fs && url.compare(0, 10, "FSCommand:") == 0)
            fs(url.c_str() + 10, window.c_str());
        break;
    }
    }
}

#undef JX_SWF_HANDLER

// Runs actions from the frame's begin to its end, an End action, a Return or an abort. Just Return
// gives a value; the other ways out give undefined. Calls made by an action come back into this
// function with a new frame, so the budget and the abort flag are shared down the whole chain of
// calls.
Value Interpreter::Execute(Frame& f)
{
    const std::vector<u8>& bytes = f.m_Code->m_Block->m_Bytes;
    const u8* data = bytes.data();
    if (f.m_End > bytes.size())
        return Value();
    std::size_t pc = f.m_Begin;
    Step s;
    s.m_Clip = f.m_Target ? f.m_Target->AsClip() : nullptr;
    while (pc < f.m_End && !m_Abort)
    {
        // The budget may already be below zero here, since Push also charges for long strings; the
        // test catches both.
        if (--m_Budget < 0)
        {
            Abandon("instruction budget spent (an endless loop?)");
            break;
        }
        ++m_Executed;
        s.m_Code = ActionCode(data[pc]);
        if (s.m_Code == ActionCode::End)
            break;
        std::size_t body = pc + 1, length = 0;
        if (unsigned(s.m_Code) >= kFirstActionWithPayload)
        {
            // The code and its two length bytes must fit before the length is read.
            if (pc + 3 > f.m_End)
            {
                Abandon("truncated action");
                break;
            }
            // With a Push at 10 and length bytes 05 00, the length is 5, the payload starts at 13
            // and the next action is at 18.
            length = data[pc + 1] | (std::size_t(data[pc + 2]) << 8);
            body = pc + 3;
        }
        if (body + length > f.m_End)
        {
            Abandon("truncated action");
            break;
        }
        s.m_Payload = data + body;
        s.m_Length = length;
        // Set before the handler runs, as branches are relative to it and function bodies start
        // there; those handlers then move it.
        s.m_Next = body + length;
        // The handlers treat the last code of their family as the default case. A code listed here
        // under a family must therefore have its own case in that handler, or it will run as that
        // last action.
        switch (s.m_Code)
        {
        case ActionCode::NextFrame:
        case ActionCode::PrevFrame:
        case ActionCode::Play:
        case ActionCode::Stop:
        case ActionCode::GotoFrame:
        case ActionCode::GotoLabel:
        case ActionCode::GotoFrame2:
            RunTimeline(f, s);
            break;
        case ActionCode::Pop:
        case ActionCode::PushDuplicate:
        case ActionCode::StackSwap:
        case ActionCode::StoreRegister:
        case ActionCode::ConstantPool:
        case ActionCode::Push:
            RunStack(f, s);
            break;
        case ActionCode::Add:
        case ActionCode::Subtract:
        case ActionCode::Multiply:
        case ActionCode::Divide:
        case ActionCode::ToInteger:
        case ActionCode::Modulo:
        case ActionCode::Add2:
        case ActionCode::ToNumber:
        case ActionCode::Increment:
        case ActionCode::Decrement:
        case ActionCode::BitAnd:
        case ActionCode::BitOr:
        case ActionCode::BitXor:
        case ActionCode::BitLShift:
        case ActionCode::BitRShift:
        case ActionCode::BitURShift:
            RunArithmetic(f, s);
            break;
        case ActionCode::Equals:
        case ActionCode::Less:
        case ActionCode::And:
        case ActionCode::Or:
        case ActionCode::Not:
        case ActionCode::Less2:
        case ActionCode::Equals2:
        case ActionCode::StrictEquals:
        case ActionCode::Greater:
            RunComparison(f, s);
            break;
        case ActionCode::StringEquals:
        case ActionCode::StringLength:
        case ActionCode::StringAdd:
        case ActionCode::StringLess:
        case ActionCode::ToString:
        case ActionCode::StringGreater:
            RunStrings(f, s);
            break;
        case ActionCode::GetVariable:
        case ActionCode::SetVariable:
        case ActionCode::Delete:
        case ActionCode::Delete2:
        case ActionCode::DefineLocal:
        case ActionCode::DefineLocal2:
        case ActionCode::GetMember:
        case ActionCode::SetMember:
            RunVariables(f, s);
            break;
        case ActionCode::CallFunction:
        case ActionCode::NewObject:
        case ActionCode::InitArray:
        case ActionCode::InitObject:
        case ActionCode::TypeOf:
        case ActionCode::TargetPath:
        case ActionCode::Enumerate:
        case ActionCode::CallMethod:
        case ActionCode::NewMethod:
        case ActionCode::InstanceOf:
        case ActionCode::Enumerate2:
        case ActionCode::Extends:
            RunObjects(f, s);
            break;
        case ActionCode::Return:
        case ActionCode::DefineFunction2:
        case ActionCode::Jump:
        case ActionCode::DefineFunction:
        case ActionCode::If:
        {
            Value returned;
            if (RunControl(f, s, returned))
                return returned;
            break;
        }
        case ActionCode::Trace:
        case ActionCode::GetTime:
        case ActionCode::GetUrl:
        case ActionCode::GetUrl2:
            RunPlayer(f, s);
            break;
        default:
            break; // actions this player does not know are skipped
        }
        // An unknown action reaches this line too, with its payload already counted in, so the
        // actions behind it stay aligned.
        pc = s.m_Next;
    }
    return Value();
}

} // namespace Swf
} // namespace JxHost
