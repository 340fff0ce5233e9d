/*
 * Holds the profile slots and steps a state machine that lets the player pick, load or create a
 * profile. SelectProfile gathers the free names and opens the chooser, UpdateChooser moves it one
 * step per call through panel, keyboard and messages, and EndTask hands the result to a waiting or
 * polling caller. The base manager leaves storage to virtual hooks, which the Win manager fills
 * with folders below m_SaveFolder. InitSaveFolder therefore has to run before profiles are listed
 * or created, or they are looked for in the working folder. Paths are found through the slot
 * index, and the slot must be active.
 */
#include "jx_platform/save/jx_profile.h"

#include "host/file/host_file.h"
#include "host/paths/host_paths.h"
#include "jx_core/file/jx_file.h"
#include "jx_platform/save/jx_save_format_private.h"
#include "jx_platform/save/jx_secured_file.h"
#include "jx_platform/system/jx_platform_seams.h"
#include "jx_platform/system/jx_platform_system_win.h"
#include "jx_platform/system/jx_platform_ui.h"

#include <cstdio>
#include <cstring>

namespace KPlatformUtility
{
namespace
{

enum : u32
{
    kTextNameEmpty = 0,
    kTextNameListed = 1,
    kTextNameCaption = 3,
    kTextNoProfile = 4,
};

enum : s32
{
    kOneButton = 0,
    kTwoButtons = 1,
};

constexpr u32 kMaxNameBytes = 255;

// Compares bytes exactly, so names that differ in letter case count as different.
bool Contains(const std::vector<CKStrUTF8>& names, const char* name)
{
    for (const CKStrUTF8& entry : names)
        if (std::strcmp(entry.GetText(), name) == 0)
            return true;
    return false;
}

} // namespace

// A controller of -1 means none is assigned; UpdateControllers treats that as present and raises
// no callback.
void CProfile::Reset()
{
    m_Name[0] = 0;
    m_Index = 0;
    m_UserId = 0;
    m_SignedIn = 0;
    m_Active = 0;
    m_Controller = -1;
}

void CProfile::SetName(const char* name)
{
    std::snprintf(m_Name, sizeof(m_Name), "%s", name ? name : "");
}

// Each slot holds an object from here on and m_Active tells whether it is in use, so the finders
// dereference slots without a null test. The default profile stays outside the array.
CProfileManager::CProfileManager()
{
    for (CProfile*& profile : m_Profiles)
        profile = new CProfile();
    m_DefaultProfile = new CProfile();
    m_DefaultProfile->SetActive(true);
    m_DefaultProfile->SetIndex(-1);
    m_DefaultProfile->SetUserId(CProfile::kDefaultProfileUserId);
    ClearTask();
}

// The virtual destructor of CProfile lets this also free the Win profiles that the derived
// constructor puts in the slots.
CProfileManager::~CProfileManager()
{
    for (CProfile*& profile : m_Profiles)
    {
        delete profile;
        profile = nullptr;
    }
    delete m_DefaultProfile;
    m_DefaultProfile = nullptr;
}

bool CProfileManager::IsValidName(const char* name)
{
    if (name == nullptr || name[0] == 0 || std::strlen(name) > kMaxNameBytes)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* c = name; *c; ++c)
    {
        // Through u8, since a signed char would make UTF-8 bytes such as 0xC3 negative, hence
        // below 0x20, and non-ASCII names would be refused.
        const u8 ch = u8(*c);
        if (ch < 0x20 || ch == 0x7F || ch == '/' || ch == '\\')
            return false;
    }
    return true;
}

CProfile* CProfileManager::GetProfile(s32 index) const
{
    return index >= 0 && index < s32(kSlots) ? m_Profiles[index] : nullptr;
}

CProfile* CProfileManager::GetActiveProfile(s32 index) const
{
    CProfile* profile = GetProfile(index);
    return profile && profile->IsActive() ? profile : nullptr;
}

// The lowest matching slot wins. Asking for -1 finds the first active profile without a
// controller.
CProfile* CProfileManager::FindProfileByController(s32 controller) const
{
    for (CProfile* profile : m_Profiles)
        if (profile->IsActive() && profile->GetController() == controller)
            return profile;
    return nullptr;
}

// Ids need not be unique: slots made by CreateDefaultProfile share one, and the lowest is
// returned. The default profile isn't searched.
CProfile* CProfileManager::FindProfileByUserId(u64 id) const
{
    for (CProfile* profile : m_Profiles)
        if (profile->IsActive() && profile->GetUserId() == id)
            return profile;
    return nullptr;
}

