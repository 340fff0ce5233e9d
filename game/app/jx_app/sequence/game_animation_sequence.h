// game::CAnimationSequence: a scene node that plays a list of tracks one
// after another on a model. A track starts one of the model's animations
// with its fades, speed and weight, may move and turn the node between two
// poses over its duration, may put another texture on a mesh while it
// plays, may run a Lua script when it starts and may be skipped by a Lua
// condition. The tracks come from a compiled XML file with one "sequence"
// element per track. game::CAnimationSequenceManager owns the level's
// sequences in two lists (playing, stopped) and gives them the Lua state.
// Main thread only.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "kavu/scene/kavu_node.h"

#include <string>
#include <vector>

class CKXmlNode;
namespace KScript
{
class CScriptState;
}
namespace Kavu
{
class CActor;
class CAnimation;
} // namespace Kavu

namespace game
{

class CAnimationSequenceManager;

// What the tracks use of their model.
class ISequenceModel
{
public:
    virtual ~ISequenceModel() = default;
    // Null when the model has no animation of that name.
    virtual Kavu::CAnimation* FindAnimation(const char* name) = 0;
    // The "DiffuseTexture" key of the material of the named node (the
    // model's first node when the name is empty or names none).
    virtual u32 GetDiffuseTexture(const char* nodeName) = 0;
    virtual void SetDiffuseTexture(const char* nodeName, u32 textureKey) = 0;
    // The texture key of a texture name's hash (0: none).
    virtual u32 FindTexture(u32 nameHash) = 0;
};

// The model of an actor (its animation manager, its nodes' materials).
class CActorSequenceModel final : public ISequenceModel
{
public:
    explicit CActorSequenceModel(Kavu::CActor* actor) : m_Actor(actor) {}
    Kavu::CAnimation* FindAnimation(const char* name) override;
    u32 GetDiffuseTexture(const char* nodeName) override;
    void SetDiffuseTexture(const char* nodeName, u32 textureKey) override;
    u32 FindTexture(u32 nameHash) override;

private:
    Kavu::CActor* m_Actor;
};

struct SSequenceTrack
{
    static constexpr u32 NAME_SIZE = 128;
    static constexpr u32 MAX_SCRIPT = 65535;

    char m_Name[NAME_SIZE] = {};
    Kavu::CAnimation* m_Animation = nullptr;
    s32 m_Duration = 0;
    char m_TextureName[NAME_SIZE] = {};
    char m_TextureEntityName[NAME_SIZE] = {};
    u32 m_TextureHash = 0;
    bool m_Loop = false;
    f32 m_Speed = 0.0f;
    f32 m_StartAngle = 0.0f, m_EndAngle = 0.0f;
    f32 m_StartX = 0.0f, m_StartY = 0.0f, m_EndX = 0.0f, m_EndY = 0.0f;
    bool m_StopAnimationAtEnd = true;
    bool m_AngleInterpolation = false;
    bool m_PositionInterpolation = false;
    bool m_UseAnimationDuration = true;
    f32 m_Weight = 1.0f;
    s32 m_FadeIn = 0, m_FadeOut = 0;
    bool m_CustomTexture = false;
    s32 m_StartTime = 0;
    u32 m_SavedTexture = 0;
    u32 m_Texture = 0;
    bool m_RunScript = false;
    std::string m_Script;
    bool m_CheckCondition = false;
    std::string m_ConditionScript;
};

class CAnimationSequence : public Kavu::CNode
{
public:
    static constexpr u32 MAX_RUNNING = 1024;

    enum EState : s32
    {
        eStopped = 0,
        ePlaying = 1,
        ePaused = 2,
    };

    // The model is the caller's and outlives the sequence.
    CAnimationSequence(CAnimationSequenceManager* manager, ISequenceModel* model);
    ~CAnimationSequence() override;

    // False (no tracks) when the file cannot be opened or read.
    bool Load(const char* path);
    // The tracks of a document already read (null: none).
    void ReadTracks(const CKXmlNode* root);
    void Play(bool loop);
    void Stop();
    void Pause();
    void Resume();
    void Update(u32 elapsedMs);

    EState GetState() const { return m_State; }
    u32 GetTrackCount() const { return u32(m_Tracks.size()); }
    const SSequenceTrack& GetTrack(u32 index) const { return m_Tracks[index]; }
    u32 GetCurrentTrack() const { return m_CurrentTrack; }
    u32 GetElapsed() const { return m_Elapsed; }
    u32 GetRunningCount() const { return m_Running.GetCount(); }
    // The duration the current track runs for (after its start).
    s32 GetCurrentDuration() const;

private:
    bool StartTrack(u32 index);
    bool CheckCondition(const SSequenceTrack& track) const;
    // From index on, one pass at most: true when a track started.
    bool StartFrom(u32 index);
    void EndTrack(SSequenceTrack& track);
    void DropFinished();
    void Interpolate(const SSequenceTrack& track, f32 t);
    KScript::CScriptState* GetScriptState() const;

    std::vector<SSequenceTrack> m_Tracks;
    CKArray<Kavu::CAnimation*> m_Running;
    CAnimationSequenceManager* m_Manager;
    EState m_State = eStopped;
    ISequenceModel* m_Model;
    bool m_Loop = false;
    u32 m_CurrentTrack = 0;
    u32 m_Elapsed = 0;
    s32 m_TrackDuration = 0;

    friend class CAnimationSequenceManager;
};

class CAnimationSequenceManager
{
public:
    CAnimationSequenceManager() = default;
    ~CAnimationSequenceManager();
    CAnimationSequenceManager(const CAnimationSequenceManager&) = delete;
    CAnimationSequenceManager& operator=(const CAnimationSequenceManager&) = delete;

    void Update(u32 elapsedMs);
    void PauseAll();
    void ResumeAll();
    void SetScriptState(KScript::CScriptState* state) { m_ScriptState = state; }
    KScript::CScriptState* GetScriptState() const { return m_ScriptState; }
    bool IsPlaying(const CAnimationSequence* sequence) const;
    bool IsStopped(const CAnimationSequence* sequence) const;
    u32 GetPlayingCount() const { return m_Playing.GetCount(); }
    u32 GetStoppedCount() const { return m_Stopped.GetCount(); }

private:
    void MoveTo(CAnimationSequence* sequence, bool playing);
    void Leave(CAnimationSequence* sequence);

    CKArray<CAnimationSequence*> m_Playing;
    CKArray<CAnimationSequence*> m_Stopped;
    KScript::CScriptState* m_ScriptState = nullptr;

    friend class CAnimationSequence;
};

} // namespace game
