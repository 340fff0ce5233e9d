// What the level objects share: the player a contact names, the running
// level's beat clock, loops restarted in place, and the carriers' motion.
#pragma once

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/math/jx_math_vector.h"

namespace game
{

struct CContactInfo;
class CBeatClock;

// The player on the other side of a contact, null when it is not one.
CAssetPlayer* PlayerOfContact(const CContactInfo& contact);
// The running level's beat clock, null outside a level.
CBeatClock* RunningLevelClock();

// A looping sound an object keeps: restarting stops the instance at once
// and starts the loop again (none while the code is 0 or no sound world).
struct SObjectLoop
{
    u32 m_Code = 0;
    u32 m_Handle = 0;
    // Above 0: a 3-D loop of that range at the position Restart gets.
    f32 m_Range = 0.0f;
    // How often the loop was restarted.
    u32 m_Restarts = 0;

    // The volume a restart starts the loop at.
    f32 m_Volume = 1.0f;

    void Restart(const CKVector3& position);
    void Stop();
    // The instance still plays; only then do the volume steps act.
    bool IsPlaying() const;
    void SetVolume(f32 volume) const;
    void FadeTo(f32 volume, u32 ms) const;
};

// The sound-effect manager's volume (1 without one).
f32 ObjectEffectsVolume();

// The 3-D range of a looping level sound of the given radius: sqrt(h² + r²),
// h the sound world's listener height (0 without a sound world).
f32 ObjectLoopRange(f32 radius);

// A carrier that moves as its follow delta says (height: the follow extra).
class CFollowCarrier : public IPlayerCarrier
{
public:
    explicit CFollowCarrier(const CAssetNeedToFollow& owner) : m_Owner(owner) {}
    CKVector3 GetCarryDelta() const override { return m_Owner.m_FollowDelta; }
    f32 GetCarryHeight() const override { return m_Owner.m_FollowExtra; }

private:
    const CAssetNeedToFollow& m_Owner;
};

// Keep the level-object classes of each room (and their registrations) in
// programs that link the level objects.
u32 LinkFirstObjectClasses();
u32 LinkElectroObjectClasses();
u32 LinkRemainingObjectClasses();
u32 LinkClubObjectClasses();
u32 LinkClubRockObjectClasses();
u32 LinkWallNoWallJumpClass();
u32 LinkReelObjectClasses();
u32 LinkParasiteSpeakerClasses();
u32 LinkElectricGridClass();
u32 LinkFallingGroundClass();
u32 LinkBreakableClasses();
u32 LinkCollectableClass();
u32 LinkActivableDaeClass();
u32 LinkFxActivableClass();
u32 LinkLevelConfiguratorClasses();
u32 LinkStemBoxClasses();
u32 LinkTunableObjectClasses();
u32 LinkUniverseObjectClasses();
// The movable laser.
u32 LinkMovableLaserClass();
// The activable bodies and the alternative death zone.
u32 LinkPassageObjectClasses();
u32 LinkEqualizerClasses();
u32 LinkMixingTableClasses();
u32 LinkMovablePlatformClasses();
u32 LinkTapeClasses();
u32 LinkLuaScriptClass();
// The video screens, sprites and sprite actors.
u32 LinkVideoObjectClasses();
// The music road; the boss scroller, its background and its web.
u32 LinkMusicRoadClass();
u32 LinkBossScrollerClasses();
u32 LinkFlashPanelClass();
// The stick-player sound triggers and their system.
u32 LinkStickPlayerSoundClasses();
// The ambient sounds, the sound and reverb triggers, the sound effect and
// the player-sound changer.
u32 LinkSoundObjectClasses();
// The physics balls, their spawner and the receptacle.
u32 LinkPhysicBallClasses();
// The sound paths and their system, the sound shower, the sound wall and
// the wells.
u32 LinkUniverseSetPieceClasses();
// Every room's; inline, so that a program linking only the shared helpers
// (the bosses' script binding, say) does not get every class with them.
inline u32 LinkObjectClasses()
{
    return LinkFirstObjectClasses() ^ LinkElectroObjectClasses() ^ LinkRemainingObjectClasses() ^
           LinkClubObjectClasses() ^ LinkClubRockObjectClasses() ^ LinkWallNoWallJumpClass() ^ LinkReelObjectClasses() ^
           LinkParasiteSpeakerClasses() ^ LinkElectricGridClass() ^ LinkFallingGroundClass() ^ LinkBreakableClasses() ^
           LinkCollectableClass() ^ LinkActivableDaeClass() ^ LinkFxActivableClass() ^ LinkLevelConfiguratorClasses() ^
           LinkStemBoxClasses() ^ LinkPassageObjectClasses() ^ LinkEqualizerClasses() ^ LinkTunableObjectClasses() ^
           LinkUniverseObjectClasses() ^ LinkMovablePlatformClasses() ^ LinkMixingTableClasses() ^ LinkTapeClasses() ^
           LinkLuaScriptClass() ^ LinkVideoObjectClasses() ^ LinkMusicRoadClass() ^ LinkBossScrollerClasses() ^
           LinkFlashPanelClass() ^ LinkStickPlayerSoundClasses() ^ LinkSoundObjectClasses() ^ LinkPhysicBallClasses() ^
           LinkMovableLaserClass() ^ LinkUniverseSetPieceClasses();
}

} // namespace game
