/*
 * Brackets entries into the action interpreter and sets up the calls made inside it. A frame's
 * block, a handler, a key listener or a call from native code passes through Begin and End, which
 * count nesting so that just the outermost run resets the budget, abort flag and call depth.
 * Inside a run, Call hands script functions to CallScript and native ones to Invoke. Frames share
 * one value stack, each working above its own base. Once Abandon sets the abort flag, frames
 * unwind and further calls give undefined until the outermost End clears it.
 */
#include "host/swf/swf_action.h"
#include "host/base/host_types.h"

#include "host/swf/swf_cast.h"
#include "host/swf/swf_host.h"

#include <cmath>
#include <cstring>

namespace JxHost
{
namespace Swf
{

std::string ToScriptString(const Value& v)
{
    return v.ToString();
}

Interpreter::Interpreter(Player& player) : m_Player(player)
{
    InstallBuiltins();
}

Interpreter::~Interpreter()
{
    m_KeyListeners.clear();
    m_Stack.clear();
    // Built-ins may have been made to point at each other by scripts.
    for (auto& o : m_Builtins)
        o->ClearMembers();
}

Interpreter* Interpreter::Of(Player* player)
{
    return player ? dynamic_cast<Interpreter*>(player->GetActionRunner()) : nullptr;
}

Object* Interpreter::Builtin(Object* o)
{
    // The list holds a reference, so the returned raw pointer stays usable until the interpreter
    // goes, and the destructor can find the object to clear its members.
    m_Builtins.push_back(o);
    return o;
}

// The state must not be zero, as shifts and xors would keep it there; SetRandomSeed turns 0 into 1
// for this. From seed 1 the steps give 8193, 8193 and then 270369.
u32 Interpreter::NextRandom()
{
    // xorshift32: the same sequence for the same seed on every platform.
    m_Random ^= m_Random << 13;
    m_Random ^= m_Random >> 17;
    m_Random ^= m_Random << 5;
    return m_Random;
}

void Interpreter::Begin()
{
    // A native function may call back into the interpreter. That inner run finds the count above 0
    // and goes on spending the outer run's budget, so re-entering gains no fresh instructions.
    if (m_Nesting++ == 0)
    {
        m_Budget = m_Limits.m_Instructions;
        m_Abort = false;
        m_Depth = 0;
    }
}

void Interpreter::End(Clip* target)
{
    // An inner run leaves the stack and the abort flag alone: outer frames still have values
    // there, and they must stop too after a limit.
    if (--m_Nesting > 0)
        return;
    m_Abort = false;
    m_Stack.clear();
    // Gotos from a handler queue the target frame's actions.
    Root* root = target ? target->GetRoot() : nullptr;
    if (root)
    {
        // The nesting count is back to 0 here, so each queued block that comes through RunActions
        // starts with a budget of its own.
        Ref<Root> hold(root);
        root->RunQueuedActions();
    }
}

void Interpreter::Abandon(const char* why)
{
    // The first reason wins. Limits hit while the frames unwind are neither logged nor counted
    // again.
    if (m_Abort)
        return;
    m_Abort = true;
    ++m_Abandoned;
    Log("swf: actions abandoned: %s", why);
}

bool Interpreter::CheckString(std::size_t bytes)
{
    if (bytes <= m_Limits.m_StringBytes)
        return true;
    Abandon("string over the size limit");
    return false;
}

Ref<Object> Interpreter::NewObject(Character* target)
{
    Ref<Object> o(new Object());
    o->SetPrototype(m_ObjectProto.Get());
    o->SetOwner(target ? target->GetRoot() : nullptr);
    return o;
}

Ref<ArrayObject> Interpreter::NewArray(Character* target)
{
    Ref<ArrayObject> a(new ArrayObject());
    a->SetPrototype(m_ArrayProto.Get());
    a->SetOwner(target ? target->GetRoot() : nullptr);
    return a;
}

Value Interpreter::GetMember(const Value& object, const std::string& name)
{
    Value out;
    switch (object.GetType())
    {
    case Value::eObject:
    {
        Object* o = object.ToObject();
        if (o->GetMember(name, out))
            return out;
        if (AsClip(o) && m_ClipProto)
            m_ClipProto->GetMember(name, out);
        return out;
    }
    case Value::eString:
        if (name == "length")
        {
            std::string s = object.ToString();
            std::size_t n = 0;
            // UTF-8 continuation bytes (10xxxxxx) are skipped, so the length is in code points:
            // the two bytes C3 A9 count as 1.
            for (unsigned char c : s)
                n += (c & 0xC0) != 0x80;
            return double(n);
        }
        if (m_StringProto)
            m_StringProto->GetMember(name, out);
        return out;
    default:
        return out;
    }
}

void Interpreter::SetMember(const Value& object, const std::string& name, const Value& value)
{
    if (Object* o = object.ToObject())
        o->SetMember(name, value);
}

void Interpreter::RunActions(Clip& target, const std::shared_ptr<const ActionBlock>& block)
{
    if (!block || target.IsRemoved())
        return;
    Ref<Clip> hold(&target);
    Begin();
    // A timeline frame covers the whole block and leaves m_Locals null, which makes DefineLocal
    // and named functions write to the clip instead.
    Frame f;
    f.m_Code = Code::Make(block);
    f.m_End = block->m_Bytes.size();
    f.m_Regs.resize(4);
    f.m_Self = Value(static_cast<Object*>(&target));
    f.m_Target = &target;
    f.m_StackBase = m_Stack.size();
    Execute(f);
    End(&target);
}

void Interpreter::InvokeScript(ScriptFunction& fn, NativeCall& call)
{
    Ref<Object> hold(&fn);
    Clip* target = AsClip(fn.m_Target.Get());
    Ref<Object> keep(target);
    Begin();
    call.m_Result = CallScript(fn, call.m_Self, call.m_Args, call.m_IsConstruct);
    End(target);
}

Value Interpreter::CallFunction(const Value& fn, const Value& self, const std::vector<Value>& args, Character* target)
{
    // Call may move the arguments into a NativeCall, so it gets a copy and the caller's list stays
    // intact.
    std::vector<Value> copy = args;
    Ref<Object> keep(target);
    Begin();
    Value result = Call(fn, self, copy, target, false);
    End(target ? target->AsClip() : nullptr);
    return result;
}

void Interpreter::EnterFrame(Clip& root)
{
    // Root first, then each clip followed by its children by depth, as the
    // frames stepped (at most 65536 clips). Walked with a stack of the clips
    // still to take, the next on top, so no clip is moved twice.
    constexpr std::size_t kMaxClips = 1u << 16;
    // With children A and B on the root and A1 inside A, the order is root, A, A1, B. Children are
    // pushed in reverse so that the lowest depth is taken next.
    std::vector<Ref<Clip>> clips;
    std::vector<Ref<Clip>> pending{&root};
    std::vector<Clip*> children;
    while (!pending.empty() && clips.size() < kMaxClips)
    {
        clips.push_back(std::move(pending.back()));
        pending.pop_back();
        children.clear();
        for (const auto& c : clips.back()->DisplayList())
            if (Clip* clip = c.second->AsClip())
                children.push_back(clip);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it);
    }
    // Handlers run after the walk is complete, so they can change display lists freely; a clip
    // removed by an earlier handler is skipped.
    for (auto& clip : clips)
    {
        if (clip->IsRemoved())
            continue;
        Value handler;
        if (!clip->Object::GetMember("onEnterFrame", handler) || !handler.IsObject())
            continue;
        CallFunction(handler, Value(static_cast<Object*>(clip.Get())), {}, clip.Get());
    }
}

void Interpreter::KeyEvent(u8 code, bool down)
{
    (void)code;
    // The handlers are called from this separate list, since they may add or remove listeners
    // while it is walked.
    std::vector<Ref<Object>> listeners;
    std::vector<Ref<Object>> kept;
    // Listeners whose movie went away are dropped.
    for (auto& l : m_KeyListeners)
        if (l->Owner() || !l->Members().empty())
        {
            kept.push_back(l);
            listeners.push_back(l);
        }
    m_KeyListeners.swap(kept);
    const char* event = down ? "onKeyDown" : "onKeyUp";
    for (auto& l : listeners)
    {
        Value handler;
        if (!l->GetMember(event, handler) || !handler.IsObject())
            continue;
        ScriptFunction* fn = dynamic_cast<ScriptFunction*>(handler.ToObject());
        Character* target = fn ? AsCharacter(fn->m_Target.Get()) : nullptr;
        CallFunction(handler, Value(l.Get()), {}, target);
    }
}

Value Interpreter::Call(const Value& fn, const Value& self, std::vector<Value>& args, Character* target, bool construct)
{
    Object* o = fn.ToObject();
    if (!o || !o->IsFunction() || m_Abort)
        return Value();
    Ref<Object> hold(o);
    // Script functions leave before the depth check because CallScript makes its own; checking and
    // counting here too would charge one call twice.
    if (auto* script = dynamic_cast<ScriptFunction*>(o))
        return CallScript(*script, self, args, construct);
    if (m_Depth >= m_Limits.m_CallDepth)
    {
        Abandon("call depth");
        return Value();
    }
    NativeCall call;
    call.m_Player = &m_Player;
    call.m_Self = self;
    call.m_Target = target;
    call.m_Args = std::move(args);
    call.m_IsConstruct = construct;
    ++m_Depth;
    o->Invoke(call);
    --m_Depth;
    return call.m_Result;
}

Value Interpreter::CallScript(ScriptFunction& fn, const Value& self, std::vector<Value>& args, bool construct)
{
    (void)construct;
    if (m_Abort || !fn.m_Code)
        return Value();
    if (m_Depth >= m_Limits.m_CallDepth)
    {
        Abandon("call depth");
        return Value();
    }
    Frame f;
    f.m_Code = fn.m_Code;
    f.m_Begin = fn.m_Begin;
    f.m_End = fn.m_End;
    f.m_Pool = fn.m_Pool;
    f.m_Self = self;
    f.m_Target = AsCharacter(fn.m_Target.Get());
    f.m_Scope = fn.m_Scope;
    f.m_Locals = NewObject(f.m_Target.Get());
    f.m_Locals->SetPrototype(nullptr);
    f.m_StackBase = m_Stack.size();
    f.m_Regs.resize(std::size_t(fn.m_Version2 ? fn.m_Registers : 4));
    Ref<ArrayObject> arguments;
    bool wantArguments = !fn.m_Version2 || (fn.m_Flags & (ScriptFunction::ePreloadArguments)) ||
                         !(fn.m_Flags & ScriptFunction::eSuppressArguments);
    if (wantArguments)
    {
        arguments = NewArray(f.m_Target.Get());
        arguments->Elements() = args;
    }
    if (fn.m_Version2)
    {
        // Preloaded values take registers from 1 up in the fixed order below, and a flag that is
        // not set takes none. With just this and _root flagged, this lands in register 1 and _root
        // in 2.
        std::size_t r = 1;
        Clip* clip = f.m_Target ? f.m_Target->AsClip() : nullptr;
        auto preload = [&](int flag, const Value& v)
        {
            if (!(fn.m_Flags & flag))
                return;
            if (r < f.m_Regs.size())
                f.m_Regs[r] = v;
            ++r;
        };
        preload(ScriptFunction::ePreloadThis, self);
        preload(ScriptFunction::ePreloadArguments, Value(arguments));
        preload(ScriptFunction::ePreloadSuper, Value());
        Clip* rootClip = clip && clip->GetRoot() ? clip->GetRoot()->RootClip() : nullptr;
        preload(ScriptFunction::ePreloadRoot, Value(static_cast<Object*>(rootClip)));
        preload(ScriptFunction::ePreloadParent, Value(static_cast<Object*>(clip ? clip->Parent() : nullptr)));
        preload(ScriptFunction::ePreloadGlobal, Value(m_Player.Global()));
    }
    if (arguments && !(fn.m_Version2 && (fn.m_Flags & ScriptFunction::eSuppressArguments)))
        f.m_Locals->SetMember("arguments", Value(arguments));
    // Parameters are stored after the preloads, so one that names the same register wins. Missing
    // arguments become undefined, and a parameter without a usable register becomes a local.
    for (std::size_t i = 0; i < fn.m_Params.size(); ++i)
    {
        Value v = i < args.size() ? args[i] : Value();
        const ScriptFunction::Param& p = fn.m_Params[i];
        if (p.m_Reg > 0 && std::size_t(p.m_Reg) < f.m_Regs.size())
            f.m_Regs[std::size_t(p.m_Reg)] = v;
        else
            f.m_Locals->SetMember(p.m_Name, v);
    }
    ++m_Depth;
    Value result = Execute(f);
    --m_Depth;
    // Values the body left behind are dropped; otherwise the caller's next Pop would take them for
    // its own.
    if (m_Stack.size() > f.m_StackBase)
        m_Stack.resize(f.m_StackBase);
    return result;
}

Value Interpreter::Construct(const Value& ctor, std::vector<Value>& args, Character* target)
{
    Object* c = ctor.ToObject();
    if (!c || !c->IsFunction())
        return Value();
    Ref<Object> obj = NewObject(target);
    Value proto;
    c->GetMember("prototype", proto);
    // The prototype is linked before the call so that the constructor can already use inherited
    // methods on the new object. What a script constructor returns is ignored.
    obj->SetPrototype(proto.ToObject());
    Value result = Call(ctor, Value(obj), args, target, true);
    // A native constructor may make the object itself.
    if (!dynamic_cast<ScriptFunction*>(c) && result.IsObject())
        return result;
    return Value(obj);
}

} // namespace Swf
} // namespace JxHost
