// The player (per-player definition cache, global object, keys) and the
// root of a playing movie.
#pragma once

#include "host/swf/swf_clip.h"
#include "host/swf/swf_host.h"
#include "host/swf/swf_movie.h"
#include "host/swf/swf_value.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace JxHost
{
namespace Swf
{

class Interpreter;
class Root;

// Runs the action blocks a movie's frames queue.
class ActionRunner
{
public:
    virtual ~ActionRunner() = default;
    virtual void RunActions(Clip& target, const std::shared_ptr<const ActionBlock>& block) = 0;
    // After a stepped frame's actions: the onEnterFrame handlers.
    virtual void EnterFrame(Clip& root) { (void)root; }
    // From Player::NotifyKey, after the key table is updated.
    virtual void KeyEvent(u8 code, bool down)
    {
        (void)code;
        (void)down;
    }
};

typedef const char* (*TextTranslator)(const char* text);

class Player : public RefCounted
{
public:
    static Ref<Player> Create();

    void SetUserPointer(void* user) { m_User = user; }
    void* UserPointer() const { return m_User; }
    void SetWorkFolder(const std::string& folder) { m_WorkFolder = folder; }
    const std::string& WorkFolder() const { return m_WorkFolder; }
    Object* Global() const { return m_Global.Get(); }
    void SetTextTranslator(TextTranslator fn) { m_Translator = fn; }
    // Null when no translator is set or it leaves the text unchanged.
    const char* TranslateText(const char* text) const { return m_Translator ? m_Translator(text) : nullptr; }

    // "FWS"/"CWS" and the version byte; -1 when the file cannot be read or
    // does not start so.
    static int SwfVersion(const char* path);
    // A fresh root at frame 1 (run by the first Advance); the definition is
    // cached by path in this player. Null when the movie does not load.
    Ref<Root> LoadMovie(const char* path);

    void NotifyKey(u8 code, bool down);
    bool IsKeyDown(u8 code) const { return m_Keys[code]; }
    int LastKey() const { return m_LastKey; }

    void SetActionRunner(ActionRunner* runner) { m_Runner = runner; }
    ActionRunner* GetActionRunner() const { return m_Runner; }
    // The player's own interpreter (host/swf/swf_action.h), installed by
    // default: its limits, random seed and counters.
    Interpreter& GetInterpreter() const;

    // Instances (clips, shapes, texts) one playing movie may hold; a sprite
    // that places itself stops growing there.
    static constexpr std::size_t kDefaultInstanceLimit = 1u << 14;
    void SetInstanceLimit(std::size_t limit) { m_InstanceLimit = limit; }
    std::size_t InstanceLimit() const { return m_InstanceLimit; }

private:
    friend class Root;
    Player();
    ~Player() override;

    void* m_User = nullptr;
    std::string m_WorkFolder;
    Ref<Object> m_Global;
    TextTranslator m_Translator = nullptr;
    std::map<std::string, Ref<MovieDef>> m_Cache;
    std::vector<Root*> m_Roots;
    bool m_Keys[256] = {};
    int m_LastKey = 0;
    std::size_t m_InstanceLimit = kDefaultInstanceLimit;
    std::unique_ptr<ActionRunner> m_OwnRunner; // the interpreter, installed by default
    ActionRunner* m_Runner = nullptr;
};

class Root : public RefCounted
{
public:
    Root(Player* player, MovieDef* def);

    void SetDisplayViewport(int x, int y, int w, int h);
    void DisplayViewport(int* x, int* y, int* w, int* h) const;
    // The first call (even of 0 s) runs frame 1; then one frame per whole
    // frame period, several when late, the remainder kept.
    void Advance(double seconds);
    void Display();
    void NotifyMouse(int x, int y, int buttons);
    void MouseState(int* x, int* y, int* buttons) const;
    void SetFrameRate(float fps);
    float FrameRate() const { return m_FrameRate; }
    void GotoFrame(int frame); // 0-based
    bool GotoLabel(const std::string& label);
    int CurrentFrame() const;
    void Play();
    void Stop();

    Clip* RootClip() const { return m_RootClip.Get(); }
    MovieDef* Def() const { return m_Def.Get(); }
    Player* GetPlayer() const { return m_Player; }

    // Action blocks are queued by the frames they belong to and run, in
    // order, after each stepped frame and after a goto from outside.
    void QueueActions(Clip* target, std::shared_ptr<const ActionBlock> block);
    void RunQueuedActions();
    unsigned StepNumber() const { return m_Step; }
    // Objects made on behalf of this movie that are still alive.
    std::size_t ObjectCount() const { return m_Objects.size(); }

private:
    friend class Object;
    friend class Player;
    ~Root() override;
    void LastRelease() override;
    void TearDown();
    void Step();
    void Adopt(Object* object) { m_Objects.insert(object); }
    void Forget(Object* object) { m_Objects.erase(object); }

    struct Queued
    {
        Ref<Clip> m_Target;
        std::shared_ptr<const ActionBlock> m_Block;
    };

    Player* m_Player;
    Ref<MovieDef> m_Def;
    Ref<Clip> m_RootClip;
    std::unordered_set<Object*> m_Objects;
    std::vector<Queued> m_Queue;
    bool m_Running = false;
    bool m_TornDown = false;
    float m_FrameRate;
    double m_Pending = 0; // in frames
    unsigned m_Step = 0;
    int m_Viewport[4] = {0, 0, 0, 0};
    int m_Mouse[3] = {0, 0, 0};
};

} // namespace Swf
} // namespace JxHost
