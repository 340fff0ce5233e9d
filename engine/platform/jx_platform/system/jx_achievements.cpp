/*
 * Runs the queue of unlock notices and keeps a local copy of the achievements held by Steam. The
 * base manager shows one queued notice at a time through the platform UI, driven by UpdateNotices
 * and DrawNotice. The Steam manager is filled by Register, asks for the statistics in Init and
 * copies state and texts into its entries when the answer arrives as a callback. Unlock stores at
 * once, while changed statistics wait for MarkStatsDirty and UpdateStore.
 */
#include "jx_platform/system/jx_achievements.h"

#include "host/crash/debug_output.h"
#include "jx_platform/system/jx_platform_ui.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace KPlatformUtility
{

// The base has no texts: it reports a miss and leaves the output as it was.
bool CAchievementManager::GetName(u32, CKStrUTF8&) const
{
    return false;
}

bool CAchievementManager::GetDescription(u32, CKStrUTF8&) const
{
    return false;
}

bool CAchievementManager::GetDescriptionText(u32, CKStrUTF8&) const
{
    return false;
}

// Drops the notice when the UI cannot show it, the queue is full or the number is already queued.
// The notice on screen stays in the queue until it expires, so repeating it is ignored too.
void CAchievementManager::QueueUnlockNotice(u32 number)
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    CPlatformUI* ui = system ? system->GetPlatformUI() : nullptr;
    if (ui == nullptr || !ui->CanShow(eDialogKindNotice) || m_NoticeIds.size() >= kMaxNotices)
        return;
    if (std::find(m_NoticeIds.begin(), m_NoticeIds.end(), number) == m_NoticeIds.end())
        m_NoticeIds.push_back(number);
}

// One call can start a notice, count it down and retire it. Elapsed time counts from the starting
// call, so a step of 3000 or more shows and hides it at once.
void CAchievementManager::UpdateNotices(u32 elapsed)
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    CPlatformUI* ui = system ? system->GetPlatformUI() : nullptr;
    if (m_NoticeRemaining == 0 && !m_NoticeIds.empty())
    {
        m_NoticeRemaining = kNoticeTime;
        m_NoticeId = m_NoticeIds.front();
        if (ui)
            ui->Show(eDialogKindNotice);
    }
    // The cap keeps a huge elapsed value from turning negative in the cast and adding time. A step
    // of 16 takes 3000 to 2984.
    m_NoticeRemaining = std::max<s32>(0, m_NoticeRemaining - s32(std::min<u32>(elapsed, 0x7FFFFFFF)));
    // Time has run out for the notice in m_NoticeId; the next one starts on the next call.
    if (m_NoticeRemaining == 0 && !m_NoticeIds.empty())
    {
        if (ui)
            ui->Hide(eDialogKindNotice);
        auto shown = std::find(m_NoticeIds.begin(), m_NoticeIds.end(), m_NoticeId);
        // Filling the gap with the last element avoids shifting but changes the order: after 1 is
        // shown from 1, 2, 3 the queue is 3, 2, so 3 comes next.
        if (shown != m_NoticeIds.end())
        {
            *shown = m_NoticeIds.back();
            m_NoticeIds.pop_back();
        }
        m_NoticeId = 0;
    }
}

void CAchievementManager::DrawNotice() const
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    CPlatformUI* ui = system ? system->GetPlatformUI() : nullptr;
    if (ui == nullptr || m_NoticeRemaining <= 0 || m_NoticeId == 0)
        return;
    CKStrUTF8 text, name;
    if (CPlatformTexts* texts = CPlatformTexts::GetInstance())
        texts->GetText(9, text);
    // Notice ids are 1-based and GetName takes an index from 0. The call is virtual, so a derived
    // manager supplies the name; on a miss only the leading text is drawn.
    if (GetName(m_NoticeId - 1, name))
        text.Append(name);
    ui->DrawNotice(text.GetText());
}

} // namespace KPlatformUtility

