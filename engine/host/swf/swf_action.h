// The ActionScript (AVM1) interpreter: runs the action blocks of a
// player's movies, their functions, onEnterFrame handlers and Key
// listeners, with the built-in objects on the player's _global.
#pragma once

#include "host/base/host_types.h"
#include "host/swf/swf_object.h"
#include "host/swf/swf_player.h"

#include <memory>
#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{

// Limits for movies, which are outside input.
struct ActionLimits
{
    // Per action block (a frame's block, one handler or listener call,
    // one call from native code), functions it calls included.
    long m_Instructions = 1000000;
    int m_CallDepth = 256;
    std::size_t m_StackValues = 65536;
    std::size_t m_StringBytes = 1u << 20;
};

enum class ActionCode : u8; // swf_action_codes.h

class Interpreter : public ActionRunner
{
public:
    explicit Interpreter(Player& player);
    ~Interpreter() override;

    void RunActions(Clip& target, const std::shared_ptr<const ActionBlock>& block) override;
    void EnterFrame(Clip& root) override;
    void KeyEvent(u8 code, bool down) override;

    // Calls any function value; a value that is not one gives undefined.
    Value CallFunction(const Value& fn, const Value& self, const std::vector<Value>& args, Character* target);
    void InvokeScript(ScriptFunction& fn, NativeCall& call);

    void SetLimits(const ActionLimits& limits) { m_Limits = limits; }
    const ActionLimits& Limits() const { return m_Limits; }
    void SetRandomSeed(u32 seed) { m_Random = seed ? seed : 1; }
    u32 NextRandom();
    // Instructions run since the player was made.
    u64 InstructionCount() const { return m_Executed; }
    // Top-level runs abandoned for a limit.
    int AbandonedCount() const { return m_Abandoned; }

    Player& GetPlayer() const { return m_Player; }
    Object* ObjectPrototype() const { return m_ObjectProto.Get(); }
    Object* ArrayPrototype() const { return m_ArrayProto.Get(); }
    Object* StringPrototype() const { return m_StringProto.Get(); }
    Object* ClipPrototype() const { return m_ClipProto.Get(); }
    Object* FunctionPrototype() const { return m_FunctionProto.Get(); }
    std::vector<Ref<Object>>& KeyListeners() { return m_KeyListeners; }

    // Member reads and writes on any value: strings have length and the
    // String methods, clips the MovieClip methods.
    Value GetMember(const Value& object, const std::string& name);
    void SetMember(const Value& object, const std::string& name, const Value& value);
    // Owned by the target's movie, so its teardown breaks cycles.
    Ref<Object> NewObject(Character* target);
    Ref<ArrayObject> NewArray(Character* target);
    // Ends the running block when a limit is hit; false then.
    bool CheckString(std::size_t bytes);

    static Interpreter* Of(Player* player);

private:
    struct Frame
    {
        std::shared_ptr<const Code> m_Code;
        std::size_t m_Begin = 0, m_End = 0;
        std::vector<Value> m_Regs;
        Ref<Object> m_Locals; // null on a timeline
        std::shared_ptr<const Scope> m_Scope;
        Value m_Self;
        Ref<Character> m_Target;
        std::shared_ptr<const std::vector<std::string>> m_Pool;
        std::size_t m_StackBase = 0;
    };
    void Begin();
    void End(Clip* target);
    void Abandon(const char* why);
    // Runs the frame's actions; the value of a Return, else undefined.
    Value Execute(Frame& frame);
    // One handler per family of actions, called from Execute.
    struct Step;
    void RunTimeline(Frame& f, Step& s);
    void RunStack(Frame& f, Step& s);
    void RunArithmetic(Frame& f, Step& s);
    void RunComparison(Frame& f, Step& s);
    void RunStrings(Frame& f, Step& s);
    void RunVariables(Frame& f, Step& s);
    void RunObjects(Frame& f, Step& s);
    // True when the frame returns (its value in `returned`).
    bool RunControl(Frame& f, Step& s, Value& returned);
    void RunPlayer(Frame& f, Step& s);
    void PushValues(Frame& f, Step& s);
    // The two values' texts joined, within the string limit.
    void PushJoined(const Value& a, const Value& b);
    bool Lookup(Frame& f, const std::string& name, Value& out);
    void Assign(Frame& f, const std::string& name, const Value& value);
    bool Push(Value v);
    Value Pop(Frame& f);
    std::vector<Value> PopArgs(Frame& f);
    Value DefineFunction(Frame& f, ActionCode code, const u8* payload, std::size_t length, std::size_t next,
                         std::size_t* resume);
    void Enumerate(const Value& object);
    Value Call(const Value& fn, const Value& self, std::vector<Value>& args, Character* target, bool construct);
    Value CallScript(ScriptFunction& fn, const Value& self, std::vector<Value>& args, bool construct);
    Value Construct(const Value& ctor, std::vector<Value>& args, Character* target);
    void InstallBuiltins();
    Object* Builtin(Object* o);

    Player& m_Player;
    ActionLimits m_Limits;
    long m_Budget = 0;
    int m_Depth = 0;
    int m_Nesting = 0; // top-level runs in progress
    bool m_Abort = false;
    u64 m_Executed = 0;
    int m_Abandoned = 0;
    u32 m_Random = 0x2545F491u;
    std::vector<Value> m_Stack;
    std::vector<Ref<Object>> m_Builtins;
    Ref<Object> m_ObjectProto, m_ArrayProto, m_StringProto, m_ClipProto, m_FunctionProto;
    std::vector<Ref<Object>> m_KeyListeners;
};

// A value's string as scripts see it.
std::string ToScriptString(const Value& v);
// Milliseconds since the kit started (getTimer).
double ScriptTimeMillis();
bool ScriptLooseEquals(const Value& a, const Value& b);
const char* ScriptTypeName(const Value& v);

} // namespace Swf
} // namespace JxHost
