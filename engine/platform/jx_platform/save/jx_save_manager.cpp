/*
 * Saves and loads objects as files in the active profile's folder and runs the notices shown
 * meanwhile. The base class answers requests with immediate success and counts down a timed
 * notice; the Win class records one request at a time in its m_Request fields, does the file work
 * inside the call, and leaves m_State for Update to finish. Update waits for the player's answer
 * or for the indicator time, then ends the task with the result. Methods holding m_Lock call
 * others that take it again, so the lock must allow re-entry by the same thread.
 */
#include "jx_platform/save/jx_save_manager.h"

#include "host/file/host_file.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/system/jx_time.h"
#include "jx_platform/save/jx_profile.h"
#include "jx_platform/save/jx_save_format_private.h"
#include "jx_platform/save/jx_secured_file.h"
#include "jx_platform/system/jx_platform_ui.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace KPlatformUtility
{

CSaveManager::CSaveManager()
{
    m_Lock.Create();
    m_SaveTypes.reserve(16);
    ClearTask();
}

CSaveManager::~CSaveManager()
{
    m_Lock.Destroy();
}

s32 CSaveManager::FinishAtOnce(s32 result)
{
    ClearTask();
    m_TaskResult = result;
    return result;
}

s32 CSaveManager::CheckSave(const char* name, s32 profile, s32 ignored)
{
    return CheckSave(name, name, profile, ignored);
}

s32 CSaveManager::LoadOrCreate(CSaveObject* object, s32 profile, s32 part, bool async)
{
    return LoadOrCreate(object, object ? object->GetTypeName() : "", profile, part, async);
}

s32 CSaveManager::SaveObject(CSaveObject* object, s32 profile, s32 part, bool async)
{
    return SaveObject(object, object ? object->GetTypeName() : "", profile, part, async);
}

s32 CSaveManager::LoadObject(CSaveObject* object, s32 profile, s32 part, bool async)
{
    return LoadObject(object, object ? object->GetTypeName() : "", profile, part, async);
}

s32 CSaveManager::CheckSave(const char*, const char*, s32, s32)
{
    return FinishAtOnce(eResultSuccess);
}

s32 CSaveManager::LoadOrCreate(CSaveObject*, const char*, s32, s32, bool)
{
    return FinishAtOnce(eResultSuccess);
}

s32 CSaveManager::SaveObject(CSaveObject*, const char*, s32, s32, bool)
{
    return FinishAtOnce(eResultSuccess);
}

s32 CSaveManager::LoadObject(CSaveObject*, const char*, s32, s32, bool)
{
    return FinishAtOnce(eResultSuccess);
}

s32 CSaveManager::ListSaves(const char*, std::vector<CSaveInfo>&, s32)
{
    return FinishAtOnce(eResultSuccess);
}

void CSaveManager::Update(u32 elapsed)
{
    KSystem::CMutexScope lock(m_Lock);
    if (m_NoticeState != 1)
        return;
    // Compared before subtracting so that it stops at 0: with 10 left and 16 elapsed it becomes 0,
    // not -6.
    m_NoticeRemaining = m_NoticeRemaining > s32(elapsed) ? m_NoticeRemaining - s32(elapsed) : 0;
    if (m_NoticeRemaining == 0)
    {
        EndTask(eResultSuccess);
        m_NoticeState = 0;
    }
}

// The pointer stays good when AddSaveType grows the list, as each type is its own allocation.
// Among duplicate names the first added wins.
const CSaveObjectType* CSaveManager::FindSaveType(const char* name) const
{
    for (const auto& type : m_SaveTypes)
        if (std::strcmp(type->m_Type, name ? name : "") == 0)
            return type.get();
    return nullptr;
}

void CSaveManager::AddSaveType(const CSaveObjectType& type)
{
    if (m_SaveTypes.size() < kMaxSaveTypes)
        m_SaveTypes.push_back(std::make_unique<CSaveObjectType>(type));
}

// State and task change under one lock, so Update can't see a running notice without its task. The
// lock is released before waiting, or an Update on another thread could never end the notice. A
// call during a running notice restarts the countdown.
s32 CSaveManager::StartTimedNotice(s32 duration, s32 fade, bool async)
{
    {
        KSystem::CMutexScope lock(m_Lock);
        m_NoticeState = 1;
        m_NoticeDuration = duration;
        m_NoticeFade = fade;
        m_NoticeRemaining = duration;
        StartTask(eTaskSave);
    }
    if (async)
        return eResultPending;
    if (CPlatformSystem* system = CPlatformSystem::GetInstance())
        system->WaitForTask(GetTaskView());
    return m_TaskResult;
}

// Fades in after the start and out before the end. With duration 3000 and fade 500, remaining 2750
// gives c = 250 and opacity 0.5, 2500 gives c = 0 and 1.0, and 250 gives 0.5 again on the way out.
// The test for a zero fade avoids dividing by it.
f32 CSaveManager::NoticeOpacity(s32 remaining, s32 duration, s32 fade)
{
    if (fade == 0)
        return 1.0f;
    if (remaining < fade)
        return f32(remaining) / f32(fade);
    const s32 c = remaining + fade - duration;
    return c <= 0 ? 1.0f : f32(fade - c) / f32(fade);
}

void CSaveManager::UpdateIndicators()
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    CPlatformUI* ui = system ? system->GetPlatformUI() : nullptr;
    if (!ui)
        return;
    // Read under the lock, drawn outside it.
    s32 noticeState = 0;
    f32 noticeOpacity = 1.0f;
    s32 state = 0;
    {
        KSystem::CMutexScope lock(m_Lock);
        noticeState = m_NoticeState;
        noticeOpacity = NoticeOpacity(m_NoticeRemaining, m_NoticeDuration, m_NoticeFade);
        state = GetStorageState();
    }
    // Show and Hide are sent on a change of state, while drawing below repeats on each call.
    if (noticeState != m_PreviousNoticeState)
    {
        if (noticeState == 1)
            ui->Show(eDialogKindTimedNotice);
        else
            ui->Hide(eDialogKindTimedNotice);
        m_PreviousNoticeState = noticeState;
    }
    if (noticeState == 1)
        ui->DrawTimedNotice(noticeOpacity);

    // Going straight from saving to loading sends no new Show; the drawing call receives the new
    // state.
    if (state != 0 && m_PreviousStorageState == 0)
        ui->Show(eDialogKindStorageIndicator);
    else if (state == 0 && m_PreviousStorageState != 0)
        ui->Hide(eDialogKindStorageIndicator);
    if (state != 0)
        ui->DrawStorageIndicator(state);
    m_PreviousStorageState = state;
}

