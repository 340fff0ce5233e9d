/*
 * Supplies the Windows side of the platform system: creates the managers, reads the game's
 * settings from an XML file and maps the user's system language and location to the engine's
 * indices. Init runs the shared part first, then loads the configuration and passes the save types
 * on to the save manager. Update adds controller, save and Steam work to the shared update, and
 * because blocking waits call the same virtual method, that work goes on during them too.
 */
#include "jx_platform/system/jx_platform_system_win.h"

#include "host/steam/host_steam.h"
#include "host/win/host_locale.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/save/jx_profile.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/system/jx_achievements.h"
#include "jx_platform/system/jx_platform_ui.h"

#include <cstring>
#include <memory>

namespace KPlatformUtility
{

// Missing attributes give size 0 and every flag off except can_delete, so a save type can be
// deleted unless the file says otherwise.
void CSaveObjectType::Load(const CKXmlNode& node)
{
    node.GetAttributeText("type", m_Type, sizeof(m_Type));
    m_Size = node.GetAttributeInt("size", 0);
    m_Mandatory = node.GetAttributeBool("mandatory", false) ? 1 : 0;
    m_ProgressionData = node.GetAttributeBool("progression_data", false) ? 1 : 0;
    m_CanDelete = node.GetAttributeBool("can_delete", true) ? 1 : 0;
}

} // namespace KPlatformUtility