bool CProfileManager::IsNameInUse(const char* name) const
{
    for (CProfile* profile : m_Profiles)
        if (profile->IsActive() && std::strcmp(profile->GetName(), name ? name : "") == 0)
            return true;
    return false;
}

void CProfileManager::ResetProfile(s32 index)
{
    if (CProfile* profile = GetProfile(index))
        profile->Reset();
}

CProfile* CProfileManager::CreateDefaultProfile(s32 index)
{
    CProfile* profile = GetProfile(index);
    if (!profile)
        return nullptr;
    // Reset has to come first, as it would wipe the index, id and active mark set below.
    profile->Reset();
    profile->SetIndex(index);
    profile->SetActive(true);
    profile->SetUserId(CProfile::kCreatedDefaultUserId);
    return profile;
}

s32 CProfileManager::SignInProfile(CProfile*)
{
    EndTask(eResultNotSupported);
    return eResultNotSupported;
}

s32 CProfileManager::SignIn()
{
    CProfile* profile = GetActiveProfile(0);
    if (!profile)
    {
        ClearTask();
        m_TaskResult = eResultNoProfile;
        return eResultNoProfile;
    }
    if (profile->IsSignedIn())
    {
        ClearTask();
        return eResultSuccess;
    }
    return SignInProfile(profile);
}

void CProfileManager::ClearNames()
{
    m_AvailableNames.clear();
    m_AllNames.clear();
}

void CProfileManager::ShowPlatformText(u32 text, s32 buttons, bool async)
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    if (!system)
        return;
    CKStrUTF8 message;
    if (CPlatformTexts* texts = CPlatformTexts::GetInstance())
        texts->GetText(text, message);
    system->QueueMessage(message.GetText(), buttons, -1, async);
}

// An asynchronous call returns eResultPending and UpdateChooser finishes it; a blocking call waits
// for the same task and returns its result. A bad index or an occupied slot is refused before the
// chooser's state is touched.
s32 CProfileManager::SelectProfile(s32 index, s32 controller, bool async)
{
    CProfile* profile = GetProfile(index);
    if (!profile)
    {
        EndTask(eResultCancelled);
        return eResultCancelled;
    }
    if (profile->IsActive())
    {
        EndTask(eResultProfileInUse);
        return eResultProfileInUse;
    }
    m_TargetIndex = index;
    m_Async = async ? 1 : 0;
    m_Cancelled = 0;
    ClearNames();
    m_Selected = 0;
    ListProfileNames(m_AllNames);
    // Names already active in a slot are left out, so one profile can't be chosen into two slots.
    for (const CKStrUTF8& name : m_AllNames)
        if (!IsNameInUse(name.GetText()) && m_AvailableNames.size() < kMaxNames)
            m_AvailableNames.push_back(name);

    CPlatformSystem* system = CPlatformSystem::GetInstance();
    // With creation possible the panel is useful even without names, as the new-profile entry
    // remains. The Win manager always takes this branch.
    if (CanCreateProfiles() || !m_AvailableNames.empty())
    {
        m_ChooserState = eChooserShown;
        if (system && system->GetPlatformUI())
            system->GetPlatformUI()->Show(eDialogKindProfileChooser);
        StartTask(eTaskProfileChooser);
        if (controller >= 0 && controller < s32(kSlots))
            m_ChooserOpenedBy[controller] = 1;
        if (async || !system)
            return eResultPending;
        system->WaitForTask(GetTaskView());
        return m_TaskResult;
    }

    ClearNames();
    if (async)
    {
        m_ChooserState = eChooserNoProfileMessage;
        ShowPlatformText(kTextNoProfile, kTwoButtons, true);
        return eResultPending;
    }
    CKStrUTF8 message;
    if (CPlatformTexts* texts = CPlatformTexts::GetInstance())
        texts->GetText(kTextNoProfile, message);
    const s32 answer = system ? system->QueueMessage(message.GetText(), kTwoButtons, -1, false) : eResultCancelled;
    if (answer != eResultSuccess)
    {
        EndTask(eResultCancelled);
        return eResultCancelled;
    }
    CreateDefaultProfile(index);
    EndTask(eResultSuccess);
    return eResultSuccess;
}