namespace KPlatformUtilitySteam
{
namespace
{

using namespace JxHost::Steam;

void Log(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 255 characters and stay terminated.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    JxHost::DebugOutput(line);
}

// Copies UTF-8 text cut to the buffer, never inside a character.
void CopyCut(char* buffer, size_t size, const char* text)
{
    // A null text is copied as an empty one. size must be at least 1 for the terminator.
    text = text ? text : "";
    size_t length = std::strlen(text);
    if (length >= size)
    {
        length = size - 1;
        // Steps back while the first dropped byte is a UTF-8 continuation byte. "abc" plus a
        // two-byte character in a 5-byte buffer starts at 4, steps to 3 and keeps "abc".
        while (length > 0 && (u8(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

} // namespace

CAchievementManager::CAchievementManager()
{
    Service* stats = UserStats();
    if (stats)
    {
        stats->RegisterCallback(eStatsReceived, this);
        stats->RegisterCallback(eStatsStored, this);
        stats->RegisterCallback(eAchievementStored, this);
        m_Registered = true;
        // At least 25 entries are allowed: a service count of 10 gives 25, a count of 40 gives 40.
        m_Room = stats->GetNumAchievements() > 24 ? stats->GetNumAchievements() : 25;
    }
    else
        m_Room = 200;
    // The room is a bound, not a size: entries grow as they register (the
    // full room is 128 KiB that most sessions never fill).
}

CAchievementManager::~CAchievementManager()
{
    // The service holds a pointer to this object, which must be withdrawn before the object goes.
    // The service is looked up again because it may be gone by now.
    if (m_Registered && UserStats())
        UserStats()->UnregisterCallback(this);
}

// The order of registration matters: the other methods use the position in m_Entries as the
// achievement's number, not the argument stored here. State and texts stay empty until
// ReadEntries.
bool CAchievementManager::Register(const char* apiName, s32 number)
{
    if (m_Entries.size() >= m_Room)
        return false;
    SEntry entry = {};
    entry.m_Number = number;
    CopyCut(entry.m_ApiName, sizeof(entry.m_ApiName), apiName);
    m_Entries.push_back(entry);
    return true;
}

void CAchievementManager::Init(s32, s32)
{
    Service* utils = Utils();
    // All ones marks the absence of an id; callbacks are matched against this value.
    m_GameId = utils ? u64(utils->AppId()) : ~0ull;
    Service* stats = UserStats();
    Service* user = User();
    if (stats && user && user->IsLoggedOn())
        stats->RequestCurrentStats();
    else
        m_Unavailable = 1;
}

u32 CAchievementManager::GetCount() const
{
    return m_Unavailable ? 0 : u32(m_Entries.size());
}

void CAchievementManager::Unlock(u32 number, s32 second)
{
    Service* stats = UserStats();
    if (second != 0 || m_Unavailable || number >= m_Entries.size() || stats == nullptr)
        return;
    // The service gets the unlock first and is then told to store it. The local flag is set
    // without waiting for the result; the next ReadEntries replaces it with the service's answer.
    stats->SetAchievement(m_Entries[number].m_ApiName);
    stats->StoreStats();
    m_Entries[number].m_Unlocked = 1;
}

bool CAchievementManager::IsUnlocked(u32 number, s32 second) const
{
    // What cannot be unlocked here, such as an unknown number or a second other than 0, reads as
    // already unlocked.
    if (second != 0 || m_Unavailable || number >= m_Entries.size())
        return true;
    return m_Entries[number].m_Unlocked != 0;
}

bool CAchievementManager::AreAllUnlocked(s32 second) const
{
    // Unlike IsUnlocked this answers false when unavailable. With no entries registered the loop
    // is skipped and the answer is true.
    if (second != 0 || m_Unavailable)
        return false;
    for (u32 n = 0; n < m_Entries.size(); ++n)
        if (!IsUnlocked(n, 0))
            return false;
    return true;
}

bool CAchievementManager::GetName(u32 number, CKStrUTF8& out) const
{
    // Emptied first, so a failed call leaves no old text behind. Before the statistics arrive the
    // call succeeds with an empty name.
    out.AssignUTF8("");
    if (m_Unavailable || number >= m_Entries.size())
        return false;
    // The service's texts are UTF-8 already.
    out.AssignUTF8(m_Entries[number].m_DisplayName);
    return true;
}

bool CAchievementManager::GetDescription(u32 number, CKStrUTF8& out) const
{
    out.AssignUTF8("");
    if (m_Unavailable || number >= m_Entries.size())
        return false;
    out.AssignUTF8(m_Entries[number].m_Description);
    return true;
}

bool CAchievementManager::GetDescriptionText(u32 number, CKStrUTF8& out) const
{
    return GetDescription(number, out);
}

s32 CAchievementManager::GetStat(const char* name) const
{
    s32 value = 0;
    Service* stats = UserStats();
    // A failed lookup and a stored zero look the same to the caller.
    if (stats == nullptr || !stats->GetStat(name, value))
        return 0;
    return value;
}

// Changes the value at the service only; call MarkStatsDirty to have UpdateStore send it.
bool CAchievementManager::SetStat(const char* name, s32 value)
{
    Service* stats = UserStats();
    return stats && stats->SetStat(name, int32_t(value));
}

// Stores pending statistics once the timer is past kStoreDelay. A failed attempt keeps them
// pending and restarts the wait.
void CAchievementManager::UpdateStore(u32 elapsed)
{
    if (m_StorePending && m_StoreTimer > kStoreDelay)
    {
        Service* stats = UserStats();
        if (stats && stats->StoreStats())
            m_StorePending = 0;
        else
            m_StoreTimer = 0;
        return;
    }
    if (m_StoreTimer <= kStoreDelay)
        m_StoreTimer += elapsed;
}

void CAchievementManager::ResetAll()
{
    Service* stats = UserStats();
    if (stats == nullptr)
        return;
    stats->ResetAllStats(true);
    // The cached unlock flags keep their values until ReadEntries runs again.
    for (const SEntry& entry : m_Entries)
        stats->ClearAchievement(entry.m_ApiName);
}

void CAchievementManager::ReadEntries()
{
    Service* stats = UserStats();
    if (stats == nullptr)
        return;
    for (SEntry& entry : m_Entries)
    {
        // Starts as false, so a name the service does not know reads as locked.
        bool achieved = false;
        stats->GetAchievement(entry.m_ApiName, achieved);
        entry.m_Unlocked = achieved ? 1 : 0;
        CopyCut(entry.m_DisplayName, sizeof(entry.m_DisplayName),
                stats->GetAchievementDisplayAttribute(entry.m_ApiName, "name"));
        CopyCut(entry.m_Description, sizeof(entry.m_Description),
                stats->GetAchievementDisplayAttribute(entry.m_ApiName, "desc"));
    }
}

void CAchievementManager::OnStatsReceived(const StatsReceivedEvent& event)
{
    // Events can concern another game's statistics, which must not touch these entries.
    if (event.m_GameId != m_GameId)
        return;
    if (event.m_Result != eResultOK)
    {
        Log("RequestStats - failed, %d\n", event.m_Result);
        return;
    }
    Log("Received stats and achievements from Steam\n");
    m_StatsReceived = 1;
    ReadEntries();
}

void CAchievementManager::OnStatsStored(const StatsStoredEvent& event)
{
    if (event.m_GameId != m_GameId)
        return;
    if (event.m_Result == eResultOK)
        Log("StoreStats - success\n");
    else if (event.m_Result == eResultInvalidParam)
    {
        Log("StoreStats - some failed to validate\n");
        // After a validation failure the service's values may differ from the local copy. A
        // made-up success event with our own id passes both checks and rereads every entry.
        OnStatsReceived({m_GameId, eResultOK, 0});
    }
    else
        Log("StoreStats - failed, %d\n", event.m_Result);
}

void CAchievementManager::OnAchievementStored(const AchievementStoredEvent& event)
{
    // A maximum of 0 marks a full unlock; otherwise the event reports progress. Either way it is
    // only logged.
    if (event.m_Max != 0)
        Log("Achievement '%s' progress callback, (%d,%d)\n", event.m_Name.c_str(), int(event.m_Current),
            int(event.m_Max));
    else
        Log("Achievement '%s' unlocked!", event.m_Name.c_str());
}

} // namespace KPlatformUtilitySteam
