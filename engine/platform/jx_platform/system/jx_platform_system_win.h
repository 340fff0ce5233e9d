// The platform system the game creates on this platform: the concrete
// managers, the platform configuration ("common/platform_utility/
// config.xmc"), the user's language and region from the locale, and the
// per-frame pump of the statistics service's callbacks.
#pragma once

#include "jx_platform/system/jx_platform_system.h"

#include <map>
#include <memory>
#include <vector>

class CKStream;
class CKXmlNode;

namespace KPlatformUtility
{

// One declared save type.
class CSaveObjectType
{
public:
    virtual ~CSaveObjectType() = default;
    virtual void Load(const CKXmlNode& node);

    char m_Type[256] = {};
    s32 m_Size = 0;
    u8 m_Mandatory = 0;
    u8 m_ProgressionData = 0;
    u8 m_CanDelete = 1;
};

} // namespace KPlatformUtility

namespace KPlatformUtilityWin
{

class CSaveObjectType : public KPlatformUtility::CSaveObjectType
{
};

class CPlatformSystem : public KPlatformUtility::CPlatformSystem
{
public:
    static constexpr u32 kPathSize = 260;

    CPlatformSystem();
    ~CPlatformSystem() override;

    s32 Init(const char* configPath, KPlatformUtility::CSystemCallbacks* callbacks,
             KPlatformUtility::CSyncPlatformProcess* syncProcess, KPlatformUtility::CPlatformUI* platformUI,
             void* ignored) override;
    void Update(u32 elapsed) override;
    s32 GetLanguage() override;
    s32 GetRegion() override;

    // The primary language identifier and the geographical location number
    // as the platform reports them (the user's locale).
    virtual s32 GetUserPrimaryLanguage() const;
    virtual s32 GetUserGeoLocation() const;
    s32 LanguageFromPrimary(s32 primary) const;
    s32 RegionFromGeo(s32 geo) const;

    const char* GetProfileSaveDirectory() const { return m_ProfileSaveDirectory; }
    bool IsDefaultProfileAutoconnected() const { return m_DefaultProfileAutoconnected != 0; }
    // The save types the configuration declares, in order (the save manager's list).
    const std::vector<std::unique_ptr<KPlatformUtility::CSaveObjectType>>& GetSaveTypes() const { return m_SaveTypes; }

    // Reads the platform configuration from a compiled document; a null or
    // unreadable stream leaves the defaults.
    void LoadConfiguration(CKStream* stream);

private:
    void ReadConfiguration(const char* path);

    std::map<s32, s32> m_WinLanguages;
    std::map<s32, s32> m_GeoRegions;
    char m_ProfileSaveDirectory[kPathSize] = {};
    u8 m_DefaultProfileAutoconnected = 0;
    std::vector<std::unique_ptr<KPlatformUtility::CSaveObjectType>> m_SaveTypes;
};

} // namespace KPlatformUtilityWin
