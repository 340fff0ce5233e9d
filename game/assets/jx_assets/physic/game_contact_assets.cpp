/*
 * Turns an asset into the role the contact rules need, in two steps: IsA compares class ids, then
 * dynamic_cast crosses from CAsset to an interface that does not derive from it. An asset that
 * answers to the id without implementing the interface gives null, as does a null asset, so
 * callers need to test only the result.
 */
#include "jx_assets/physic/game_contact_assets.h"
#include "jx_assets/physic/game_contact_player.h"

namespace game
{

IContactPlayer* ContactPlayerOf(CAsset* asset)
{
    if (asset == nullptr || !asset->IsA(IContactPlayer::PLAYER_CLASS_ID))
    {
        return nullptr;
    }
    return dynamic_cast<IContactPlayer*>(asset);
}

IContactBreakable* ContactBreakableOf(CAsset* asset)
{
    if (asset == nullptr || !asset->IsA(IContactBreakable::CLASS_ID))
    {
        return nullptr;
    }
    return dynamic_cast<IContactBreakable*>(asset);
}

IContactMovablePlatform* ContactMovablePlatformOf(CAsset* asset)
{
    if (asset == nullptr || !asset->IsA(IContactMovablePlatform::CLASS_ID))
    {
        return nullptr;
    }
    return dynamic_cast<IContactMovablePlatform*>(asset);
}

IContactDancingGround* ContactDancingGroundOf(CAsset* asset)
{
    if (asset == nullptr || !asset->IsA(IContactDancingGround::CLASS_ID))
    {
        return nullptr;
    }
    return dynamic_cast<IContactDancingGround*>(asset);
}

IContactSpiderHunter* ContactSpiderHunterOf(CAsset* asset)
{
    if (asset == nullptr || !asset->IsA(IContactSpiderHunter::CLASS_ID))
    {
        return nullptr;
    }
    return dynamic_cast<IContactSpiderHunter*>(asset);
}

IContactSpiderElectric* ContactSpiderElectricOf(CAsset* asset)
{
    if (asset == nullptr || !asset->IsA(IContactSpiderElectric::CLASS_ID))
    {
        return nullptr;
    }
    return dynamic_cast<IContactSpiderElectric*>(asset);
}

// Only raises the flag, so a second call changes nothing; m_Open is left as it was.
void CAssetSoundGround::Break()
{
    m_Broken = 1;
}

} // namespace game
