// The save manager: moves a save object's payload between memory and the
// active profile's folder. Its requests (check, load-or-create, save, load,
// list) run as the manager's task; a save or load completes its file work at
// once and then runs the "Saving" or "Loading" indicator for a while, or
// reports a failure through the platform dialogs and waits for the answer.
//
// Save files are protected files named "<prefix>_<name>.sav". A save is
// written beside the old file and replaces it only when every byte reached
// the disk, so a failed or interrupted save leaves the previous one.
//
// A request may come from the loading thread (a state's entry starts the
// load task) while the main thread runs the per-frame update and draws the
// indicators: requests, updates and the indicator state are serialised by
// the manager's lock. The lock is re-entrant, since requests call one another
// and a blocking request updates the manager on its own thread while it waits.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_types.h"
#include "jx_platform/save/jx_save_object.h"
#include "jx_platform/system/jx_platform_system.h"
#include "jx_platform/system/jx_platform_system_win.h"

#include <memory>
#include <vector>

namespace KPlatformUtility
{

enum ESaveResult : s32
{
    eResultSaveNameInvalid = 3, // also: saving given up after a failed write
    eResultSaveWriteFailed = 4, // internal: the file could not be written
    eResultSaveDamaged = 10,
    eResultSaveMissing = 11,
    eResultNoActiveProfile = 14,
    eResultSaveRejected = 18,
};

enum EStorageState : s32
{
    eStorageNone = 0,
    eStorageSaving = 2,
    eStorageLoading = 3,
};

class CSaveManager : public CTaskManager<CSaveManager>
{
public:
    static constexpr u32 kMaxSaveTypes = 10000;

    CSaveManager();
    ~CSaveManager() override;

    // By name: the save object's type name is the save's name.
    virtual s32 CheckSave(const char* name, s32 profile, s32 ignored);
    virtual s32 LoadOrCreate(CSaveObject* object, s32 profile, s32 part, bool async);
    virtual s32 SaveObject(CSaveObject* object, s32 profile, s32 part, bool async);
    virtual s32 LoadObject(CSaveObject* object, s32 profile, s32 part, bool async);
    virtual void ResetRequest() {}
    virtual s32 CheckSave(const char* name, const char* subFolder, s32 profile, s32 ignored);
    virtual s32 LoadOrCreate(CSaveObject* object, const char* name, s32 profile, s32 part, bool async);
    virtual s32 SaveObject(CSaveObject* object, const char* name, s32 profile, s32 part, bool async);
    virtual s32 LoadObject(CSaveObject* object, const char* name, s32 profile, s32 part, bool async);
    virtual s32 ListSaves(const char* subFolder, std::vector<CSaveInfo>& out, s32 profile);
    virtual bool IsStorageAvailable() { return true; }
    virtual s32 GetStorageState() { return eStorageNone; }
    virtual void Update(u32 elapsed);

    const CSaveObjectType* FindSaveType(const char* name) const;
    void AddSaveType(const CSaveObjectType& type);
    s32 StartTimedNotice(s32 duration, s32 fade, bool async);
    // Once per frame from the platform system's dialog update.
    void UpdateIndicators();
    // "Save" with the local date and time, separators turned into '0'.
    static void GetDefaultSaveName(char* out, u32 size);
    // The timed notice's opacity for remaining r, duration d and fade f.
    static f32 NoticeOpacity(s32 remaining, s32 duration, s32 fade);

protected:
    s32 FinishAtOnce(s32 result);

    mutable KSystem::CMutex m_Lock;
    std::vector<std::unique_ptr<CSaveObjectType>> m_SaveTypes;
    s32 m_NoticeState = 0;
    s32 m_PreviousNoticeState = 0;
    s32 m_NoticeRemaining = 0;
    s32 m_NoticeDuration = 3000;
    s32 m_NoticeFade = 500;
    s32 m_PreviousStorageState = 0;
};

} // namespace KPlatformUtility

namespace KPlatformUtilityWin
{

class CSaveManager : public KPlatformUtility::CSaveManager
{
public:
    static constexpr u32 kPathSize = 260;
    static constexpr u32 kNameSize = 263;

    enum EState : s32
    {
        eIdle = 0,
        eReportingDamaged = 1,
        eReportingMissing = 2,
        eReportingWriteFailure = 3,
        eSaved = 4,
        eLoaded = 5,
    };

    CSaveManager();

    s32 CheckSave(const char* name, s32 profile, s32 ignored) override;
    s32 LoadOrCreate(KPlatformUtility::CSaveObject* object, s32 profile, s32 part, bool async) override;
    s32 SaveObject(KPlatformUtility::CSaveObject* object, s32 profile, s32 part, bool async) override;
    s32 LoadObject(KPlatformUtility::CSaveObject* object, s32 profile, s32 part, bool async) override;
    void ResetRequest() override;
    s32 CheckSave(const char* name, const char* subFolder, s32 profile, s32 ignored) override;
    s32 LoadOrCreate(KPlatformUtility::CSaveObject* object, const char* name, s32 profile, s32 part,
                     bool async) override;
    s32 SaveObject(KPlatformUtility::CSaveObject* object, const char* name, s32 profile, s32 part, bool async) override;
    s32 LoadObject(KPlatformUtility::CSaveObject* object, const char* name, s32 profile, s32 part, bool async) override;
    s32 ListSaves(const char* subFolder, std::vector<KPlatformUtility::CSaveInfo>& out, s32 profile) override;
    s32 GetStorageState() override;
    void Update(u32 elapsed) override;

    s32 GetState() const { return m_State; }
    bool IsEnabled() const { return m_Enabled != 0; }
    const char* GetPath() const { return m_Path; }
    s32 GetCountdown() const { return m_Countdown; }

    // The file work of the current request. Write: 0, 3 (forbidden
    // character in the name) or 4 (the file could not be written). Find: 0
    // found and read, 1 missing, 2 damaged.
    s32 WriteSaveFile();
    s32 FindSaveFile();
    bool SaveExists();

private:
    struct SEntry;
    bool HasProfile(s32 profile) const;
    bool GetSaveFolder(char* out, u32 size) const;
    void ListEntries(std::vector<SEntry>& out) const;
    void RecordRequest(KPlatformUtility::CSaveObject* object, const char* name, const char* subFolder, s32 profile,
                       s32 part, bool async);
    void ReportFailure(u32 text, s32 buttons);
    s32 RunTask();
    s32 ContinueAsSave();

    s32 m_State = eIdle;
    char m_Path[kPathSize] = {};
    u8 m_InLoadOrCreate = 0;
    char m_RequestName[kNameSize] = {};
    char m_RequestSubFolder[kNameSize] = {};
    KPlatformUtility::CSaveObject* m_RequestObject = nullptr;
    s32 m_RequestProfile = -1;
    s32 m_RequestPart = 0;
    u8 m_RequestAsync = 0;
    s32 m_Countdown = 0;
    u8 m_Enabled = 1;
    s32 m_IndicatorTime = 3000;
    u8 m_CalledByName = 0;
    u8 m_NoSubFolder = 0;
};

} // namespace KPlatformUtilityWin
