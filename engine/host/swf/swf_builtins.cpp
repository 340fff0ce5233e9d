// The built-in objects and functions on a player's _global.
#include "host/swf/swf_action.h"

#include "host/swf/swf_host.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace JxHost
{
namespace Swf
{

namespace
{

// A missing argument reads as a default Value, so callers may ask for any index without checking
// the count.
Value Arg(const NativeCall& call, std::size_t i)
{
    return i < call.m_Args.size() ? call.m_Args[i] : Value();
}

double NumArg(const NativeCall& call, std::size_t i)
{
    return Arg(call, i).ToNumber();
}

// Can be null; callers test it and then leave the result unset.
Interpreter* In(const NativeCall& call)
{
    return Interpreter::Of(call.m_Player);
}

// Null when the method was called on something that is not a clip, which turns the clip methods
// into no-ops.
Clip* SelfClip(const NativeCall& call)
{
    auto* c = dynamic_cast<Character*>(call.m_Self.ToObject());
    return c ? c->AsClip() : nullptr;
}

// UTF-8 to code points and back: string indices count characters.
std::u32string Decode(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();)
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many continuation bytes follow. E2 82 AC has two and gives
        // 0x20AC.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        std::size_t j = i + 1;
        // Stops at the first byte that is not a continuation, so a cut-off sequence does not
        // swallow the character after it.
        for (int k = 0; k < extra && j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80; ++k, ++j)
            cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
        out.push_back(cp);
        i = j;
    }
    return out;
}

void Encode(char32_t cp, std::string& out)
{
    // Decode can produce values above the Unicode range from malformed input; they become the
    // replacement character.
    if (cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
    {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else
    {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string Encode(const std::u32string& s, std::size_t from = 0, std::size_t count = std::u32string::npos)
{
    std::string out;
    // npos is tested apart because adding it to from would wrap around. A from beyond the end
    // gives an empty string.
    std::size_t end = count == std::u32string::npos ? s.size() : std::min(s.size(), from + count);
    for (std::size_t i = from; i < end; ++i)
        Encode(s[i], out);
    return out;
}

// Clamps a script index into [0, size].
std::size_t Clamp(double d, std::size_t size)
{
    // NaN is caught before the cast, which has no defined result for it. Fractions are cut, so 2.9
    // becomes 2, and infinity becomes size.
    if (std::isnan(d) || d < 0)
        return 0;
    return d > double(size) ? size : std::size_t(d);
}

// Reads leading whitespace, one sign, an optional 0x prefix, then digits up to the first one
// invalid in the radix. "12px" gives 12, "-0x1F" gives -31 and "08" gives 8, as a leading zero
// does not mean octal. No digits at all gives NaN.
double ParseInt(const std::string& text, double radixArg)
{
    const char* s = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    // A missing or NaN radix becomes 0, meaning it is chosen from the text: 16 after 0x, otherwise
    // 10.
    int radix = std::isfinite(radixArg) ? int(radixArg) : 0;
    if ((radix == 0 || radix == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        s += 2;
        radix = 16;
    }
    if (radix == 0)
        radix = 10;
    if (radix < 2 || radix > 36)
        return std::nan("");
    double n = 0;
    bool any = false;
    for (; *s; ++s)
    {
        int c = std::tolower(static_cast<unsigned char>(*s));
        // 99 is above any permitted radix, so other characters end the number.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
        if (d >= radix)
            break;
        n = n * radix + d;
        any = true;
    }
    if (!any)
        return std::nan("");
    return negative ? -n : n;
}

// Copies the longest decimal prefix into num and lets strtod convert only that. "1.5e3x" gives
// 1500, "5." gives 5 and "." gives NaN.
double ParseFloat(const std::string& text)
{
    const char* s = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    // Decimal only: no hex, "inf" or "nan" as strtod would take.
    std::string num;
    const char* p = s;
    if (*p == '+' || *p == '-')
        num += *p++;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        num += *p++, digits = true;
    if (*p == '.')
    {
        num += *p++;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            num += *p++, digits = true;
    }
    if (!digits)
        return std::nan("");
    // The exponent is taken only when a digit follows it, so "2em" reads as 2.
    if ((*p == 'e' || *p == 'E') && (std::isdigit(static_cast<unsigned char>(p[1])) ||
                                     ((p[1] == '+' || p[1] == '-') && std::isdigit(static_cast<unsigned char>(p[2])))))
    {
        num += *p++;
        if (*p == '+' || *p == '-')
            num += *p++;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            num += *p++;
    }
    return std::strtod(num.c_str(), nullptr);
}

// Makes a new function object on each call, so one native installed under two names, as ArrayJoin
// is, yields two separate objects.
void Set(Object* o, const char* name, NativeFunctionPtr fn)
{
    o->SetMember(name, Value(static_cast<Object*>(new NativeFunction(fn))));
}

// --- global functions

void Trace(NativeCall& call)
{
    // The text goes through "%s" so that percent signs in it are not taken as format directives.
    Log("%s", Arg(call, 0).ToString().c_str());
}

void GetTimer(NativeCall& call)
{
    call.m_Result = ScriptTimeMillis();
}

void ParseIntFn(NativeCall& call)
{
    call.m_Result = ParseInt(Arg(call, 0).ToString(), NumArg(call, 1));
}

void ParseFloatFn(NativeCall& call)
{
    call.m_Result = ParseFloat(Arg(call, 0).ToString());
}

void IsNaN(NativeCall& call)
{
    call.m_Result = std::isnan(NumArg(call, 0));
}

void NumberFn(NativeCall& call)
{
    // Number() without arguments is 0, which is kept apart from converting an undefined argument.
    // StringFn does the same with the empty string.
    call.m_Result = call.m_Args.empty() ? 0.0 : NumArg(call, 0);
}

void StringFn(NativeCall& call)
{
    call.m_Result = Value(call.m_Args.empty() ? std::string() : Arg(call, 0).ToString());
}

void BooleanFn(NativeCall& call)
{
    call.m_Result = Arg(call, 0).ToBoolean();
}

// Called as a plain function, it returns an object argument unchanged and otherwise makes a new
// object, without storing the argument in it.
void ObjectFn(NativeCall& call)
{
    if (call.m_IsConstruct)
        return; // the new object is already made
    Value a = Arg(call, 0);
    if (a.IsObject())
        call.m_Result = a;
    else if (Interpreter* in = In(call))
        call.m_Result = Value(in->NewObject(call.m_Target));
}

// --- Array

void ArrayFn(NativeCall& call)
{
    Interpreter* in = In(call);
    if (!in)
        return;
    Ref<ArrayObject> a = in->NewArray(call.m_Target);
    // A single number is a length, not an element: Array(3) has length 3, while Array(3, 4) holds
    // two elements. A negative or fractional number leaves the array empty.
    if (call.m_Args.size() == 1 && call.m_Args[0].IsNumber())
    {
        double n = call.m_Args[0].ToNumber();
        // The cap is applied before the cast, so infinity, which also equals its own floor,
        // becomes kMaxLength.
        if (n >= 0 && n == std::floor(n))
            a->SetLength(std::size_t(std::min(n, double(ArrayObject::kMaxLength))));
    }
    else
        a->Elements() = call.m_Args;
    call.m_Result = Value(a);
}

ArrayObject* SelfArray(NativeCall& call)
{
    return dynamic_cast<ArrayObject*>(call.m_Self.ToObject());
}

void ArrayPush(NativeCall& call)
{
    ArrayObject* a = SelfArray(call);
    if (!a)
        return;
    // Values beyond kMaxLength are dropped without an error; the result is the length actually
    // reached.
    for (const Value& v : call.m_Args)
        if (a->Elements().size() < ArrayObject::kMaxLength)
            a->Elements().push_back(v);
    call.m_Result = double(a->Elements().size());
}

void ArrayPop(NativeCall& call)
{
    ArrayObject* a = SelfArray(call);
    // Popping an empty array leaves the result unset.
    if (!a || a->Elements().empty())
        return;
    call.m_Result = a->Elements().back();
    a->Elements().pop_back();
}

// Also installed as the array's toString, where the lack of an argument gives the comma.
void ArrayJoin(NativeCall& call)
{
    ArrayObject* a = SelfArray(call);
    if (!a)
        return;
    std::string sep = call.m_Args.empty() || call.m_Args[0].IsUndefined() ? "," : call.m_Args[0].ToString();
    std::string s = a->Join(sep);
    if (Interpreter* in = In(call))
        if (!in->CheckString(s.size()))
            return;
    call.m_Result = Value(std::move(s));
}

// --- String

void StringCharAt(NativeCall& call)
{
    std::u32string s = Decode(call.m_Self.ToString());
    double i = NumArg(call, 0);
    // NaN and negative positions fail the first comparison and give an empty string; 1.7 is cut to
    // 1.
    call.m_Result = Value(i >= 0 && i < double(s.size()) ? Encode(s, std::size_t(i), 1) : std::string());
}

void StringCharCodeAt(NativeCall& call)
{
    std::u32string s = Decode(call.m_Self.ToString());
    double i = NumArg(call, 0);
    // Outside the string this gives NaN, where charAt gives an empty string.
    call.m_Result = i >= 0 && i < double(s.size()) ? double(s[std::size_t(i)]) : std::nan("");
}

void StringIndexOf(NativeCall& call)
{
    std::u32string s = Decode(call.m_Self.ToString()), sub = Decode(Arg(call, 0).ToString());
    // Clamping keeps the start within the string, so searching "abc" for an empty string from 9
    // finds it at 3.
    std::size_t from = Clamp(NumArg(call, 1), s.size());
    std::size_t at = s.find(sub, from);
    call.m_Result = at == std::u32string::npos ? -1.0 : double(at);
}

// The second argument is a count, and a negative start counts from the end: "hello".substr(-3, 2)
// starts at 2 and gives "ll". A start before the beginning becomes 0, and a negative count gives
// an empty string.
void StringSubstr(NativeCall& call)
{
    std::u32string s = Decode(call.m_Self.ToString());
    double start = NumArg(call, 0);
    if (std::isnan(start))
        start = 0;
    if (start < 0)
        start = std::max(0.0, double(s.size()) + start);
    std::size_t from = Clamp(start, s.size());
    std::size_t count = Arg(call, 1).IsUndefined() ? s.size() : Clamp(NumArg(call, 1), s.size());
    call.m_Result = Value(Encode(s, from, count));
}

// The second argument is an end position, not a count. Reversed ends are swapped, so
// "hello".substring(4, 1) gives "ell".
void StringSubstring(NativeCall& call)
{
    std::u32string s = Decode(call.m_Self.ToString());
    std::size_t a = Clamp(NumArg(call, 0), s.size());
    std::size_t b = Arg(call, 1).IsUndefined() ? s.size() : Clamp(NumArg(call, 1), s.size());
    if (a > b)
        std::swap(a, b);
    call.m_Result = Value(Encode(s, a, b - a));
}

// Without a separator the whole string is the only element, and an empty separator gives one
// element per character. Otherwise "a,,b" split at "," gives "a", "" and "b".
void StringSplit(NativeCall& call)
{
    Interpreter* in = In(call);
    if (!in)
        return;
    Ref<ArrayObject> a = in->NewArray(call.m_Target);
    std::string s = call.m_Self.ToString();
    Value sepArg = Arg(call, 0);
    auto add = [&](std::string part)
    {
        // Parts beyond the array limit are dropped.
        if (a->Elements().size() < ArrayObject::kMaxLength)
            a->Elements().push_back(Value(std::move(part)));
    };
    if (sepArg.IsUndefined())
        add(s);
    else if (sepArg.ToString().empty())
    {
        std::u32string d = Decode(s);
        for (std::size_t i = 0; i < d.size(); ++i)
            add(Encode(d, i, 1));
    }
    else
    {
        std::string sep = sepArg.ToString();
        std::size_t from = 0, at;
        // Searching bytes is enough here, since in valid UTF-8 one character never matches inside
        // another. The separator is not empty in this branch, so from moves forward on each pass.
        while ((at = s.find(sep, from)) != std::string::npos)
        {
            add(s.substr(from, at - from));
            from = at + sep.size();
        }
        // Runs even when nothing is left, so a trailing separator adds an empty last element.
        add(s.substr(from));
    }
    call.m_Result = Value(a);
}

void StringCase(NativeCall& call, bool upper)
{
    std::string s = call.m_Self.ToString();
    // Changes ASCII letters only. Bytes from 0x80 up belong to multi-byte characters and must stay
    // as they are.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x80)
            c = char(upper ? std::toupper(c) : std::tolower(c));
    call.m_Result = Value(std::move(s));
}

void StringFromCharCode(NativeCall& call)
{
    std::string out;
    for (const Value& v : call.m_Args)
    {
        double d = v.ToNumber();
        // Keeps the low 16 bits, so 65601 (0x10041) gives "A". Negative and non-finite values
        // become character 0.
        Encode(std::isfinite(d) && d >= 0 ? char32_t(u32(d) & 0xFFFF) : 0, out);
    }
    call.m_Result = Value(std::move(out));
}

void StringToString(NativeCall& call)
{
    call.m_Result = Value(call.m_Self.ToString());
}

// --- Math

double Math1(NativeCall& call, double (*fn)(double))
{
    return fn(NumArg(call, 0));
}

void MathRandom(NativeCall& call)
{
    if (Interpreter* in = In(call))
        call.m_Result = double(in->NextRandom()) / 4294967296.0;
}

// --- Key

void KeyGetCode(NativeCall& call)
{
    if (call.m_Player)
        call.m_Result = call.m_Player->LastKey();
}

void KeyIsDown(NativeCall& call)
{
    double code = NumArg(call, 0);
    // The range is checked before the cast, which would otherwise turn 256 into key 0. NaN fails
    // the check and reads as not down.
    call.m_Result = call.m_Player && code >= 0 && code < 256 && call.m_Player->IsKeyDown(u8(code));
}

void KeyAddListener(NativeCall& call)
{
    Interpreter* in = In(call);
    Object* o = Arg(call, 0).ToObject();
    if (!in || !o)
        return;
    auto& list = in->KeyListeners();
    // An object is listed at most once, so adding it again changes nothing and one removal is
    // enough.
    for (auto& l : list)
        if (l.Get() == o)
            return;
    // A movie adding listeners without end must not grow the list without end.
    if (list.size() < 4096)
        list.push_back(o);
}

void KeyRemoveListener(NativeCall& call)
{
    Interpreter* in = In(call);
    Object* o = Arg(call, 0).ToObject();
    if (!in || !o)
        return;
    auto& list = in->KeyListeners();
    auto it = std::find_if(list.begin(), list.end(), [o](const Ref<Object>& l) { return l.Get() == o; });
    // Reports whether the object was listed; this must be worked out before erase invalidates the
    // iterator.
    call.m_Result = it != list.end();
    if (it != list.end())
        list.erase(it);
}

// --- MovieClip

void ClipGoto(NativeCall& call, bool play)
{
    Clip* clip = SelfClip(call);
    Value frame = Arg(call, 0);
    if (!clip)
        return;
    double n = frame.ToNumber();
    // Only text that is not numeric is a label: "5" goes to frame 5, "intro" is looked up.
    if (frame.IsString() && std::isnan(n))
    {
        if (!clip->GotoLabel(frame.ToString()))
            return;
    }
    else if (std::isfinite(n))
        clip->GotoFrame(int(std::max(0.0, std::min(n, 1e6))) - 1);
    else
        return;
    if (play)
        clip->Play();
    else
        clip->Stop();
}

void ClipStep(NativeCall& call, int delta)
{
    if (Clip* clip = SelfClip(call))
    {
        // CurrentFrame already counts the way GotoFrame does, so nothing is subtracted. The sum is
        // passed on without a range check.
        clip->GotoFrame(clip->CurrentFrame() + delta);
        clip->Stop();
    }
}

} // namespace

// Fills the player's global object. The prototypes come first, because ctor and the later Set
// calls use them, and m_ObjectProto comes before the others because they inherit from it.
void Interpreter::InstallBuiltins()
{
    Object* global = m_Player.Global();
    auto make = [this](Object* proto)
    {
        Ref<Object> o(new Object());
        o->SetPrototype(proto);
        Builtin(o.Get());
        return o;
    };
    // The root of the prototype chain, hence no parent.
    m_ObjectProto = make(nullptr);
    m_FunctionProto = make(m_ObjectProto.Get());
    m_ArrayProto = make(m_ObjectProto.Get());
    m_StringProto = make(m_ObjectProto.Get());
    m_ClipProto = make(m_ObjectProto.Get());
    // Publishes a constructor under a global name and links its prototype, if it has one. It
    // returns the function so that more members can be added, as is done for String.
    auto ctor = [this, global](const char* name, NativeFunctionPtr fn, Object* proto)
    {
        Ref<Object> f(new NativeFunction(fn));
        Builtin(f.Get());
        f->SetPrototype(m_FunctionProto.Get());
        if (proto)
            f->SetMember("prototype", Value(proto));
        global->SetMember(name, Value(f));
        return f;
    };

    Set(global, "trace", &Trace);
    Set(global, "getTimer", &GetTimer);
    Set(global, "parseInt", &ParseIntFn);
    Set(global, "parseFloat", &ParseFloatFn);
    Set(global, "isNaN", &IsNaN);
    global->SetMember("NaN", std::nan(""));
    global->SetMember("Infinity", HUGE_VAL);
    // Number and Boolean are installed without a prototype object, so they get no "prototype"
    // member here.
    ctor("Number", &NumberFn, nullptr);
    ctor("Boolean", &BooleanFn, nullptr);
    ctor("Object", &ObjectFn, m_ObjectProto.Get());
    ctor("Array", &ArrayFn, m_ArrayProto.Get());
    // The constructor body does nothing; the global name gives scripts a way to reach the clip
    // prototype.
    ctor(
        "MovieClip", [](NativeCall&) {}, m_ClipProto.Get());
    Ref<Object> string = ctor("String", &StringFn, m_StringProto.Get());
    Set(string.Get(), "fromCharCode", &StringFromCharCode);

    Set(m_ArrayProto.Get(), "push", &ArrayPush);
    Set(m_ArrayProto.Get(), "pop", &ArrayPop);
    Set(m_ArrayProto.Get(), "join", &ArrayJoin);
    Set(m_ArrayProto.Get(), "toString", &ArrayJoin);

    Object* sp = m_StringProto.Get();
    Set(sp, "charAt", &StringCharAt);
    Set(sp, "charCodeAt", &StringCharCodeAt);
    Set(sp, "indexOf", &StringIndexOf);
    Set(sp, "substr", &StringSubstr);
    Set(sp, "substring", &StringSubstring);
    Set(sp, "split", &StringSplit);
    Set(sp, "toUpperCase", [](NativeCall& c) { StringCase(c, true); });
    Set(sp, "toLowerCase", [](NativeCall& c) { StringCase(c, false); });
    Set(sp, "toString", &StringToString);

    // Math is a plain object holding functions, not a constructor; Key below is built the same
    // way.
    Ref<Object> math = make(m_ObjectProto.Get());
    global->SetMember("Math", Value(math));
    Object* m = math.Get();
    m->SetMember("PI", 3.14159265358979323846);
    Set(m, "abs", [](NativeCall& c) { c.m_Result = Math1(c, std::fabs); });
    Set(m, "floor", [](NativeCall& c) { c.m_Result = Math1(c, std::floor); });
    Set(m, "ceil", [](NativeCall& c) { c.m_Result = Math1(c, std::ceil); });
    // Halves go up, also below zero: -2.5 gives -2, where std::round would give -3.
    Set(m, "round", [](NativeCall& c) { c.m_Result = std::floor(NumArg(c, 0) + 0.5); });
    Set(m, "sqrt", [](NativeCall& c) { c.m_Result = Math1(c, std::sqrt); });
    Set(m, "sin", [](NativeCall& c) { c.m_Result = Math1(c, std::sin); });
    Set(m, "cos", [](NativeCall& c) { c.m_Result = Math1(c, std::cos); });
    Set(m, "atan2", [](NativeCall& c) { c.m_Result = std::atan2(NumArg(c, 0), NumArg(c, 1)); });
    Set(m, "pow", [](NativeCall& c) { c.m_Result = std::pow(NumArg(c, 0), NumArg(c, 1)); });
    Set(m, "min",
        [](NativeCall& c)
        {
            double a = NumArg(c, 0), b = NumArg(c, 1);
            // std::min compares with less-than and would lose a NaN in the second place, so NaN is
            // tested first. max does likewise.
            c.m_Result = std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b);
        });
    Set(m, "max",
        [](NativeCall& c)
        {
            double a = NumArg(c, 0), b = NumArg(c, 1);
            c.m_Result = std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b);
        });
    Set(m, "random", &MathRandom);

    Ref<Object> key = make(m_ObjectProto.Get());
    global->SetMember("Key", Value(key));
    Set(key.Get(), "getCode", &KeyGetCode);
    Set(key.Get(), "isDown", &KeyIsDown);
    Set(key.Get(), "addListener", &KeyAddListener);
    Set(key.Get(), "removeListener", &KeyRemoveListener);
    // These are the codes scripts pass to Key.isDown, so Key.LEFT asks for key 37. They all lie
    // below the 256 that KeyIsDown accepts.
    static const struct
    {
        const char* name;
        int code;
    } kKeys[] = {{"BACKSPACE", 8}, {"TAB", 9},    {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17}, {"CAPSLOCK", 20},
                 {"ESCAPE", 27},   {"SPACE", 32}, {"PGUP", 33},  {"PGDN", 34},  {"END", 35},     {"HOME", 36},
                 {"LEFT", 37},     {"UP", 38},    {"RIGHT", 39}, {"DOWN", 40},  {"INSERT", 45},  {"DELETEKEY", 46}};
    for (const auto& k : kKeys)
        key->SetMember(k.name, k.code);

    // These methods find their clip through SelfClip, so calling one on another kind of object has
    // no effect.
    Object* cp = m_ClipProto.Get();
    Set(cp, "play",
        [](NativeCall& c)
        {
            if (Clip* clip = SelfClip(c))
                clip->Play();
        });
    Set(cp, "stop",
        [](NativeCall& c)
        {
            if (Clip* clip = SelfClip(c))
                clip->Stop();
        });
    Set(cp, "gotoAndPlay", [](NativeCall& c) { ClipGoto(c, true); });
    Set(cp, "gotoAndStop", [](NativeCall& c) { ClipGoto(c, false); });
    // Stepping in either direction also stops the clip, as ClipStep ends with Stop.
    Set(cp, "nextFrame", [](NativeCall& c) { ClipStep(c, 1); });
    Set(cp, "prevFrame", [](NativeCall& c) { ClipStep(c, -1); });
}

} // namespace Swf
} // namespace JxHost
