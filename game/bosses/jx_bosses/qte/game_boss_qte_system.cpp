/*
 * Plays a cue track of button prompts one entry at a time. Init parses the setting text into
 * m_Entries, Update moves m_Current through them by the object's own clock, and DrawHud paints
 * whatever Update left in m_Shown and m_ShownTime. m_State goes from 0 to 1 on the first update
 * and to 2 once the entries run out, after which Update does nothing.
 */
#include "jx_bosses/qte/game_boss_qte_system.h"

#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_app/input/game_input_manager.h"

#include <cstring>
#include <limits>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossQteSystem);

// A reference to this function from another file makes the linker keep this object file, and with
// it the registration above, when it comes from a static library.
u32 LinkQteSystemClass()
{
    return s_RegisteredCAssetBossQteSystem;
}

namespace
{

constexpr u32 kQteSystemValuesKey = KCRC32::Hash("qte_values");

// The text before the separator (or all of it) and what follows it.
const char* QteCut(const char* begin, const char* end, char separator, const char** rest)
{
    // With '|', the text "1200|3" returns the position of the bar and sets rest to "3". Without a
    // separator both become end, which is how the caller's loop stops.
    const void* found = std::memchr(begin, separator, size_t(end - begin));
    const char* at = found != nullptr ? static_cast<const char*>(found) : end;
    *rest = at < end ? at + 1 : end;
    return at;
}

} // namespace

u32 ParseQteNumber(const char* begin, const char* end)
{
    const char* p = begin;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
    {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
    {
        negative = *p == '-';
        ++p;
    }
    // The magnitude of the lowest s32, 2147483648. Clamping to it after each digit keeps the s64
    // from overflowing on long input; a positive result then loses one more. "-5" comes back as
    // 4294967291.
    constexpr s64 kLimit = s64(std::numeric_limits<s32>::max()) + 1;
    s64 value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        if (value > kLimit)
        {
            value = kLimit;
        }
    }
    const s64 signedValue = negative ? -value : std::min<s64>(value, kLimit - 1);
    return u32(s32(signedValue));
}

CAssetBossQteSystem::CAssetBossQteSystem()
{
    m_DrawsHud = true;
}

CAssetBossQteSystem::~CAssetBossQteSystem()
{
    m_Entries.FreeStorage();
}

// "1000|2;3500|1" gives {1000, 2} and {3500, 1}, kept in text order without sorting. A record
// without a bar gets action 0, text after a second bar is dropped, and a trailing ";" adds no
// entry.
void CAssetBossQteSystem::ParseValues(const char* text)
{
    m_Entries.Clear();
    if (text == nullptr)
    {
        return;
    }
    const char* work = text;
    const char* const end = text + std::strlen(text);
    while (work < end)
    {
        const char* next = end;
        const char* recordEnd = QteCut(work, end, ';', &next);
        const char* action = recordEnd;
        const char* startEnd = QteCut(work, recordEnd, '|', &action);
        const char* unused = recordEnd;
        const char* actionEnd = QteCut(action, recordEnd, '|', &unused);
        SEntry entry;
        entry.m_Start = ParseQteNumber(work, startEnd);
        entry.m_Action = ParseQteNumber(action, actionEnd);
        if (m_Entries.PushBack(entry) == nullptr)
        {
            return;
        }
        work = next;
    }
}

void CAssetBossQteSystem::Init()
{
    CAssetRhythmic::Init();
    ParseValues(GetSettingString(kQteSystemValuesKey, ""));
    m_TexturePulse = TakeTexture("b");
    m_TextureSlam = TakeTexture("y");
    m_TextureDash = TakeTexture("x");
}

void CAssetBossQteSystem::Update(u32 dtMs)
{
    if (m_State == 0)
    {
        m_State = 1;
    }
    if (m_State != 1)
    {
        return;
    }
    // Nothing to show: the sequence is over at once.
    if (m_Current >= m_Entries.GetCount())
    {
        m_State = 2;
        return;
    }
    // The clock also runs during a prompt's window, so an entry whose start passes meanwhile
    // appears on the update after that window closes.
    m_Clock += dtMs;
    const SEntry& entry = m_Entries[m_Current];
    if (!m_Shown && !m_WrongPress)
    {
        if (m_Clock > entry.m_Start)
        {
            m_Shown = true;
            m_ShownTime = 0;
        }
        return;
    }
    // The window runs on while a wrong press keeps the prompt hidden.
    m_ShownTime += dtMs;
    for (u32 action : {u32(eActionPulse), u32(eActionDash), u32(eActionSlam)})
    {
        if (QteStage::WasActionPressed(action))
        {
            (action == entry.m_Action ? m_RightPress : m_WrongPress) = true;
        }
    }
    // m_WrongPress stays set until the window ends; otherwise the waiting branch above would show
    // the same entry again at once.
    if (m_WrongPress)
    {
        m_Shown = false;
    }
    if (m_ShownTime > m_Window)
    {
        ++m_Current;
        m_Shown = false;
        m_ShownTime = 0;
        m_RightPress = false;
        m_WrongPress = false;
        if (m_Current >= m_Entries.GetCount())
        {
            m_State = 2;
        }
    }
}

void CAssetBossQteSystem::DrawHud()
{
    if (!m_Shown || m_State != 1 || m_Current >= m_Entries.GetCount())
    {
        return;
    }
    const u32 action = m_Entries[m_Current].m_Action;
    const Kavu::TTextureHandle* texture = nullptr;
    const char* name = "";
    if (action == eActionDash)
    {
        texture = &m_TextureDash;
        name = "x";
    }
    else if (action == eActionSlam)
    {
        texture = &m_TextureSlam;
        name = "y";
    }
    else if (action == eActionPulse)
    {
        texture = &m_TexturePulse;
        name = "b";
    }
    // The clamp keeps alpha from dropping below 0. At 500 of 2000 ms the fade is 63, so alpha is
    // 192.
    const u32 shown = std::min(m_ShownTime, m_Window);
    const u32 alpha = 255u - u32(u64(shown) * 255u / m_Window);
    QteStage::DrawSprite(name, texture, CKVector2(640.0f, 360.0f), CKVector2(100.0f, 100.0f), QteStage::White(alpha));
}

} // namespace game
