// The actions of a cut-scene track. A track calls Start when an action
// becomes current, Update and then IsComplete once a frame, Draw in the HUD
// pass, Stop when it finishes or the sequence stops while it is current,
// and Pause/Resume/Save/Restore with the sequence. Parameters are read once,
// when the sequence file is read; the asset of an action is an alias of its
// sequence, resolved then. An action whose alias gives no asset does
// nothing and is complete at once.
#pragma once

#include "jx_core/base/jx_types.h"

#include <memory>

class CKXmlNode;

namespace Kavu
{
class CNode;
}

namespace game
{

class CAsset;
class CRTCSequence;
class CRTCTrack;

class CRTCActionBase
{
public:
    static constexpr u32 MAX_ALIAS = 127;

    virtual ~CRTCActionBase() = default;
    virtual bool IsComplete() { return true; }
    virtual void Update(u32 elapsedMs) { (void)elapsedMs; }
    virtual void Draw() {}
    virtual void ReadParams(const CKXmlNode& element);
    virtual void Start() {}
    virtual void Stop() {}
    virtual void Pause() {}
    virtual void Resume() {}
    virtual void Save() {}
    virtual void Restore(bool reset) { (void)reset; }
    // The asset is being deleted: drop every pointer into it.
    virtual void ForgetAsset(CAsset* asset) { (void)asset; }

    void SetTrack(CRTCTrack* track) { m_Track = track; }
    CRTCTrack* GetTrack() const { return m_Track; }
    CRTCSequence* GetSequence() const;
    s32 m_Id = -1;

protected:
    // The asset of the "asset" alias (at most 127 characters); null for none.
    CAsset* ReadAliasedAsset(const CKXmlNode& element) const;

    CRTCTrack* m_Track = nullptr;
};

// The action class named by type ("wait", "animation", "control",
// "activate", "sound", "dialog", "fx"); null for any other.
std::unique_ptr<CRTCActionBase> CreateRTCAction(const char* type);

class CRTCActionWait : public CRTCActionBase
{
public:
    bool IsComplete() override;
    void Update(u32 elapsedMs) override;
    void ReadParams(const CKXmlNode& element) override;
    void Start() override { m_Elapsed = m_SavedElapsed = 0; }
    void Stop() override { m_Elapsed = 0; }
    void Save() override { m_SavedElapsed = m_Elapsed; }
    void Restore(bool reset) override;

    u32 m_Duration = 0;
    s32 m_TrackId = -1;
    s32 m_ActionId = -1;
    u32 m_Elapsed = 0;
    u32 m_SavedElapsed = 0;
};

class CRTCActionSound : public CRTCActionBase
{
public:
    bool IsComplete() override;
    void ReadParams(const CKXmlNode& element) override;
    void Start() override;
    void Pause() override;
    void Resume() override;

    u32 m_SoundId = 0;
    bool m_Loop = false;
    u32 m_Handle = 0;
};

class CRTCActionAnimation : public CRTCActionBase
{
public:
    static constexpr u32 MAX_ANIM_NAME = 255;
    static constexpr u32 MAX_NODE_NAME = 127;

    bool IsComplete() override;
    void Update(u32 elapsedMs) override;
    void ReadParams(const CKXmlNode& element) override;
    void Start() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void Save() override;
    void Restore(bool reset) override;
    void ForgetAsset(CAsset* asset) override;

    CAsset* m_Asset = nullptr;
    char m_AnimName[MAX_ANIM_NAME + 1] = {};
    u32 m_Layer = 0;
    s32 m_FadeOutTime = 100;
    char m_CameraNodeName[MAX_NODE_NAME + 1] = {};
    bool m_Loop = false;
    bool m_ResetEnd = true;
    Kavu::CNode* m_CameraNode = nullptr;
    // What the layer and the camera had when the action started.
    u32 m_PreviousAnim = 0;
    bool m_PreviousLoop = false;
    Kavu::CNode* m_PreviousTargetNode = nullptr;
    u32 m_PreviousMode = 0;
    s32 m_SavedTime = 0;

private:
    bool IsLayerValid() const;
    class CAssetCamera* LevelCamera() const;
};

class CRTCActionControl : public CRTCActionBase
{
public:
    static constexpr s32 BUTTON_COUNT = 18;

    bool IsComplete() override { return m_Asset == nullptr || m_Elapsed >= m_Duration; }
    void Update(u32 elapsedMs) override;
    void ReadParams(const CKXmlNode& element) override;
    void Start() override;
    void Stop() override;
    void Save() override { m_SavedElapsed = m_Elapsed; }
    void Restore(bool reset) override;
    void ForgetAsset(CAsset* asset) override;

    CAsset* m_Asset = nullptr;
    f32 m_LeftStickX = 0.0f;
    f32 m_LeftStickY = 0.0f;
    f32 m_RightStickX = 0.0f;
    f32 m_RightStickY = 0.0f;
    s32 m_ButtonId = -1;
    u32 m_Duration = 1000;
    u32 m_Elapsed = 0;
    u32 m_SavedElapsed = 0;

private:
    bool PressesButton() const { return m_ButtonId >= 0 && m_ButtonId < BUTTON_COUNT; }
};

class CRTCActionActivate : public CRTCActionBase
{
public:
    void ReadParams(const CKXmlNode& element) override;
    void Start() override;
    void ForgetAsset(CAsset* asset) override;

    CAsset* m_Asset = nullptr;
    bool m_Activate = true;
};

class CRTCActionFx : public CRTCActionBase
{
public:
    static constexpr u32 MAX_NAME = 255;

    void ReadParams(const CKXmlNode& element) override;
    void Start() override;
    void ForgetAsset(CAsset* asset) override;

    char m_NameFx[MAX_NAME + 1] = {};
    f32 m_PosX = 0.0f;
    f32 m_PosY = 0.0f;
    f32 m_PosZ = 0.0f;
    CAsset* m_ParentAsset = nullptr;
    Kavu::CNode* m_ParentNode = nullptr;
    u32 m_Instance = 0;
};

} // namespace game
