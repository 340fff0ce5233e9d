// Videos in a level, drawn by the game's video sprites from the theme's
// "themes/theme_<letter>/video/<name>.ogv": a screen that loops one video
// until it is activated, plays a transition once and loops a second video
// for good; an activable video on a quad or on another object's model that
// can activate an object when it ends; and an actor that plays named frame
// ranges of one video, started by the level's scripts.
//
// A video whose name is empty is never opened (its path would name the
// folder's ".ogv", a missing file and so a fatal error): a stage without a
// video shows nothing, and a transition that was never opened counts as
// ended.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/base/jx_types.h"

#include <memory>
#include <string>

namespace Kavu
{
class CNode;
}

namespace game
{

class CVideoSprite3d;
class CVideoSprite3dAdvanced;
class CVideoSprite3dBase;

class CAssetVideoSpriteActivableLoopTransitionLoop : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetVideoSpriteActivableLoopTransitionLoop, CAssetActivable)

public:
    enum EStage : u8
    {
        eFirstLoop = 0,
        eTransition = 1,
        eSecondLoop = 2,
    };

    CAssetVideoSpriteActivableLoopTransitionLoop();
    ~CAssetVideoSpriteActivableLoopTransitionLoop() override;
    CAssetVideoSpriteActivableLoopTransitionLoop(const CAssetVideoSpriteActivableLoopTransitionLoop&) = delete;
    CAssetVideoSpriteActivableLoopTransitionLoop& operator=(const CAssetVideoSpriteActivableLoopTransitionLoop&) =
        delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override {}

    u8 GetStage() const { return m_Stage; }
    // The sprite of a stage (0 first loop, 1 transition, 2 second loop).
    CVideoSprite3d& GetSprite(u8 stage) const;

private:
    // Opens the stage's video; false (nothing opened) for an empty name.
    bool OpenStage(u8 stage);
    // Opened: playing with the stage's restart mode and shown.
    void PlayStage(u8 stage);
    void StopStage(u8 stage);

    std::unique_ptr<CVideoSprite3d> m_Sprites[3];
    bool m_FirstLoopRestarts = true;
    std::string m_Names[3];
    bool m_Opened[3] = {};
    u8 m_Stage = eFirstLoop;
};

class CAssetVideoSprite : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetVideoSprite, CAssetActivable)

public:
    CAssetVideoSprite();
    ~CAssetVideoSprite() override;
    CAssetVideoSprite(const CAssetVideoSprite&) = delete;
    CAssetVideoSprite& operator=(const CAssetVideoSprite&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override;

    CVideoSprite3d& GetSprite() const { return *m_Sprite; }
    bool IsFinished() const { return m_Finished; }
    // The model node that shows the video (null: the sprite's own quad).
    Kavu::CNode* GetEntityNode() const { return m_EntityNode; }
    CAssetActivable* GetToActivate() const { return m_ToActivate; }
    bool IsAfterAlphaLayer() const { return m_AfterAlphaLayer; }

private:
    bool HasVideoEnded() const;
    void ShowQuad(bool shown);

    std::unique_ptr<CVideoSprite3d> m_Sprite;
    bool m_Loop = true;
    bool m_Finished = false;
    // Kept only when it is an activable object.
    CAssetActivable* m_ToActivate = nullptr;
    Kavu::CNode* m_EntityNode = nullptr;
    std::string m_Name;
    bool m_AfterAlphaLayer = false;
};

class CAssetVideoSpriteActor : public CAsset, public ILevelVideoSpriteActor
{
public:
    JX_ASSET_CLASS(CAssetVideoSpriteActor, CAsset)

public:
    CAssetVideoSpriteActor();
    ~CAssetVideoSpriteActor() override;
    CAssetVideoSpriteActor(const CAssetVideoSpriteActor&) = delete;
    CAssetVideoSpriteActor& operator=(const CAssetVideoSpriteActor&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;

    // The range of that name (its name hash) once or looping; a name the
    // video's ranges do not hold changes nothing.
    void StartAnimation(const char* name, bool loop) override;
    void StopAnimation() override;

    CVideoSprite3dAdvanced& GetSprite() const { return *m_Sprite; }

private:
    bool HasVideoEnded() const;

    std::unique_ptr<CVideoSprite3dAdvanced> m_Sprite;
    bool m_Loop = true;
    bool m_Opened = false;
};

u32 LinkVideoObjectClasses();

} // namespace game