void CSaveManager::GetDefaultSaveName(char* out, u32 size)
{
    if (size == 0)
        return;
    KSystem::SLocalTime now = {};
    KSystem::GetLocalTime(&now);
    char text[64];
    std::snprintf(text, sizeof(text), "Save%02u/%02u/%02u%02u:%02u:%02u", now.m_Month, now.m_Day, now.m_Year % 100u,
                  now.m_Hour, now.m_Minute, now.m_Second);
    // The separators become '0' because a save name may not hold them. Month 3, day 5, year 2024
    // at 14:07:09 gives "Save03/05/2414:07:09" and then "Save0300502414007009". Two calls within
    // one second yield the same name.
    for (char* c = text; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':')
            *c = '0';
    std::snprintf(out, size, "%s", text);
}

} // namespace KPlatformUtility

namespace KPlatformUtilityWin
{
namespace
{

using namespace KPlatformUtility;

enum : u32
{
    kTextDamaged = 10,
    kTextMissing = 11,
    kTextWriteFailed = 12,
};

enum : s32
{
    kOneButton = 0,
    kTwoButtons = 1,
};

enum : s32
{
    kFound = 0,
    kFileMissing = 1,
    kFileDamaged = 2,
};

// The ten characters a save name may not hold; '_' separates prefix and name.
const char kForbidden[] = "<>:\"/\\|?*_";

CProfileManager* Profiles()
{
    return dynamic_cast<CProfileManager*>(KPlatformUtility::CProfileManager::GetInstance());
}

// Prefix and save name of a file name "<prefix>_<name>.<anything>"; false
// for names without '_' or without a name after it.
bool SplitFileName(const char* file, std::string& prefix, std::string& name)
{
    // Splits at the first '_' and drops everything from the first '.' after it: "game_slot1.sav"
    // gives prefix "game" and name "slot1".
    const char* underscore = std::strchr(file, '_');
    if (!underscore || underscore[1] == 0)
        return false;
    prefix.assign(file, underscore);
    const char* start = underscore + 1;
    const char* dot = std::strchr(start, '.');
    name.assign(start, dot ? dot : start + std::strlen(start));
    return true;
}

// The file layer's unfinished replacing writes ("jx_<name>.XXXXXX"), left
// behind only when the process died mid-save: never a save.
bool IsUnfinishedWrite(const char* file)
{
    const size_t length = std::strlen(file);
    // Three characters of "jx_" and seven of ".XXXXXX" make 10 the shortest length, which also
    // keeps length - 7 from wrapping below zero. In "jx_a.sav.Ab12Cd", 15 long, the dot is found
    // at index 8.
    if (std::strncmp(file, "jx_", 3) != 0 || length < 3 + 7)
        return false;
    return file[length - 7] == '.';
}

void UtcFromSeconds(s64 seconds, CSaveInfo& info)
{
    // Days since 1970-01-01 to the civil date (proleptic Gregorian).
    s64 days = seconds / 86400;
    s64 rest = seconds % 86400;
    // Division truncates towards zero, so times before 1970 need a correction: -1 second gives
    // rest 86399 on day -1, which is 23:59 on 1969-12-31.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula, and each era of 400 years has 146097 days.
    days += 719468;
    const s64 era = (days >= 0 ? days : days - 146096) / 146097;
    const s64 dayOfEra = days - era * 146097;
    // Traced for 2000-02-29, day 11016 since 1970: shifted it is 730484, so era is 4 and dayOfEra
    // 146096. This line gives 145999 / 365 = 399, dayOfYear is 365, mp 11, day 29 and month 2. The
    // year is 399 + 1600, plus 1 because January and February belong to the year that began the
    // March before, hence 2000.
    const s64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const s64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const s64 mp = (5 * dayOfYear + 2) / 153;
    const s64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const s64 month = mp < 10 ? mp + 3 : mp - 9;
    const s64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    info.m_Year = u32(year);
    info.m_Month = u32(month);
    info.m_Day = u32(day);
    info.m_Hour = u32(rest / 3600);
    info.m_Minute = u32(rest / 60 % 60);
}

} // namespace

struct CSaveManager::SEntry
{
    std::string m_File;
    std::string m_Prefix;
    std::string m_Name;
    u32 m_Size;
};

CSaveManager::CSaveManager() = default;

bool CSaveManager::HasProfile(s32 profile) const
{
    CProfileManager* profiles = Profiles();
    return profiles && profiles->GetActiveProfile(profile) != nullptr;
}

void CSaveManager::ResetRequest()
{
    KSystem::CMutexScope lock(m_Lock);
    m_RequestName[0] = 0;
    m_RequestSubFolder[0] = 0;
    m_RequestObject = nullptr;
    m_RequestProfile = -1;
    m_RequestPart = 0;
    m_RequestAsync = 0;
    m_NoSubFolder = 0;
    m_Path[0] = 0;
}

// ResetRequest empties the stored strings first, so name and subFolder must not point into
// m_RequestName or m_RequestSubFolder. It also clears m_NoSubFolder, which is why that is copied
// from m_CalledByName afterwards. An empty name is replaced by one made from the local time.
void CSaveManager::RecordRequest(CSaveObject* object, const char* name, const char* subFolder, s32 profile, s32 part,
                                 bool async)
{
    ResetRequest();
    m_NoSubFolder = m_CalledByName;
    m_RequestObject = object;
    m_RequestProfile = profile;
    m_RequestPart = part;
    m_RequestAsync = async ? 1 : 0;
    if (name && name[0])
        std::snprintf(m_RequestName, sizeof(m_RequestName), "%s", name);
    else
        GetDefaultSaveName(m_RequestName, sizeof(m_RequestName));
    std::snprintf(m_RequestSubFolder, sizeof(m_RequestSubFolder), "%s", subFolder ? subFolder : "");
}

bool CSaveManager::GetSaveFolder(char* out, u32 size) const
{
    CProfileManager* profiles = Profiles();
    char folder[KFILE_MAX_PATH];
    if (!profiles || !profiles->GetProfileFolder(m_RequestProfile, folder, sizeof(folder)))
        return false;
    const u32 limit = size < KFILE_MAX_PATH ? size : KFILE_MAX_PATH;
    if (m_NoSubFolder || m_RequestSubFolder[0] == 0)
        return FormatUncut(out, limit, "%s", folder);
    return FormatUncut(out, limit, "%s%s/", folder, m_RequestSubFolder);
}

void CSaveManager::ListEntries(std::vector<SEntry>& out) const
{
    out.clear();
    char folder[KFILE_MAX_PATH];
    if (!GetSaveFolder(folder, sizeof(folder)))
        return;
    int error = 0;
    JxHost::FolderList(
        folder,
        [](const JxHost::FolderEntry& entry, void* context)
        {
            auto* entries = static_cast<std::vector<SEntry>*>(context);
            SEntry found{entry.m_Name, "", "", u32(entry.m_Size > 0xFFFFFFFFu ? 0xFFFFFFFFu : entry.m_Size)};
            if (!entry.m_IsFolder && !IsUnfinishedWrite(entry.m_Name) &&
                SplitFileName(entry.m_Name, found.m_Prefix, found.m_Name))
                entries->push_back(std::move(found));
        },
        &out, &error);
}

// Writes the object's buffer as it stands, so object->Save must have filled it before. It leaves
// m_State alone, which lets both SaveObject and the retry in Update use it and decide for
// themselves what follows.
s32 CSaveManager::WriteSaveFile()
{
    char folder[KFILE_MAX_PATH];
    if (!m_RequestObject || !GetSaveFolder(folder, sizeof(folder)))
        return eResultSaveWriteFailed;
    KFileCreatePath(folder);
    // Besides characters that file systems refuse, this keeps '_' out of the name, so that
    // SplitFileName finds the right split later.
    if (std::strpbrk(m_RequestName, kForbidden))
        return eResultSaveNameInvalid;
    const char* prefix = m_RequestObject->GetInfo().m_Prefix.GetText();
    char path[KFILE_MAX_PATH];
    if (!FormatUncut(path, sizeof(path), "%s%s_%s.sav", folder, prefix, m_RequestName))
        return eResultSaveWriteFailed;
    CSecuredFile file(path, eWrite);
    if (!file.IsValid())
        return eResultSaveWriteFailed;
    const bool written = file.Write(m_RequestObject->GetBuffer(), m_RequestObject->GetBufferSize());
    // CloseChecked stands first so that the file is closed even after a failed write.
    if (!file.CloseChecked() || !written)
        return eResultSaveWriteFailed;
    return eResultSuccess;
}

// Compares the name part without regard to case and ignores the prefix, so a save of another
// prefix in the same folder also counts.
bool CSaveManager::SaveExists()
{
    std::vector<SEntry> entries;
    ListEntries(entries);
    for (const SEntry& entry : entries)
        if (KStrEqualsNoCase(entry.m_Name.c_str(), m_RequestName))
            return true;
    return false;
}

// Takes the first entry whose name matches, whatever its prefix, and puts its payload into
// m_RequestObject, which must not be null. If that file can't be used the search ends as damaged,
// without trying a later match; m_Path then names the file Update may delete.
s32 CSaveManager::FindSaveFile()
{
    char folder[KFILE_MAX_PATH];
    if (!GetSaveFolder(folder, sizeof(folder)))
        return kFileMissing;
    std::vector<SEntry> entries;
    ListEntries(entries);
    for (const SEntry& entry : entries)
    {
        if (!KStrEqualsNoCase(entry.m_Name.c_str(), m_RequestName))
            continue;
        if (!FormatUncut(m_Path, sizeof(m_Path), "%s%s", folder, entry.m_File.c_str()))
            return kFileDamaged;
        // A file longer than the payload cannot be one of its saves.
        CSecuredFile file(m_Path, eRead, m_RequestObject->GetBufferSize());
        std::vector<u8> payload(file.GetFileSize());
        // An empty file skips Read and goes to SetPayload with size 0, leaving the object to
        // accept or refuse it.
        if (!file.IsValid() || (!payload.empty() && !file.Read(payload.data(), u32(payload.size()))) ||
            !m_RequestObject->SetPayload(payload.data(), u32(payload.size())))
            return kFileDamaged;
        CSaveInfo& info = m_RequestObject->GetInfo();
        info.m_Name.AssignUTF8(entry.m_Name.c_str());
        info.m_Prefix.AssignUTF8(entry.m_Prefix.c_str());
        info.m_FileSize = entry.m_Size;
        s64 seconds = 0;
        int error = 0;
        if (JxHost::FileGetModifiedTime(m_Path, &seconds, &error))
            UtcFromSeconds(seconds, info);
        return kFound;
    }
    FormatUncut(m_Path, sizeof(m_Path), "%s%s.sav", folder, m_RequestName);
    return kFileMissing;
}

void CSaveManager::ReportFailure(u32 text, s32 buttons)
{
    KPlatformUtility::CPlatformSystem* system = KPlatformUtility::CPlatformSystem::GetInstance();
    if (!system)
        return;
    CKStrUTF8 message;
    if (CPlatformTexts* texts = CPlatformTexts::GetInstance())
        texts->GetText(text, message);
    system->QueueMessage(message.GetText(), buttons, 0, m_RequestAsync != 0);
}

// The callers still hold m_Lock here, so during a blocking wait Update can advance the request
// just from this same thread, within WaitForTask. An asynchronous caller polls the task instead.
s32 CSaveManager::RunTask()
{
    if (m_RequestAsync)
        return eResultPending;
    if (KPlatformUtility::CPlatformSystem* system = KPlatformUtility::CPlatformSystem::GetInstance())
        system->WaitForTask(GetTaskView());
    return m_TaskResult;
}

s32 CSaveManager::CheckSave(const char* name, s32 profile, s32 ignored)
{
    KSystem::CMutexScope lock(m_Lock);
    m_CalledByName = 1;
    const s32 result = KPlatformUtility::CSaveManager::CheckSave(name, profile, ignored);
    m_CalledByName = 0;
    return result;
}

// The overloads without a name go through the base class, which passes the type name on to the
// longer overload. m_CalledByName is raised meanwhile so that RecordRequest sets m_NoSubFolder,
// and the file lies directly in the profile's folder instead of a sub-folder named after the type.
s32 CSaveManager::LoadOrCreate(CSaveObject* object, s32 profile, s32 part, bool async)
{
    KSystem::CMutexScope lock(m_Lock);
    m_CalledByName = 1;
    const s32 result = KPlatformUtility::CSaveManager::LoadOrCreate(object, profile, part, async);
    m_CalledByName = 0;
    return result;
}

s32 CSaveManager::SaveObject(CSaveObject* object, s32 profile, s32 part, bool async)
{
    KSystem::CMutexScope lock(m_Lock);
    m_CalledByName = 1;
    const s32 result = KPlatformUtility::CSaveManager::SaveObject(object, profile, part, async);
    m_CalledByName = 0;
    return result;
}

s32 CSaveManager::LoadObject(CSaveObject* object, s32 profile, s32 part, bool async)
{
    KSystem::CMutexScope lock(m_Lock);
    m_CalledByName = 1;
    const s32 result = KPlatformUtility::CSaveManager::LoadObject(object, profile, part, async);
    m_CalledByName = 0;
    return result;
}

s32 CSaveManager::CheckSave(const char* name, const char* subFolder, s32 profile, s32)
{
    KSystem::CMutexScope lock(m_Lock);
    // Always in the sub-folder: the by-name flag is not taken over here.
    ResetRequest();
    if (!HasProfile(profile))
        return FinishAtOnce(eResultNoActiveProfile);
    m_RequestProfile = profile;
    std::snprintf(m_RequestName, sizeof(m_RequestName), "%s", name ? name : "");
    std::snprintf(m_RequestSubFolder, sizeof(m_RequestSubFolder), "%s", subFolder ? subFolder : "");
    return FinishAtOnce(SaveExists() ? s32(eResultSuccess) : s32(eResultSaveMissing));
}

// The file is written before this returns, even for an asynchronous request; the task that follows
// just keeps the indicator up for m_IndicatorTime or waits for the answer to a failure. The object
// is kept by pointer for that time, so it must outlive the task. With saving turned off the call
// reports success and writes nothing.
s32 CSaveManager::SaveObject(CSaveObject* object, const char* name, s32 profile, s32 part, bool async)
{
    KSystem::CMutexScope lock(m_Lock);
    if (!m_Enabled)
        return FinishAtOnce(eResultSuccess);
    if (!object || !HasProfile(profile))
        return FinishAtOnce(eResultNoActiveProfile);
    RecordRequest(object, name, object->GetTypeName(), profile, part, async);
    object->Save(part);
    const s32 written = WriteSaveFile();
    StartTask(eTaskSave);
    if (written == eResultSuccess)
    {
        m_Countdown = m_IndicatorTime;
        m_State = eSaved;
    }
    else
    {
        m_State = eReportingWriteFailure;
        ReportFailure(kTextWriteFailed, kTwoButtons);
    }
    return RunTask();
}

s32 CSaveManager::LoadObject(CSaveObject* object, const char* name, s32 profile, s32 part, bool async)
{
    KSystem::CMutexScope lock(m_Lock);
    if (!m_Enabled)
        return FinishAtOnce(eResultSuccess);
    if (!object || !HasProfile(profile))
        return FinishAtOnce(eResultNoActiveProfile);
    RecordRequest(object, name, object->GetTypeName(), profile, part, async);
    // Brings the payload into the object's buffer; the object takes it over later, when Update
    // calls Load at the end of the indicator time.
    const s32 found = FindSaveFile();
    StartTask(eTaskSave);
    if (found == kFound)
    {
        m_Countdown = m_IndicatorTime;
        m_State = eLoaded;
    }
    else if (found == kFileMissing)
    {
        m_State = eReportingMissing;
        // Inside LoadOrCreate a second button is needed, because the player chooses between a
        // fresh save and giving up.
        ReportFailure(kTextMissing, m_InLoadOrCreate ? kTwoButtons : kOneButton);
    }
    else
    {
        m_State = eReportingDamaged;
        ReportFailure(kTextDamaged, kTwoButtons);
    }
    return RunTask();
}

s32 CSaveManager::LoadOrCreate(CSaveObject* object, const char* name, s32 profile, s32 part, bool async)
{
    KSystem::CMutexScope lock(m_Lock);
    if (!object || !HasProfile(profile))
        return FinishAtOnce(eResultNoActiveProfile);
    // A default name is settled once here, since SaveExists and the later save would otherwise get
    // different names if the clock moved on.
    char requestName[kNameSize];
    if (name && name[0])
        std::snprintf(requestName, sizeof(requestName), "%s", name);
    else
        GetDefaultSaveName(requestName, sizeof(requestName));
    RecordRequest(object, requestName, object->GetTypeName(), profile, part, async);
    // Tells LoadObject and Update that a missing or damaged save may be replaced. It stays set
    // while the request is pending, as the answer comes after this call has returned.
    m_InLoadOrCreate = 1;
    const s32 result = SaveExists() ? LoadObject(object, requestName, profile, part, async)
                                    : SaveObject(object, requestName, profile, part, async);
    if (result == eResultPending)
        return eResultPending;
    // A blocking request keeps its outcome: a failure is not answered as
    // success.
    m_InLoadOrCreate = 0;
    return result;
}

// Found saves are appended; out isn't cleared first. A file whose modification time can't be read
// is left out.
s32 CSaveManager::ListSaves(const char* subFolder, std::vector<CSaveInfo>& out, s32 profile)
{
    KSystem::CMutexScope lock(m_Lock);
    if (!m_Enabled)
        return FinishAtOnce(eResultSuccess);
    ResetRequest();
    if (!HasProfile(profile))
        return FinishAtOnce(eResultNoActiveProfile);
    m_RequestProfile = profile;
    std::snprintf(m_RequestSubFolder, sizeof(m_RequestSubFolder), "%s", subFolder ? subFolder : "");
    char folder[KFILE_MAX_PATH];
    std::vector<SEntry> entries;
    ListEntries(entries);
    // Its result needs no test: ListEntries has just asked for the same folder, so a failure here
    // means entries is empty and folder is never read.
    GetSaveFolder(folder, sizeof(folder));
    for (const SEntry& entry : entries)
    {
        char path[KFILE_MAX_PATH];
        s64 seconds = 0;
        int error = 0;
        if (!FormatUncut(path, sizeof(path), "%s%s", folder, entry.m_File.c_str()) ||
            !JxHost::FileGetModifiedTime(path, &seconds, &error))
            continue;
        CSaveInfo info;
        info.m_Name.AssignUTF8(entry.m_Name.c_str());
        info.m_Prefix.AssignUTF8(entry.m_Prefix.c_str());
        info.m_FileSize = entry.m_Size;
        UtcFromSeconds(seconds, info);
        out.push_back(std::move(info));
    }
    return FinishAtOnce(eResultSuccess);
}

s32 CSaveManager::GetStorageState()
{
    KSystem::CMutexScope lock(m_Lock);
    if (m_State == eSaved)
        return eStorageSaving;
    if (m_State == eLoaded)
        return eStorageLoading;
    return eStorageNone;
}

s32 CSaveManager::ContinueAsSave()
{
    // The fresh save goes where the request looked, by name or not.
    const u8 calledByName = m_CalledByName;
    m_CalledByName = m_NoSubFolder;
    // A local copy is needed because SaveObject records the request anew, and that empties
    // m_RequestName before reading the name.
    char name[kNameSize];
    std::memcpy(name, m_RequestName, sizeof(name));
    const s32 result = SaveObject(m_RequestObject, name, m_RequestProfile, m_RequestPart, m_RequestAsync != 0);
    m_CalledByName = calledByName;
    return result;
}

void CSaveManager::Update(u32 elapsed)
{
    KSystem::CMutexScope lock(m_Lock);
    KPlatformUtility::CSaveManager::Update(elapsed);
    KPlatformUtility::CPlatformSystem* system = KPlatformUtility::CPlatformSystem::GetInstance();
    const bool answered = !system || !system->IsTaskRunning();
    // Without a platform system there is nobody to answer: the second button.
    const s32 answer = system ? system->GetTaskResult() : eResultCancelled;
    switch (m_State)
    {
    case eReportingDamaged:
    case eReportingMissing:
    {
        if (!answered)
            return;
        const bool damaged = m_State == eReportingDamaged;
        const bool inLoadOrCreate = m_InLoadOrCreate != 0;
        // Cleared before ContinueAsSave, which sets a new state through SaveObject; clearing
        // afterwards would lose that state and the new task would never end.
        m_State = eIdle;
        m_InLoadOrCreate = 0;
        // Agreeing removes the damaged file even outside LoadOrCreate, though the request then
        // still ends as damaged.
        if (damaged && answer == eResultSuccess)
        {
            int error = 0;
            JxHost::FileDelete(m_Path, &error);
        }
        if (answer == eResultSuccess && inLoadOrCreate)
            ContinueAsSave();
        else
            EndTask(damaged ? eResultSaveDamaged : eResultSaveMissing);
        break;
    }
    case eReportingWriteFailure:
        if (!answered)
            return;
        // Declining the retry turns m_Enabled off, so later saves, loads and listings return
        // success without touching the disk.
        if (answer != eResultSuccess)
        {
            m_State = eIdle;
            m_Enabled = 0;
            EndTask(eResultSaveNameInvalid);
        }
        else if (!HasProfile(m_RequestProfile))
        {
            m_State = eIdle;
            EndTask(eResultNoActiveProfile);
        }
        else if (WriteSaveFile() == eResultSuccess)
        {
            m_Countdown = m_IndicatorTime;
            m_State = eSaved;
        }
        else
            ReportFailure(kTextWriteFailed, kTwoButtons);
        break;
    case eSaved:
    case eLoaded:
        m_Countdown = m_Countdown > s32(elapsed) ? m_Countdown - s32(elapsed) : 0;
        if (m_Countdown > 0)
            return;
        // A save was finished long before this point, but a load takes effect here: Load hands the
        // stored part to the object, and a refusal ends the task as eResultSaveRejected.
        if (m_State == eSaved)
            EndTask(eResultSuccess);
        else
            EndTask(m_RequestObject && m_RequestObject->Load(m_RequestPart) ? s32(eResultSuccess)
                                                                            : s32(eResultSaveRejected));
        m_State = eIdle;
        break;
    default:
        break;
    }
}

} // namespace KPlatformUtilityWin
