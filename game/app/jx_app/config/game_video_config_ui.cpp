/*
 * Tracks the choices on a video options page without itself applying them to the display or saving
 * them. Init copies the settings into a saved and a working set and looks for the mode that fits
 * them. The steppers then change only the working set, which the name getters turn into text ids
 * and strings. The selected mode is an index into the whole list, so every search has to skip the
 * entries of adapters other than 0.
 */
#include "jx_app/config/game_video_config_ui.h"

#include "jx_core/string/jx_string_utf8.h"
#include "ui/text/jx_text_manager.h"

#include <cstdio>

namespace game
{
namespace
{

constexpr u32 kOptionBTexts[] = {0x103700A, 0x103700B, 0x103700C, 0x103700D};
constexpr u32 kQualityTexts[] = {0x103700B, 0x103700C, 0x103700D};
// The filtering values start at 2, so entry 0 belongs to value 2.
constexpr u32 kFilteringTexts[] = {0x103700F, 0x1037010, 0x1037011};
constexpr s32 MAX_SAMPLES = 16;

// With first = 2, value 3 gives index 1; an index outside the table gives 0, which TextOf turns
// into an empty string.
template <size_t N> u32 TextIdOf(const u32 (&table)[N], s32 value, s32 first)
{
    const s32 index = value - first;
    return index >= 0 && index < s32(N) ? table[index] : 0;
}

// The mask bit for a sample count has half its value: 2 samples test bit 1, 4 test 2, 8 test 4 and
// 16 test 8.
bool Supports(u32 mask, s32 samples)
{
    return samples >= 2 && (mask & u32(samples / 2)) != 0;
}

} // namespace

void CGameVideoConfigurationUI::Init(const SVideoSettings& settings)
{
    std::vector<KavuDx9::CVideoMode> modes;
    u32 mask = 0;
    // Without a display of this type the mode list stays empty and the mask 0, so no mode is
    // selected and multisampling cannot be raised.
    if (auto* display = dynamic_cast<KavuDx9::CDisplay*>(Kavu::CDisplay::GetInstance()))
    {
        modes = display->GetModeList();
        mask = display->GetMultiSampleMask();
    }
    Init(settings, modes, mask);
}

void CGameVideoConfigurationUI::Init(const SVideoSettings& settings, const std::vector<KavuDx9::CVideoMode>& modes,
                                     u32 multiSampleMask)
{
    m_Modes = modes;
    m_MultiSampleMask = multiSampleMask;
    m_Saved = settings;
    m_Working = settings;
    m_SelectedMode = -1;
    for (u32 i = 0; i < m_Modes.size(); ++i)
    {
        const KavuDx9::CVideoMode& mode = m_Modes[i];
        if (mode.m_Adapter != 0)
        {
            continue;
        }
        if (mode.m_Width == settings.m_Width && mode.m_Height == settings.m_Height)
        {
            // An exact size match wins at once, even over a desktop mode found earlier. Failing
            // that, the first desktop mode stays selected, but m_Working keeps the size it was
            // given until SelectMode runs.
            m_SelectedMode = s32(i);
            return;
        }
        if (m_SelectedMode < 0 && mode.m_Desktop != 0)
        {
            m_SelectedMode = s32(i);
        }
    }
}

bool CGameVideoConfigurationUI::HasMode(u32 width, u32 height) const
{
    for (const KavuDx9::CVideoMode& mode : m_Modes)
    {
        // Only here must a mode also be 32-bit; the steppers accept any depth.
        if (mode.m_Adapter == 0 && mode.m_Width == width && mode.m_Height == height && mode.m_BitsPerPixel == 32)
        {
            return true;
        }
    }
    return false;
}

void CGameVideoConfigurationUI::SelectMode(u32 index)
{
    m_SelectedMode = s32(index);
    m_Working.m_Width = m_Modes[index].m_Width;
    m_Working.m_Height = m_Modes[index].m_Height;
}

void CGameVideoConfigurationUI::NextMode()
{
    // With nothing selected (-1) the search starts at entry 0. There is no wrap: past the last
    // usable mode the selection stays.
    for (u32 i = u32(m_SelectedMode + 1); i < m_Modes.size(); ++i)
    {
        if (m_Modes[i].m_Adapter == 0)
        {
            SelectMode(i);
            return;
        }
    }
}

void CGameVideoConfigurationUI::PreviousMode()
{
    for (s32 i = m_SelectedMode - 1; i >= 0; --i)
    {
        if (m_Modes[u32(i)].m_Adapter == 0)
        {
            SelectMode(u32(i));
            return;
        }
    }
}

std::string CGameVideoConfigurationUI::GetModeName() const
{
    if (m_SelectedMode < 0 || u32(m_SelectedMode) >= m_Modes.size())
    {
        return std::string();
    }
    char name[32];
    std::snprintf(name, sizeof name, "%dx%d", s32(m_Modes[u32(m_SelectedMode)].m_Width),
                  s32(m_Modes[u32(m_SelectedMode)].m_Height));
    return name;
}

// A step that would leave the range is dropped, not clamped: filtering 4 plus 1 is 5, above 4, and
// stays 4.
void CGameVideoConfigurationUI::Step(s32* value, s32 step, s32 minimum, s32 maximum)
{
    const s32 next = *value + step;
    if (next >= minimum && next <= maximum)
    {
        *value = next;
    }
}

void CGameVideoConfigurationUI::IncreaseMultiSampling()
{
    s32 value = m_Working.m_MultiSampling;
    if (value >= MAX_SAMPLES)
    {
        return;
    }
    // Doubles past unsupported counts: with mask 5, 2 skips 4 and reaches 8. The loop also ends at
    // 16 unsupported, so the count is checked again before it is stored.
    do
    {
        value = value <= 0 ? 2 : value * 2;
    } while (value < MAX_SAMPLES && !Supports(m_MultiSampleMask, value));
    if (Supports(m_MultiSampleMask, value))
    {
        m_Working.m_MultiSampling = value;
    }
}

void CGameVideoConfigurationUI::DecreaseMultiSampling()
{
    s32 value = m_Working.m_MultiSampling;
    if (value <= 0)
    {
        return;
    }
    // Halves past unsupported counts; 0 (off) needs no mask bit, so this always ends on a usable
    // value.
    do
    {
        value = value <= 2 ? 0 : value / 2;
    } while (value != 0 && !Supports(m_MultiSampleMask, value));
    m_Working.m_MultiSampling = value;
}

u32 CGameVideoConfigurationUI::GetOptionATextId() const
{
    return m_Working.m_OptionA != 0 ? TEXT_ON : TEXT_OFF;
}

u32 CGameVideoConfigurationUI::GetOptionBTextId() const
{
    return TextIdOf(kOptionBTexts, m_Working.m_OptionB, 0);
}

u32 CGameVideoConfigurationUI::GetOptionCTextId() const
{
    return TextIdOf(kQualityTexts, m_Working.m_OptionC, 0);
}

u32 CGameVideoConfigurationUI::GetTextureQualityTextId() const
{
    return TextIdOf(kQualityTexts, m_Working.m_TextureQuality, 0);
}

u32 CGameVideoConfigurationUI::GetSamplerFilteringTextId() const
{
    return TextIdOf(kFilteringTexts, m_Working.m_SamplerFiltering, 2);
}

std::string CGameVideoConfigurationUI::GetMultiSamplingName() const
{
    if (m_Working.m_MultiSampling == 0)
    {
        return TextOf(TEXT_OFF);
    }
    char name[16];
    std::snprintf(name, sizeof name, "%dx", m_Working.m_MultiSampling);
    return name;
}

std::string CGameVideoConfigurationUI::TextOf(u32 id)
{
    CKTextManager* text = CKTextManager::GetInstance();
    if (id == 0 || text == nullptr)
    {
        return std::string();
    }
    // The returned string is built before the guard releases the text manager's lock.
    KSystem::CMutexScope guard(text->GetLock());
    CKStrUTF8 out;
    return text->GetText(out, id, 0) ? std::string(out.GetText()) : std::string();
}

bool CGameVideoConfigurationUI::DiffersFromSaved() const
{
    // For option B only a change between zero and non-zero counts: 0 to 1 differs, 1 to 3 does
    // not. The resolution and the other options are not compared.
    const bool workingOff = m_Working.m_OptionB == 0;
    const bool savedOff = m_Saved.m_OptionB == 0;
    return m_Working.m_TextureQuality != m_Saved.m_TextureQuality || workingOff != savedOff;
}

} // namespace game
