// A local statistics and achievements service: the user is always logged
// on, achievements and statistics live in "local_stats.txt" in a folder of
// the user's, and every answer reaches its listeners only from
// RunCallbacks(), on the thread that calls it (the main thread). Texts are
// UTF-8 from the schema the game compiles in.
#pragma once

#include "host/base/host_types.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace JxHost::Steam
{

struct SchemaEntry
{
    const char* m_ApiName;
    const char* m_Name;        // UTF-8
    const char* m_Description; // UTF-8
};

enum class Severity
{
    Info,
    Warning,
};
using WarningHook = std::function<void(Severity severity, const char* text)>;

struct ServiceOptions
{
    std::string m_StorageFolder; // OS path; empty or unusable: memory only
    u32 m_AppId = 0;
    std::vector<SchemaEntry> m_Schema;
    bool m_LoggedOn = true;
    bool m_FailInit = false; // tests: Init answers false
    WarningHook m_WarningHook;
};

enum CallbackKind : int
{
    eStatsReceived = 1101,
    eStatsStored = 1102,
    eAchievementStored = 1103,
};

enum Result : int
{
    eResultOK = 1,
    eResultFail = 2,
    eResultInvalidParam = 8, // some statistics failed to validate
};

struct StatsReceivedEvent
{
    u64 m_GameId;
    int m_Result;
    u64 m_UserId;
};
struct StatsStoredEvent
{
    u64 m_GameId;
    int m_Result;
};
struct AchievementStoredEvent
{
    u64 m_GameId;
    bool m_IsGroup;
    std::string m_Name;
    u32 m_Current;
    u32 m_Max;
};

class ICallbackTarget
{
public:
    virtual ~ICallbackTarget() = default;
    virtual void OnStatsReceived(const StatsReceivedEvent&) {}
    virtual void OnStatsStored(const StatsStoredEvent&) {}
    virtual void OnAchievementStored(const AchievementStoredEvent&) {}
};

// What is kept in the file.
struct StoredAchievement
{
    bool m_Achieved = false;
    s64 m_UnlockTime = 0;
};
struct StoredStat
{
    bool m_IsFloat = false;
    s32 m_Int = 0;
    float m_Float = 0.0f;
};
struct StoredState
{
    u32 m_AppId = 0;
    std::map<std::string, StoredAchievement> m_Achievements;
    std::map<std::string, StoredStat> m_Stats;
};

// The stored file's text. Parsing: false for an unknown header (the state
// is then left empty); bad lines are skipped and described in *warnings.
std::string FormatStoredState(const StoredState& state);
bool ParseStoredState(const char* data, size_t size, StoredState& state, std::vector<std::string>* warnings);

extern const char* const kStatsFileName; // "local_stats.txt"

class Service
{
public:
    explicit Service(ServiceOptions options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    bool IsLoggedOn() const { return m_Options.m_LoggedOn; }
    u64 UserId() const { return 0x0110000100000001ull; }
    u32 AppId() const { return m_Options.m_AppId; }
    bool IsMemoryOnly() const { return m_StatsPath.empty(); }

    void SetWarningHook(WarningHook hook) { m_Options.m_WarningHook = std::move(hook); }

    bool RequestCurrentStats();
    u32 GetNumAchievements() const { return u32(m_Options.m_Schema.size()); }
    bool GetAchievement(const char* name, bool& achieved) const;
    // "name" or "desc"; without a schema entry "name" gives the API name.
    const char* GetAchievementDisplayAttribute(const char* name, const char* key) const;
    bool SetAchievement(const char* name);
    bool ClearAchievement(const char* name);
    bool StoreStats();
    bool ResetAllStats(bool achievementsToo);
    bool GetStat(const char* name, s32& value) const;
    bool GetStat(const char* name, float& value) const;
    bool SetStat(const char* name, s32 value);
    bool SetStat(const char* name, float value);

    void RegisterCallback(CallbackKind kind, ICallbackTarget* target);
    void UnregisterCallback(ICallbackTarget* target);
    // Tests: the StatsStored result of the next successful store.
    void SimulateNextStoreResult(int result) { m_NextStoreResult = result; }

    void RunCallbacks();
    const StoredState& GetState() const { return m_State; }

private:
    struct Pending
    {
        CallbackKind m_Kind;
        int m_Result;
        std::string m_Name;
    };

    void Warn(const std::string& text);
    void Load();
    bool Write();
    const SchemaEntry* FindSchema(const char* name) const;
    bool Deliver(const Pending& event, ICallbackTarget* target) const;

    ServiceOptions m_Options;
    std::string m_StatsPath;
    StoredState m_State;
    std::vector<std::string> m_NewlySet;
    std::vector<Pending> m_Pending;
    std::vector<std::pair<CallbackKind, ICallbackTarget*>> m_Targets;
    int m_NextStoreResult = eResultOK;
    std::shared_ptr<bool> m_Alive;
};

// The process's service. Init makes it (false only when told to fail);
// Shutdown drops it with every pending callback, writing nothing.
bool Init(ServiceOptions options);
void Shutdown();
// Null before Init and after Shutdown.
Service* UserStats();
Service* User();
Service* Utils();
// Delivers the queued callbacks; nothing without a service.
void RunCallbacks();

} // namespace JxHost::Steam
