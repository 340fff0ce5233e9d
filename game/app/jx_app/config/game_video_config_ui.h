// game::CGameVideoConfigurationUI: the model of a video options page. It
// holds the machine's display modes, a selected mode, the settings the game
// started with and a working copy that the steppers change within each
// option's range, and names each working value with its localised text.
#pragma once

#include "jx_app/game/game.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/device/kavu_dx9_display.h"

#include <string>
#include <vector>

namespace game
{

class CGameVideoConfigurationUI : public CKSingleton<CGameVideoConfigurationUI>
{
public:
    static constexpr u32 TEXT_ON = 0x1037008;
    static constexpr u32 TEXT_OFF = 0x1037009;

    CGameVideoConfigurationUI() = default;
    ~CGameVideoConfigurationUI() override = default;

    // From the display's modes of all adapters and its multisample mask.
    void Init(const SVideoSettings& settings);
    void Init(const SVideoSettings& settings, const std::vector<KavuDx9::CVideoMode>& modes, u32 multiSampleMask);

    bool HasMode(u32 width, u32 height) const;
    void NextMode();
    void PreviousMode();
    // "%dx%d" of the selected mode; empty when none is selected.
    std::string GetModeName() const;
    s32 GetSelectedMode() const { return m_SelectedMode; }

    void SetOptionA() { m_Working.m_OptionA = 1; }
    void ClearOptionA() { m_Working.m_OptionA = 0; }
    void IncreaseOptionB() { Step(&m_Working.m_OptionB, 1, 0, 3); }
    void DecreaseOptionB() { Step(&m_Working.m_OptionB, -1, 0, 3); }
    void IncreaseOptionC() { Step(&m_Working.m_OptionC, 1, 0, 2); }
    void DecreaseOptionC() { Step(&m_Working.m_OptionC, -1, 0, 2); }
    void IncreaseTextureQuality() { Step(&m_Working.m_TextureQuality, 1, 0, 2); }
    void DecreaseTextureQuality() { Step(&m_Working.m_TextureQuality, -1, 0, 2); }
    void IncreaseSamplerFiltering() { Step(&m_Working.m_SamplerFiltering, 1, 2, 4); }
    void DecreaseSamplerFiltering() { Step(&m_Working.m_SamplerFiltering, -1, 2, 4); }
    void IncreaseMultiSampling();
    void DecreaseMultiSampling();

    // The text ids of the working values (0: a value outside its range).
    u32 GetOptionATextId() const;
    u32 GetOptionBTextId() const;
    u32 GetOptionCTextId() const;
    u32 GetTextureQualityTextId() const;
    u32 GetSamplerFilteringTextId() const;
    // The localised names ("" for a missing text or a value out of range).
    std::string GetOptionAName() const { return TextOf(GetOptionATextId()); }
    std::string GetOptionBName() const { return TextOf(GetOptionBTextId()); }
    std::string GetOptionCName() const { return TextOf(GetOptionCTextId()); }
    std::string GetTextureQualityName() const { return TextOf(GetTextureQualityTextId()); }
    std::string GetSamplerFilteringName() const { return TextOf(GetSamplerFilteringTextId()); }
    // "%dx" of the sample count, the "off" text for 0.
    std::string GetMultiSamplingName() const;

    bool DiffersFromSaved() const;
    const SVideoSettings& GetSaved() const { return m_Saved; }
    const SVideoSettings& GetWorking() const { return m_Working; }

private:
    static void Step(s32* value, s32 step, s32 minimum, s32 maximum);
    static std::string TextOf(u32 id);
    void SelectMode(u32 index);

    std::vector<KavuDx9::CVideoMode> m_Modes;
    SVideoSettings m_Saved;
    SVideoSettings m_Working;
    s32 m_SelectedMode = -1;
    u32 m_MultiSampleMask = 0;
};

} // namespace game