// Picking a name runs Shown, Closing, Idle. The new-profile entry runs Shown, ClosingToNewName,
// Keyboard, Idle, with a detour through NameRefused and back to Keyboard for each bad name.
// Cancelling the keyboard returns to Shown; cancelling the panel goes through Closing with
// m_Cancelled set.
void CProfileManager::UpdateChooser()
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    if (!system)
        return;
    CPlatformUI* ui = system->GetPlatformUI();
    // Refers to the system's own task, the keyboard or message box, not to the chooser task this
    // manager started.
    const bool dialogEnded = !system->IsTaskRunning();
    switch (m_ChooserState)
    {
    case eChooserShown:
    {
        if (!ui)
            return;
        bool confirm = false, cancel = false, up = false, down = false;
        ui->UpdateProfileChooser(confirm, cancel, up, down);
        // The new-profile entry sits after the last name. With 3 names count is 4 and index 3
        // means a new profile; down from 3 gives (3 + 1) % 4 = 0, and up from 0 gives 3.
        const s32 count = s32(m_AvailableNames.size()) + (CanCreateProfiles() ? 1 : 0);
        // Also keeps the modulo below from dividing by zero.
        if (count == 0)
            return;
        if (down)
            m_Selected = (m_Selected + 1) % count;
        if (up)
            m_Selected = m_Selected <= 0 ? count - 1 : m_Selected - 1;
        if (confirm)
        {
            m_Cancelled = 0;
            if (m_Selected < s32(m_AvailableNames.size()))
            {
                // Loaded before the panel has closed. The pointer passed belongs to
                // m_AvailableNames, so the list is cleared later, in the closing case.
                LoadProfile(m_TargetIndex, m_AvailableNames[m_Selected].GetText());
                m_ChooserState = eChooserClosing;
            }
            else
                m_ChooserState = eChooserClosingToNewName;
        }
        else if (cancel)
        {
            m_Cancelled = 1;
            m_ChooserState = eChooserClosing;
        }
        if (confirm || cancel)
            ui->Hide(eDialogKindProfileChooser);
        break;
    }
    case eChooserKeyboard:
    {
        if (!dialogEnded)
            return;
        if (system->GetTaskResult() != eResultSuccess)
        {
            m_ChooserState = eChooserShown;
            if (ui)
                ui->Show(eDialogKindProfileChooser);
            return;
        }
        const CKStrUTF8 name = system->GetKeyboardText();
        const char* text = name.GetText();
        // Both tests are needed, since m_AvailableNames leaves out the names that active profiles
        // use.
        const bool listed = Contains(m_AvailableNames, text) || IsNameInUse(text);
        if (IsValidName(text) && !listed)
        {
            CreateProfile(m_TargetIndex, text);
            ClearNames();
            // CreateProfile returns nothing, so success is read from the slot, which a refused
            // name leaves inactive.
            EndTask(GetActiveProfile(m_TargetIndex) ? eResultSuccess : eResultCancelled);
            m_ChooserState = eChooserIdle;
            return;
        }
        m_ChooserState = eChooserNameRefused;
        ShowPlatformText(listed ? kTextNameListed : kTextNameEmpty, kOneButton, m_Async != 0);
        break;
    }
    case eChooserNameRefused:
    case eChooserClosingToNewName:
    {
        // The keyboard waits until the dialog before it is gone, either the refusal message or the
        // chooser panel.
        const bool ready = m_ChooserState == eChooserNameRefused ? dialogEnded : (!ui || ui->IsClosed());
        if (!ready)
            return;
        m_ChooserState = eChooserKeyboard;
        CKStrUTF8 caption;
        if (CPlatformTexts* texts = CPlatformTexts::GetInstance())
            texts->GetText(kTextNameCaption, caption);
        system->ShowKeyboard(caption.GetText(), nullptr, kMaxNameLength, -1, m_Async != 0);
        break;
    }
    case eChooserClosing:
        if (ui && !ui->IsClosed())
            return;
        ClearNames();
        EndTask(m_Cancelled ? eResultCancelled : eResultSuccess);
        m_ChooserState = eChooserIdle;
        break;
    case eChooserNoProfileMessage:
        if (!dialogEnded)
            return;
        if (system->GetTaskResult() != eResultSuccess)
            EndTask(eResultCancelled);
        else
        {
            CreateDefaultProfile(m_TargetIndex);
            EndTask(eResultSuccess);
        }
        m_TargetIndex = 0;
        m_ChooserState = eChooserIdle;
        break;
    default:
        break;
    }
}

void CProfileManager::DrawChooser()
{
    if (m_ChooserState != eChooserShown && m_ChooserState != eChooserClosingToNewName)
        return;
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    if (system && system->GetPlatformUI())
        system->GetPlatformUI()->DrawProfileChooser(m_AvailableNames, m_Selected, CanCreateProfiles());
}

} // namespace KPlatformUtility

