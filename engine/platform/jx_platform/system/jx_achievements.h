// The game's achievements, each known by the identifier the statistics
// service knows it by, unlocked, queried and described by number; and the
// queue of on-screen unlock notices.
#pragma once

#include "host/steam/host_steam.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_platform/system/jx_platform_system.h"

#include <vector>

namespace KPlatformUtility
{

// The defaults describe a platform without achievements: none exist and none is unlocked. The
// notice queue is not virtual, so derived managers share it and influence it through GetName.
class CAchievementManager : public CTaskManager<CAchievementManager>
{
public:
    static constexpr u32 kMaxNotices = 512;
    // In the unit of the elapsed time given to UpdateNotices.
    static constexpr s32 kNoticeTime = 3000;

    virtual void Init(s32, s32) {}
    virtual u32 GetCount() const { return 0; }
    virtual void Notify3(s32) {}
    virtual void Unlock(u32 /*number*/, s32 /*second*/) {}
    virtual bool IsUnlocked(u32 /*number*/, s32 /*second*/) const { return false; }
    virtual bool AreAllUnlocked(s32 /*second*/) const { return false; }
    virtual bool GetName(u32 /*number*/, CKStrUTF8& out) const;
    virtual bool GetDescription(u32 /*number*/, CKStrUTF8& out) const;
    virtual bool GetDescriptionText(u32 /*number*/, CKStrUTF8& out) const;
    virtual s32 Query10(s32) const { return 0; }

    // number is 1-based.
    void QueueUnlockNotice(u32 number);
    void UpdateNotices(u32 elapsed);
    void DrawNotice() const;
    // Includes the notice on screen, which leaves the queue only when its time is up.
    u32 GetNoticeCount() const { return u32(m_NoticeIds.size()); }
    u32 GetNoticeId() const { return m_NoticeId; }
    s32 GetNoticeRemaining() const { return m_NoticeRemaining; }

protected:
    // Holds each number at most once and no more than kMaxNotices.
    std::vector<u32> m_NoticeIds;
    // Above 0 while a notice is showing; 0 lets UpdateNotices start the next one.
    s32 m_NoticeRemaining = 0;
    // The 1-based number on screen, 0 for none.
    u32 m_NoticeId = 0;
};

} // namespace KPlatformUtility

namespace KPlatformUtilitySteam
{

// Register the achievements before the answer to Init's request arrives, because only entries
// present then get their state and texts. The object registers its own address for callbacks, so
// it must stay in place while it lives.
class CAchievementManager : public KPlatformUtility::CAchievementManager, private JxHost::Steam::ICallbackTarget
{
public:
    // In the unit of the elapsed time given to UpdateStore; the timer must exceed it, not just
    // reach it.
    static constexpr u32 kStoreDelay = 120000;

    CAchievementManager();
    ~CAchievementManager() override;

    bool Register(const char* apiName, s32 number);
    void Init(s32 = 0, s32 = 0) override;
    u32 GetCount() const override;
    void Unlock(u32 number, s32 second) override;
    bool IsUnlocked(u32 number, s32 second) const override;
    bool AreAllUnlocked(s32 second) const override;
    bool GetName(u32 number, CKStrUTF8& out) const override;
    bool GetDescription(u32 number, CKStrUTF8& out) const override;
    bool GetDescriptionText(u32 number, CKStrUTF8& out) const override;

    s32 GetStat(const char* name) const;
    bool SetStat(const char* name, s32 value);
    // Sends nothing itself; UpdateStore must keep being called for the store to happen.
    void MarkStatsDirty() { m_StorePending = 1; }
    void UpdateStore(u32 elapsed);
    void ResetAll();

    u64 GetGameId() const { return m_GameId; }
    bool IsUnavailable() const { return m_Unavailable != 0; }
    bool HasStatsReceived() const { return m_StatsReceived != 0; }
    bool IsStorePending() const { return m_StorePending != 0; }
    u32 GetStoreTimer() const { return m_StoreTimer; }
    u32 GetRoom() const { return m_Room; }

private:
    // The service's texts are copied so that queries need no call to it. CopyCut keeps each buffer
    // terminated and cuts longer texts at a character boundary.
    struct SEntry
    {
        s32 m_Number;
        char m_ApiName[256];
        char m_DisplayName[128];
        char m_Description[256];
        u8 m_Unlocked;
    };

    void OnStatsReceived(const JxHost::Steam::StatsReceivedEvent& event) override;
    void OnStatsStored(const JxHost::Steam::StatsStoredEvent& event) override;
    void OnAchievementStored(const JxHost::Steam::AchievementStoredEvent& event) override;
    void ReadEntries();

    bool m_Registered = false;
    // Stays all ones until Init; an event with any other id is dropped.
    u64 m_GameId = ~0ull;
    std::vector<SEntry> m_Entries;
    // Upper limit for m_Entries, at which Register starts to refuse.
    u32 m_Room = 0;
    u8 m_StatsReceived = 0;
    u8 m_StorePending = 0;
    u8 m_Unavailable = 0;
    u32 m_StoreTimer = 0;
};

} // namespace KPlatformUtilitySteam
