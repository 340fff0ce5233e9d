// The music road: once activated it carries the player along its model's
// node "dummy_music_road" while the animation named after the model file
// plays once, then sets the player down idle and can be activated again.
// Only the first ride waits 250 ms before it starts.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

namespace Kavu
{
class CAnimation;
class CNode;
} // namespace Kavu

namespace game
{

class CAssetPlayer;

class CAssetMusicRoad : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetMusicRoad, CAssetActivable)

public:
    static constexpr u32 FIRST_RIDE_DELAY_MS = 250;
    static constexpr const char* RIDE_NODE = "dummy_music_road";

    CAssetMusicRoad();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void PostLoad() override;
    void Update(u32 dtMs) override;
    void Activate() override;

    // The road's animation starts: the player rides its "dummy_music_road"
    // (no node: the player stays where it is).
    void StartRide(CAssetPlayer& player);
    // The animation ended: the player stands, its trail stops.
    void EndRide(CAssetPlayer& player);

    bool IsRiding() const { return m_Riding; }
    Kavu::CAnimation* GetAnimation() const { return m_Animation; }

private:
    Kavu::CAnimation* m_Animation = nullptr;
    // The node the player rides, kept while riding.
    Kavu::CNode* m_Rider = nullptr;
    u32 m_ElapsedMs = 0;
    bool m_Riding = false;
};

u32 LinkMusicRoadClass();

} // namespace game
