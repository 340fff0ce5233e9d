// The mixing world's moving platforms: the movable platform that travels
// between its home and away points on the steps of its mask (the tape
// reels' beat rule and travel law, with a body that carries the player and
// lets it jump up through it), and the grid platform that hops between the
// corners of a rectangle by the pattern of the level's colour universe and
// switches the level to its own universe at the player's pulse.
//
// Both switch their body off rather than crush the player, and hand the
// player over between carriers by the carrier choice.
#pragma once

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/mixing/game_beat_travel.h"
#include "jx_objects/mixing/game_carrier_choice.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/physic/game_contact_assets.h"

namespace game
{

// What a platform's contact reports told it this frame.
struct SPlatformContacts
{
    // The player stands on it (not dead).
    bool m_PlayerOnTop = false;
    // The player is under it while it moved down.
    bool m_PlayerUnderneath = false;

    // Reads one solid contact report of the platform's bodies; true when it
    // put the player on top.
    bool Read(const CContactInfo& contact, const CKVector3& followDelta);
};

class CAssetMovablePlatform : public CAssetRhythmic,
                              public SBeatTravel,
                              public CFollowCarrier,
                              public ICarrierTrip,
                              public IContactMovablePlatform
{
public:
    JX_ASSET_CLASS(CAssetMovablePlatform, CAssetRhythmic)

public:
    // A carried player stands this high above the platform's node.
    static constexpr f32 CARRY_LIFT = 1.05f;

    CAssetMovablePlatform();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void PreUpdate(u32 dtMs) override;
    void OnBeat(u32 step) override;

    f32 GetCarrierRise() const override { return GetRise(); }
    // The one-way rule reads the displacement of this frame.
    CKVector3 GetPlatformVelocity() const override { return m_FollowDelta; }

    SPlatformContacts m_Contacts;
};

class CAssetMovablePlatformAbs : public CAssetUniverseChanger,
                                 public STravelTrip,
                                 public CFollowCarrier,
                                 public ICarrierTrip
{
public:
    JX_ASSET_CLASS(CAssetMovablePlatformAbs, CAssetUniverseChanger)

public:
    static constexpr u32 CORNERS = 4;
    static constexpr u32 PATTERNS = 3;
    // One hop every this many steps, lasting this many beats.
    static constexpr u32 HOP_STEPS = 4;
    static constexpr f32 HOP_BEATS = 2.0f;
    // The next corner from a corner by pattern (horizontal, vertical, diagonal).
    static constexpr u8 NEXT_CORNER[CORNERS][PATTERNS] = {{1, 3, 2}, {0, 2, 3}, {3, 1, 0}, {2, 0, 1}};

    CAssetMovablePlatformAbs();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Update(u32 dtMs) override;
    void PreUpdate(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void ResetUniverse() override;
    bool SwitchTo(u8 levelUniverse) override;

    f32 GetCarrierRise() const override { return GetRise(); }
    // The pattern of the universe last announced (another value counts as 0).
    u8 GetPattern() const;

    f32 m_Width = 1.0f;
    f32 m_Height = 1.0f;
    u8 m_StartIndex = 0;
    CKVector3 m_Corners[CORNERS];
    u8 m_Corner = 1;
    SPlatformContacts m_Contacts;
    bool m_Forbidden[CORNERS] = {};
    u8 m_Movements[PATTERNS] = {};

private:
    void MoveTo(const CKVector3& position);
    void PlaceOnStartCorner();
};

} // namespace game
