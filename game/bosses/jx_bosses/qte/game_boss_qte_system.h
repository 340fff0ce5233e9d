// game::CAssetBossQteSystem: a cue track of button prompts in the middle of
// the screen. "qte_values" lists "start|action" records separated by ";";
// each prompt shows once the object's clock passes its start, stays for a
// 2000 ms window while it fades out, and a press of another tested action
// hides it for the rest of that window. It keeps no score.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/collection/jx_collection_array.h"

#include "kavu/texture/kavu_texture_manager.h"

namespace game
{

class CAssetBossQteSystem : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetBossQteSystem, CAssetRhythmic)

public:
    static constexpr u32 kMaxEntries = 50;
    static constexpr u32 kWindowMs = 2000;

    struct SEntry
    {
        u32 m_Start = 0;
        u32 m_Action = 0;
    };

    CAssetBossQteSystem();
    ~CAssetBossQteSystem() override;

    void Init() override;
    void Update(u32 dtMs) override;
    void DrawHud() override;

    // The records of a "qte_values" text into m_Entries (at most 50; the rest
    // is ignored).
    void ParseValues(const char* text);

    s32 m_State = 0;
    CKArray<SEntry> m_Entries{5, kMaxEntries};
    u32 m_Clock = 0;
    u32 m_Current = 0;
    u32 m_Window = kWindowMs;
    bool m_Shown = false;
    u32 m_ShownTime = 0;
    bool m_RightPress = false;
    bool m_WrongPress = false;
    Kavu::TTextureHandle m_TexturePulse;
    Kavu::TTextureHandle m_TextureSlam;
    Kavu::TTextureHandle m_TextureDash;
};

// A decimal number as the C run-time's atol reads it (leading blanks, a
// sign, digits up to the first other character; 0 without digits), held
// at the 32-bit limits on overflow, as an unsigned value.
u32 ParseQteNumber(const char* begin, const char* end);

} // namespace game
