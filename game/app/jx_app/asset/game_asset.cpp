/*
 * Supplies the default hooks of a level object: a collision is accepted and trigger notices do
 * nothing, so a subclass overrides just what it needs.
 */
#include "jx_app/asset/game_asset.h"

namespace game
{

bool CAsset::NotifyCollision(CContactInfo&)
{
    return true;
}

void CAsset::NotifyTriggerEnter(const CTriggerContact&) {}
void CAsset::NotifyTriggerStay(const CTriggerContact&) {}
void CAsset::NotifyTriggerExit(const CTriggerContact&) {}
void CAsset::NotifyEnterTrigger(const CTriggerContact&) {}
void CAsset::NotifyStayInTrigger(const CTriggerContact&) {}
void CAsset::NotifyExitTrigger(const CTriggerContact&) {}

} // namespace game