namespace KPlatformUtilityWin
{
namespace
{

const char kDefaultPath[] = "Default Path";

// Primary language identifier -> language index. Spanish (0x0A) selects the
// "sp" index like every other listed language.
const s32 kLanguages[][2] = {
    {0x09, 0},  {0x0C, 1},    {0x07, 2},  {0x10, 3},  {0x0A, 4},  {0x13, 5},  {0x11, 6},  {0x16, 7},  {0x19, 9},
    {0x12, 10}, {0x7C04, 11}, {0x04, 12}, {0x15, 13}, {0x0B, 14}, {0x1D, 15}, {0x06, 16}, {0x14, 17},
};

const s32 kGeoRegions[][2] = {
    {12, 1},   {14, 2},   {21, 3},   {32, 4},   {39, 5},   {46, 6},   {45, 7},   {51, 8},   {75, 9},
    {61, 10},  {77, 11},  {84, 12},  {94, 13},  {98, 14},  {104, 15}, {109, 16}, {113, 17}, {68, 18},
    {118, 19}, {122, 20}, {134, 21}, {166, 22}, {176, 23}, {183, 24}, {177, 25}, {191, 26}, {193, 27},
    {215, 29}, {143, 30}, {209, 31}, {217, 32}, {221, 33}, {223, 34}, {237, 35}, {242, 0},  {244, 37},
};

// Accepts "PC" in any letter case and nothing longer. The tests stop at the first mismatch, so a
// shorter string is not read past its terminator.
bool IsPc(const char* id)
{
    return (id[0] == 'P' || id[0] == 'p') && (id[1] == 'C' || id[1] == 'c') && id[2] == 0;
}

// An unlisted key gives 0, which is also a real index: language 0 is "en", and 242 maps to region
// 0.
s32 Find(const std::map<s32, s32>& map, s32 key)
{
    auto it = map.find(key);
    return it != map.end() ? it->second : 0;
}

} // namespace

CPlatformSystem::CPlatformSystem()
{
    new CProfileManager();
    new KPlatformUtilitySteam::CAchievementManager();
    new CSaveManager();
    new KPlatformUtility::CContentManager();
    std::strcpy(m_ProfileSaveDirectory, kDefaultPath);
    for (const auto& pair : kLanguages)
        m_WinLanguages[pair[0]] = pair[1];
    for (const auto& pair : kGeoRegions)
        m_GeoRegions[pair[0]] = pair[1];
}

// The managers made in the constructor are not deleted here. DestroyPlatformManagers deletes them
// before this object, so on that path Steam shuts down after the achievement manager is gone.
CPlatformSystem::~CPlatformSystem()
{
    JxHost::Steam::Shutdown();
    m_WinLanguages.clear();
    m_GeoRegions.clear();
}

s32 CPlatformSystem::Init(const char* configPath, KPlatformUtility::CSystemCallbacks* callbacks,
                          KPlatformUtility::CSyncPlatformProcess* syncProcess,
                          KPlatformUtility::CPlatformUI* platformUI, void* ignored)
{
    KPlatformUtility::CPlatformSystem::Init(configPath, callbacks, syncProcess, platformUI, ignored);
    ReadConfiguration(configPath);
    // The types exist only after the configuration has been read. The save manager gets
    // references, while m_SaveTypes keeps the objects; holding them by pointer keeps their
    // addresses stable when the vector grows.
    if (auto* saves = KPlatformUtility::CSaveManager::GetInstance())
        for (const auto& type : m_SaveTypes)
            saves->AddSaveType(*type);
    // InitSaveFolder is reached through the Windows profile manager type; if the instance is
    // missing or of another type, the cast gives null and the step is skipped.
    if (auto* profiles = dynamic_cast<CProfileManager*>(KPlatformUtility::CProfileManager::GetInstance()))
        profiles->InitSaveFolder();
    ClearTask();
    return 0;
}

void CPlatformSystem::ReadConfiguration(const char* path)
{
    // A null or empty path leads to a null stream, which LoadConfiguration accepts: the settings
    // then keep their values and the title becomes "Unknown".
    std::unique_ptr<CKFile> file(path && path[0] ? KFileOpen(path, eRead) : nullptr);
    LoadConfiguration(file.get());
}

void CPlatformSystem::LoadConfiguration(CKStream* stream)
{
    bool titleRead = false;
    CKXmlNodeLite document;
    if (stream && document.Load(stream))
    {
        // Only the first platform element whose id is "PC" is used: others before it are skipped,
        // and the break ignores those after it. Its settings and save parts are each optional.
        for (CKXmlNode* platform = document.GetChild("platform"); platform;
             platform = platform->GetNextSibling("platform"))
        {
            char id[256] = {};
            if (!platform->GetAttributeText("id", id, sizeof(id)) || !IsPc(id))
                continue;
            if (CKXmlNode* settings = platform->GetChild("settings"))
            {
                m_AgeRating = settings->GetAttributeInt("age_rating", 0);
                if (!settings->GetAttributeText("profile_save_directory", m_ProfileSaveDirectory, kPathSize))
                    std::strcpy(m_ProfileSaveDirectory, kDefaultPath);
                m_DefaultProfileAutoconnected =
                    settings->GetAttributeBool("default_profile_autoconnected", false) ? 1 : 0;
                char title[1024] = {};
                if (settings->GetAttributeText("title", title, sizeof(title)))
                {
                    m_Title.AssignUTF8(title);
                    titleRead = true;
                }
            }
            if (CKXmlNode* save = platform->GetChild("save"))
            {
                for (CKXmlNode* item = save->GetChild("save_item"); item; item = item->GetNextSibling("save_item"))
                {
                    auto type = std::make_unique<CSaveObjectType>();
                    type->Load(*item);
                    m_SaveTypes.push_back(std::move(type));
                }
            }
            break;
        }
    }
    // Covers a missing stream, a failed load, no matching platform and a missing title alike.
    if (!titleRead)
        m_Title.AssignUTF8("Unknown");
}

// The shared update goes first, so a queued message is opened before controllers, saves and Steam
// callbacks are served.
void CPlatformSystem::Update(u32 elapsed)
{
    KPlatformUtility::CPlatformSystem::Update(elapsed);
    if (auto* profiles = dynamic_cast<CProfileManager*>(KPlatformUtility::CProfileManager::GetInstance()))
        profiles->UpdateControllers();
    if (auto* saves = KPlatformUtility::CSaveManager::GetInstance())
        saves->Update(elapsed);
    JxHost::Steam::RunCallbacks();
}

s32 CPlatformSystem::GetUserPrimaryLanguage() const
{
    return JxHost::Win::UserPrimaryLanguageNumber();
}

s32 CPlatformSystem::GetUserGeoLocation() const
{
    return JxHost::Win::UserGeoNumber();
}

s32 CPlatformSystem::LanguageFromPrimary(s32 primary) const
{
    // Only the low byte is looked up: 0x040C becomes 0x0C and gives index 1, "fr".
    return Find(m_WinLanguages, primary & 0xFF);
}

s32 CPlatformSystem::RegionFromGeo(s32 geo) const
{
    return Find(m_GeoRegions, geo);
}

// Overrides the base's fixed 0. The default CSystemCallbacks calls this through the singleton, so
// a game without its own language hook gets the Windows user's language.
s32 CPlatformSystem::GetLanguage()
{
    return LanguageFromPrimary(GetUserPrimaryLanguage());
}

s32 CPlatformSystem::GetRegion()
{
    return RegionFromGeo(GetUserGeoLocation());
}

} // namespace KPlatformUtilityWin
