/*
 * Applies a background's level-wide settings to the running level. PostLoad reads them, takes the
 * sound bank and sets the beat clock; Start then adds the music from what PostLoad read, and the
 * destructor gives the bank back.
 */
#include "jx_assets/background/game_asset_background_physic.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_platform/sound/jx_sound_fx.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBackgroundPhysic);

u32 LinkBackgroundPhysicClass()
{
    return s_RegisteredCAssetBackgroundPhysic;
}

CAssetBackgroundPhysic::CAssetBackgroundPhysic()
{
    // LoadComponents only fills components that already exist, so the physics one is added at
    // construction.
    SetPhysic(AddComponent<CComponentPhysic>());
}

CAssetBackgroundPhysic::~CAssetBackgroundPhysic()
{
    CKSoundFXManager* effects = CKSoundFXManager::GetInstance();
    if (effects != nullptr && m_SoundBank >= 0)
    {
        effects->ReleaseBank(m_SoundBank, false);
    }
}

void CAssetBackgroundPhysic::PostLoad()
{
    m_Settings.Read(*this);
    // Only a bank that loaded is held, and only once however often the
    // settings are read.
    CKSoundFXManager* effects = CKSoundFXManager::GetInstance();
    if (effects != nullptr && m_SoundBank < 0 && !m_Settings.m_BankName.empty())
    {
        const s32 bank = effects->FindBank(m_Settings.m_BankName.c_str());
        m_SoundBank = effects->LoadBank(bank) ? bank : -1;
    }
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    if (level == nullptr)
    {
        return;
    }
    // False when the tempo was refused; the beat margin is set even then.
    m_TempoTaken = m_Settings.ApplyTo(level->GetClock());
    // Only switched on here: a background without the setting leaves the level's flag as it was.
    if (m_Settings.m_MultiUniverse)
    {
        level->m_MultiUniverse = true;
    }
}

void CAssetBackgroundPhysic::Start()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    if (level == nullptr || m_Settings.m_MultiUniverse || m_Settings.m_MusicCode == 0)
    {
        return;
    }
    level->GetAmbient().AddRecorded(m_Settings.m_MusicCode, 0, 1.0f);
}

} // namespace game