namespace KPlatformUtilityWin
{
namespace
{

void OnFolderEntry(const JxHost::FolderEntry& entry, void* context)
{
    auto* names = static_cast<std::vector<CKStrUTF8>*>(context);
    if (!entry.m_IsFolder || names->size() >= KPlatformUtility::CProfileManager::kMaxNames ||
        !KPlatformUtility::CProfileManager::IsValidName(entry.m_Name))
        return;
    names->emplace_back();
    names->back().AssignUTF8(entry.m_Name);
}

} // namespace

// The base constructor has filled the slots with base CProfile objects. They are replaced because
// GetWinProfile casts a slot to the Win type unchecked, and a base object has no achievement flags
// to read.
CProfileManager::CProfileManager()
{
    for (KPlatformUtility::CProfile*& profile : m_Profiles)
    {
        delete profile;
        profile = new CProfile();
    }
    delete m_DefaultProfile;
    m_DefaultProfile = new CProfile();
    m_DefaultProfile->SetActive(true);
    m_DefaultProfile->SetIndex(-1);
    m_DefaultProfile->SetUserId(KPlatformUtility::CProfile::kDefaultProfileUserId);
    std::strcpy(m_SaveFolder, "./");
}

// Guards an autoconnected slot 0 against this call. SetUpProfile resets the object directly and so
// isn't stopped.
void CProfileManager::ResetProfile(s32 index)
{
    if (index == 0 && m_Autoconnected)
        return;
    KPlatformUtility::CProfileManager::ResetProfile(index);
}

void CProfileManager::ListProfileNames(std::vector<CKStrUTF8>& out)
{
    out.clear();
    int error = 0;
    JxHost::FolderList(m_SaveFolder, &OnFolderEntry, &out, &error);
}

bool CProfileManager::SetUpProfile(s32 index, const char* name)
{
    CProfile* profile = GetWinProfile(index);
    if (!profile || !IsValidName(name))
        return false;
    // The slot itself is skipped, so a profile can be set up again under its own name. Two slots
    // with one name would share a folder and overwrite each other's files.
    for (u32 slot = 0; slot < kSlots; ++slot)
        if (s32(slot) != index && m_Profiles[slot]->IsActive() && std::strcmp(m_Profiles[slot]->GetName(), name) == 0)
            return false;
    profile->Reset();
    profile->SetActive(true);
    profile->SetIndex(index);
    profile->SetName(name);
    profile->SetSignedIn(true);
    return true;
}

void CProfileManager::CreateProfile(s32 index, const char* name)
{
    // This has to come first, as GetProfileFolder answers for active profiles and builds the path
    // from the name stored here.
    if (!SetUpProfile(index, name))
        return;
    char folder[KFILE_MAX_PATH];
    if (GetProfileFolder(index, folder, sizeof(folder)))
        KFileCreatePath(folder);
    LoadAchievementFlags(GetWinProfile(index));
}

// Creates no folder itself; when the flag file can't be read, the rewrite in LoadAchievementFlags
// does so.
void CProfileManager::LoadProfile(s32 index, const char* name)
{
    if (SetUpProfile(index, name))
        LoadAchievementFlags(GetWinProfile(index));
}

s32 CProfileManager::SignInProfile(KPlatformUtility::CProfile*)
{
    EndTask(KPlatformUtility::eResultNotSupported);
    return KPlatformUtility::eResultNotSupported;
}

void CProfileManager::InitSaveFolder()
{
    char documents[kPathSize] = {};
    const bool found = JxHost::GetDocumentsFolderPath(documents, sizeof(documents));
    const char* directory = "Default Path";
    bool autoconnect = false;
    if (auto* system = dynamic_cast<CPlatformSystem*>(KPlatformUtility::CPlatformSystem::GetInstance()))
    {
        directory = system->GetProfileSaveDirectory();
        autoconnect = system->IsDefaultProfileAutoconnected();
    }
    InitSaveFolder(found ? documents : nullptr, directory, autoconnect);
}

void CProfileManager::InitSaveFolder(const char* documents, const char* directory, bool autoconnect)
{
    // Without a documents folder the saves go below the working folder.
    std::strcpy(m_SaveFolder, "./");
    if (documents && documents[0])
    {
        const size_t length = std::strlen(documents);
        // Adds a separator where documents lacks one, so "D:/Docs" and "D:/Docs/" lead to the same
        // save folder.
        const char* separator = documents[length - 1] == '/' || documents[length - 1] == '\\' ? "" : "/";
        // FormatUncut empties its output when the path would be cut, so the working folder is put
        // back.
        if (!FormatUncut(m_SaveFolder, kPathSize, "%s%s%s/%s/", documents, separator, kMakerFolder, directory))
            std::strcpy(m_SaveFolder, "./");
    }
    m_Autoconnected = autoconnect;
    // Needs the final m_SaveFolder, since CreateProfile makes the profile's folder below it.
    if (autoconnect)
        CreateProfile(0, "Default");
}

bool CProfileManager::GetProfileFolder(s32 index, char* out, u32 size) const
{
    if (size == 0)
        return false;
    out[0] = 0;
    const KPlatformUtility::CProfile* profile = GetActiveProfile(index);
    if (!profile)
        return false;
    const u32 limit = size < KFILE_MAX_PATH ? size : KFILE_MAX_PATH;
    return FormatUncut(out, limit, "%s%s/", m_SaveFolder, profile->GetName());
}

// Goes by the profile's slot index, so the default profile, with index -1, has no flag file.
bool CProfileManager::GetFlagsPath(const CProfile* profile, char* out, u32 size) const
{
    char folder[KFILE_MAX_PATH];
    if (!profile || !GetProfileFolder(profile->GetIndex(), folder, sizeof(folder)))
        return false;
    const u32 limit = size < KFILE_MAX_PATH ? size : KFILE_MAX_PATH;
    return FormatUncut(out, limit, "%s%s", folder, kFlagsFile);
}

bool CProfileManager::LoadAchievementFlags(CProfile* profile)
{
    char path[KFILE_MAX_PATH];
    if (!GetFlagsPath(profile, path, sizeof(path)))
        return false;
    {
        // The enclosing block closes the file before SaveAchievementFlags opens the same path for
        // writing. A file of any other size isn't read, so the flag array receives exactly 512
        // bytes.
        CSecuredFile file(path, eRead, CProfile::kFlagCount);
        if (file.IsValid() && file.GetFileSize() == CProfile::kFlagCount &&
            file.Read(profile->GetAchievementFlags(), CProfile::kFlagCount))
            return true;
    }
    // Missing or damaged: rewritten with the flags in memory.
    return SaveAchievementFlags(profile);
}

bool CProfileManager::SaveAchievementFlags(CProfile* profile)
{
    char path[KFILE_MAX_PATH];
    char folder[KFILE_MAX_PATH];
    if (!GetFlagsPath(profile, path, sizeof(path)) || !GetProfileFolder(profile->GetIndex(), folder, sizeof(folder)))
        return false;
    KFileCreatePath(folder);
    CSecuredFile file(path, eWrite);
    const bool written = file.Write(profile->GetAchievementFlags(), CProfile::kFlagCount);
    // CloseChecked stands first so that the file is closed and checked even when the write failed.
    return file.CloseChecked() && written;
}

// Numbers start at 1: 1 sets byte 0 and 512 sets byte 511. The flag stays set in memory even when
// saving fails.
bool CProfileManager::SetAchievementFlag(CProfile* profile, u32 number)
{
    if (!profile || number == 0 || number > CProfile::kFlagCount)
        return false;
    profile->GetAchievementFlags()[number - 1] = 1;
    return SaveAchievementFlags(profile);
}

// Compares each active profile's pad with what m_ControllerLost recorded last time, so a callback
// fires once per change and not on each call.
void CProfileManager::UpdateControllers()
{
    KPlatformUtility::IPlatformInput* input = KPlatformUtility::GetPlatformInput();
    KPlatformUtility::CPlatformSystem* system = KPlatformUtility::CPlatformSystem::GetInstance();
    KPlatformUtility::CSystemCallbacks* callbacks = system ? system->GetCallbacks() : nullptr;
    for (u32 slot = 0; slot < kSlots; ++slot)
    {
        const KPlatformUtility::CProfile* profile = m_Profiles[slot];
        if (!profile->IsActive())
        {
            m_ControllerLost[slot] = 0;
            continue;
        }
        const s32 pad = profile->GetController();
        // The order matters: pad is known to be non-negative and below the pad count before it is
        // passed on. Without an input object each assigned pad counts as lost.
        const bool present =
            pad == -1 || (pad >= 0 && input && u32(pad) < input->GetPadCount() && input->IsPadConnected(u32(pad)));
        if (present && m_ControllerLost[slot])
        {
            if (callbacks)
                callbacks->OnControllerRestored(s32(slot));
        }
        else if (!present && !m_ControllerLost[slot])
        {
            if (callbacks)
                callbacks->OnControllerLost(s32(slot));
        }
        m_ControllerLost[slot] = present ? 0 : 1;
    }
}

} // namespace KPlatformUtilityWin
