// Profiles: the local users of the game. Sixteen slots, each a name, the
// controller that drives it and a folder of its own under the save folder
// (the user's documents folder, the maker's folder and the configured
// directory) holding its saves and its achievement flags ("achievement.dat").
// The manager offers a chooser of the existing profiles with a new-profile
// entry, reads new names through the on-screen keyboard, and watches each
// active profile's controller.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_platform/system/jx_platform_system.h"

#include <vector>

namespace KPlatformUtility
{

class CProfile
{
public:
    static constexpr u32 kNameSize = 512;
    static constexpr u64 kDefaultProfileUserId = 0xFFFFFFFFu;
    static constexpr u64 kCreatedDefaultUserId = 0xFFFFFFFEu;

    CProfile() { CProfile::Reset(); }
    virtual ~CProfile() = default;
    virtual void SetController(s32 controller) { m_Controller = controller; }
    virtual s32 GetIndex() const { return m_Index; }
    virtual bool Query3(s32) { return false; }
    virtual void Notify4() {}
    virtual void Notify5() {}
    virtual void Reset();

    const char* GetName() const { return m_Name; }
    void SetName(const char* name);
    void SetIndex(s32 index) { m_Index = index; }
    u64 GetUserId() const { return m_UserId; }
    void SetUserId(u64 id) { m_UserId = id; }
    s32 GetController() const { return m_Controller; }
    bool IsSignedIn() const { return m_SignedIn != 0; }
    void SetSignedIn(bool on) { m_SignedIn = on ? 1 : 0; }
    bool IsActive() const { return m_Active != 0; }
    void SetActive(bool on) { m_Active = on ? 1 : 0; }

protected:
    char m_Name[kNameSize];
    s32 m_Index;
    u64 m_UserId;
    s32 m_Controller;
    u8 m_SignedIn;
    u8 m_Active;
};

enum EChooserState : s32
{
    eChooserIdle = 0,
    eChooserShown = 1,
    eChooserKeyboard = 2,
    eChooserNameRefused = 3,
    eChooserClosing = 4,
    eChooserClosingToNewName = 5,
    eChooserNoProfileMessage = 6,
};

enum EProfileResult : s32
{
    eResultProfileInUse = 6,
    eResultNoProfile = 7,
};

class CProfileManager : public CTaskManager<CProfileManager>
{
public:
    static constexpr u32 kSlots = 16;
    static constexpr u32 kMaxNames = 10000;
    static constexpr u32 kMaxNameLength = 16;

    CProfileManager();
    ~CProfileManager() override;

    virtual s32 SelectProfile(s32 index, s32 controller, bool async);
    virtual void ResetProfile(s32 index);
    virtual CProfile* CreateDefaultProfile(s32 index);
    virtual void ListProfileNames(std::vector<CKStrUTF8>& out) { out.clear(); }
    virtual void CreateProfile(s32, const char*) {}
    virtual bool CanCreateProfiles() { return false; }
    virtual void LoadProfile(s32, const char*) {}
    virtual s32 SignInProfile(CProfile* profile);

    CProfile* GetProfile(s32 index) const;
    CProfile* GetActiveProfile(s32 index) const;
    CProfile* FindProfileByController(s32 controller) const;
    CProfile* FindProfileByUserId(u64 id) const;
    CProfile* GetDefaultProfile() const { return m_DefaultProfile; }
    bool IsNameInUse(const char* name) const;
    s32 SignIn();
    void UpdateChooser();
    void DrawChooser();

    s32 GetChooserState() const { return m_ChooserState; }
    s32 GetSelected() const { return m_Selected; }
    const std::vector<CKStrUTF8>& GetAvailableNames() const { return m_AvailableNames; }

    // A name that can be a profile's folder: 1 to 255 bytes, no separator
    // or control character, not "." or "..".
    static bool IsValidName(const char* name);

protected:
    void ClearNames();
    void ShowPlatformText(u32 text, s32 buttons, bool async);

    CProfile* m_Profiles[kSlots] = {};
    CProfile* m_DefaultProfile = nullptr;
    s32 m_ChooserState = eChooserIdle;
    std::vector<CKStrUTF8> m_AvailableNames;
    std::vector<CKStrUTF8> m_AllNames;
    s32 m_Selected = 0;
    s32 m_TargetIndex = 0;
    u8 m_Async = 0;
    u8 m_Cancelled = 0;
    u8 m_ChooserOpenedBy[kSlots] = {};
};

} // namespace KPlatformUtility

namespace KPlatformUtilityWin
{

class CProfile : public KPlatformUtility::CProfile
{
public:
    static constexpr u32 kFlagCount = 512;

    u32 GetAchievementFlagCount() const { return m_AchievementFlagCount; }
    u8* GetAchievementFlags() { return m_AchievementFlags; }
    const u8* GetAchievementFlags() const { return m_AchievementFlags; }

private:
    u32 m_AchievementFlagCount = kFlagCount;
    u8 m_AchievementFlags[kFlagCount] = {};
};

class CProfileManager : public KPlatformUtility::CProfileManager
{
public:
    static constexpr u32 kPathSize = 260;
    static constexpr const char* kMakerFolder = "QuorlanStudio";
    static constexpr const char* kFlagsFile = "achievement.dat";

    CProfileManager();

    void ResetProfile(s32 index) override;
    void ListProfileNames(std::vector<CKStrUTF8>& out) override;
    // A refused name (see IsValidName, or one another active profile uses)
    // leaves the slot as it was.
    void CreateProfile(s32 index, const char* name) override;
    bool CanCreateProfiles() override { return true; }
    void LoadProfile(s32 index, const char* name) override;
    s32 SignInProfile(KPlatformUtility::CProfile* profile) override;

    // The save folder from the documents folder and the platform system's
    // configuration; creates profile 0 "Default" when it is autoconnected.
    void InitSaveFolder();
    void InitSaveFolder(const char* documents, const char* directory, bool autoconnect);
    void UpdateControllers();
    bool LoadAchievementFlags(CProfile* profile);
    bool SaveAchievementFlags(CProfile* profile);
    bool SetAchievementFlag(CProfile* profile, u32 number);

    const char* GetSaveFolder() const { return m_SaveFolder; }
    // The folder of an active profile (ending in '/'); empty otherwise.
    bool GetProfileFolder(s32 index, char* out, u32 size) const;
    CProfile* GetWinProfile(s32 index) const { return static_cast<CProfile*>(GetProfile(index)); }
    bool IsControllerLost(s32 index) const { return index >= 0 && index < s32(kSlots) && m_ControllerLost[index]; }

private:
    bool SetUpProfile(s32 index, const char* name);
    bool GetFlagsPath(const CProfile* profile, char* out, u32 size) const;

    char m_SaveFolder[kPathSize] = {};
    u8 m_ControllerLost[kSlots] = {};
    bool m_Autoconnected = false;
};

} // namespace KPlatformUtilityWin
