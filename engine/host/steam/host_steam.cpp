/*
 * Keeps achievements and statistics in memory and in a local text file. Setting a value changes
 * m_State at once, but the file changes only when StoreStats or ResetAllStats calls Write. Results
 * are queued in m_Pending and reach the registered targets when RunCallbacks runs, not inside the
 * call that caused them. FormatStoredState and ParseStoredState share one line format and must be
 * changed together. Init creates the one Service that UserStats, User and Utils hand out, and
 * Shutdown destroys it, even from inside a callback. Nothing here takes a lock.
 */
#include "host/steam/host_steam.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace JxHost::Steam
{

const char* const kStatsFileName = "local_stats.txt";

namespace
{

// The reader compares the whole first line with this text, so changing it makes existing files
// count as damaged and be moved aside.
const char kHeader[] = "local-stats 1";
// Far beyond any file the service writes; a larger one is not ours.
const size_t kMaxStatsFileSize = size_t(4) << 20;

// Names are written unquoted between spaces, one record to a line, so a space or line break inside
// one would split its record. Bytes from 0x80 up are accepted.
bool IsIdentifier(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p <= ' ' || *p == 0x7F)
            return false;
    return true;
}

// A run of spaces counts as one separator and yields no empty words; a blank line gives an empty
// list. Tabs do not separate.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

template <class T> bool ReadNumber(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    // The whole word must be used up: "12x" stops at the 'x' and is refused, and so is a number
    // that does not fit the type.
    return result.ec == std::errc() && result.ptr == end;
}

template <class T> void AppendNumber(std::string& out, T value)
{
    char buffer[64];
    // to_chars ignores the locale and writes the shortest text that reads back as the same value,
    // so a float survives being stored and loaded.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

// Needs at least one word, since w[0] is read unchecked; ParseStoredState skips blank lines first.
// Achievements and statistics enter the state only after their number has parsed, and a repeated
// name replaces the earlier record.
bool ParseLine(const std::vector<std::string>& w, StoredState& state)
{
    if (w[0] == "app" && w.size() == 2)
        return ReadNumber(w[1], state.m_AppId);
    if (w[0] == "ach" && w.size() == 4 && (w[2] == "0" || w[2] == "1"))
    {
        StoredAchievement achievement;
        achievement.m_Achieved = w[2] == "1";
        if (!ReadNumber(w[3], achievement.m_UnlockTime))
            return false;
        state.m_Achievements[w[1]] = achievement;
        return true;
    }
    if (w[0] == "stat" && w.size() == 4 && (w[1] == "i" || w[1] == "f"))
    {
        StoredStat stat;
        stat.m_IsFloat = w[1] == "f";
        // The type letter picks the field: "stat i kills 12" fills m_Int, while "stat i kills 1.5"
        // is refused because the integer ends at the point.
        if (!(stat.m_IsFloat ? ReadNumber(w[3], stat.m_Float) : ReadNumber(w[3], stat.m_Int)))
            return false;
        state.m_Stats[w[2]] = stat;
        return true;
    }
    return false;
}

// Closes the descriptor on every way out of a scope. A negative value means there is nothing to
// close.
struct FdCloser
{
    int m_Fd;
    ~FdCloser()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
};

// write may take only part of the text, so the loop goes on from done until everything is written
// or an error other than EINTR comes up.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// missing tells an absent file from one that cannot be read, because Load simply starts empty for
// the first and moves the second aside. After a failure out may hold part of the text.
bool ReadWhole(const std::string& path, std::string& out, bool& missing)
{
    missing = false;
    FdCloser fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.m_Fd < 0)
    {
        missing = errno == ENOENT;
        return false;
    }
    char buffer[4096];
    for (;;)
    {
        ssize_t n = ::read(fd.m_Fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Tested before appending, so out never grows past the limit of 4194304 bytes.
        if (out.size() + size_t(n) > kMaxStatsFileSize)
            return false;
        out.append(buffer, size_t(n));
    }
}

bool UsableFolder(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/')
        return false;
    // Creates each level in turn: "/a/b" gives "/a", then find answers npos, the whole "/a/b" is
    // made and the loop ends.
    for (size_t slash = 1; slash != std::string::npos;)
    {
        slash = folder.find('/', slash + 1);
        std::string part = folder.substr(0, slash);
        // EEXIST is the normal answer for levels already there. If the last one is a plain file,
        // the stat below finds out.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(folder.c_str(), W_OK) == 0;
}

// Null until Init succeeds and again after Shutdown.
std::unique_ptr<Service> s_Service;

} // namespace

// Writes the header, the app line and one line per record, for example "ach WIN 1 500" or "stat i
// kills 12". Names go in as they are, which is why the setters insist on IsIdentifier.
std::string FormatStoredState(const StoredState& state)
{
    std::string out = kHeader;
    out += "\napp ";
    AppendNumber(out, state.m_AppId);
    out += '\n';
    for (const auto& [name, achievement] : state.m_Achievements)
    {
        out += "ach " + name + (achievement.m_Achieved ? " 1 " : " 0 ");
        AppendNumber(out, achievement.m_UnlockTime);
        out += '\n';
    }
    for (const auto& [name, stat] : state.m_Stats)
    {
        out += stat.m_IsFloat ? "stat f " : "stat i ";
        out += name + ' ';
        if (stat.m_IsFloat)
            AppendNumber(out, stat.m_Float);
        else
            AppendNumber(out, stat.m_Int);
        out += '\n';
    }
    return out;
}

// Clears state first, so nothing from before the call remains, even on false. Only a wrong header
// fails the whole text; a bad line after it costs just that line and adds a warning when a list is
// given.
bool ParseStoredState(const char* data, size_t size, StoredState& state, std::vector<std::string>* warnings)
{
    state = StoredState();
    std::string text(data, size);
    size_t lineEnd = text.find('\n');
    // Without a line break lineEnd is npos and substr takes everything, so a header alone is a
    // valid, empty file.
    std::string header = text.substr(0, lineEnd);
    // Accepts files whose lines end in "\r\n".
    if (!header.empty() && header.back() == '\r')
        header.pop_back();
    if (header != kHeader)
        return false;
    size_t lineNumber = 1;
    while (lineEnd != std::string::npos)
    {
        size_t start = lineEnd + 1;
        lineEnd = text.find('\n', start);
        // A last line without a line break is still read; lineEnd is npos by then and ends the
        // loop.
        std::string line = text.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words = SplitWords(line);
        if (words.empty())
            continue;
        if (!ParseLine(words, state) && warnings)
            warnings->push_back("local_stats.txt: line " + std::to_string(lineNumber) + " skipped");
    }
    return true;
}

Service::Service(ServiceOptions options) : m_Options(std::move(options)), m_Alive(std::make_shared<bool>(true))
{
    std::string folder = m_Options.m_StorageFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // An unusable folder leaves m_StatsPath empty. Write then returns false, while setting and
    // reading values in memory goes on working.
    if (!UsableFolder(folder))
    {
        Warn("statistics folder \"" + m_Options.m_StorageFolder +
             "\" is not usable: achievements are kept in memory only");
        m_State.m_AppId = m_Options.m_AppId;
        return;
    }
    m_StatsPath = folder + "/" + kStatsFileName;
    Load();
}

// RunCallbacks holds its own reference to this flag and reads it after each handler, so it must
// turn false when the object goes.
Service::~Service()
{
    *m_Alive = false;
}

void Service::Warn(const std::string& text)
{
    if (m_Options.m_WarningHook)
        m_Options.m_WarningHook(Severity::Warning, text.c_str());
    else
        std::fprintf(stderr, "statistics: %s\n", text.c_str());
}

// Ends in one of three ways: the file is read, it is absent and the state starts empty, or it is
// damaged and gets moved aside before the state starts empty.
void Service::Load()
{
    std::string text;
    bool missing = false;
    std::vector<std::string> warnings;
    if (ReadWhole(m_StatsPath, text, missing) && ParseStoredState(text.data(), text.size(), m_State, &warnings))
    {
        for (const std::string& warning : warnings)
            Warn(warning);
        // The id from the options replaces the one in the file.
        m_State.m_AppId = m_Options.m_AppId;
        return;
    }
    m_State = StoredState();
    m_State.m_AppId = m_Options.m_AppId;
    // An absent file is no cause for a warning. The path is kept, so the first Write creates the
    // file.
    if (missing)
        return;
    // The time in seconds keeps files set aside at different moments from replacing each other.
    std::string aside = m_StatsPath + ".bad-" + std::to_string(s64(std::time(nullptr)));
    if (::rename(m_StatsPath.c_str(), aside.c_str()) == 0)
        Warn("damaged statistics file moved to \"" + aside + "\"");
    else
    {
        // Never overwrite what could not be read and not be moved.
        Warn("damaged statistics file \"" + m_StatsPath + "\" cannot be moved aside: nothing is stored");
        // With an empty path every later Write fails, which leaves the unreadable file untouched.
        m_StatsPath.clear();
    }
}

// Writes a temporary file, flushes it and renames it over the old one, so a crash leaves either
// the old or the new content and not half a file. The flush must come before the rename, or the
// name could point at data not yet on disk.
bool Service::Write()
{
    if (m_StatsPath.empty())
        return false;
    std::string folder = m_StatsPath.substr(0, m_StatsPath.rfind('/'));
    // The temporary file lies in the same folder because rename cannot move a file to another file
    // system.
    std::string temp = m_StatsPath + ".tmpXXXXXX";
    FdCloser fd{::mkostemp(&temp[0], O_CLOEXEC)};
    if (fd.m_Fd < 0)
        return false;
    bool ok = WriteAll(fd.m_Fd, FormatStoredState(m_State)) && ::fsync(fd.m_Fd) == 0;
    // close stands first so that it runs even after a failed write; it can itself report a write
    // error.
    ok = ::close(fd.m_Fd) == 0 && ok;
    // Keeps FdCloser from closing the number a second time, when it may already belong to another
    // file.
    fd.m_Fd = -1;
    if (!ok || ::rename(temp.c_str(), m_StatsPath.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself lasting. Its result is not used, since the new
    // file is already in place.
    FdCloser dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.m_Fd >= 0)
        ::fsync(dir.m_Fd);
    return true;
}

const SchemaEntry* Service::FindSchema(const char* name) const
{
    for (const SchemaEntry& entry : m_Options.m_Schema)
        if (name && std::strcmp(entry.m_ApiName, name) == 0)
            return &entry;
    return nullptr;
}

// The values were loaded by the constructor, so there is nothing to fetch; only the answer is
// queued for the next RunCallbacks.
bool Service::RequestCurrentStats()
{
    m_Pending.push_back({eStatsReceived, eResultOK, std::string()});
    return true;
}

// The return value says whether the achievement is known, from the state or the schema, and
// achieved whether it is earned. One that is in the schema but not yet set gives true with
// achieved false.
bool Service::GetAchievement(const char* name, bool& achieved) const
{
    achieved = false;
    if (!IsIdentifier(name))
        return false;
    auto it = m_State.m_Achievements.find(name);
    if (it != m_State.m_Achievements.end())
        achieved = it->second.m_Achieved;
    return it != m_State.m_Achievements.end() || FindSchema(name) != nullptr;
}

// A name missing from the schema is returned as its own display name, in which case the result is
// the caller's pointer and lives only as long as that. Other lookups without a text give "", not
// null.
const char* Service::GetAchievementDisplayAttribute(const char* name, const char* key) const
{
    const SchemaEntry* entry = FindSchema(name);
    bool wantsName = key && std::strcmp(key, "name") == 0;
    if (entry == nullptr)
        return wantsName && name ? name : "";
    if (wantsName)
        return entry->m_Name ? entry->m_Name : "";
    if (key && std::strcmp(key, "desc") == 0)
        return entry->m_Description ? entry->m_Description : "";
    return "";
}

// Setting an achievement again keeps the first unlock time and queues no second notice. The name
// waits in m_NewlySet until StoreStats.
bool Service::SetAchievement(const char* name)
{
    if (!IsIdentifier(name))
        return false;
    StoredAchievement& achievement = m_State.m_Achievements[name];
    if (achievement.m_Achieved)
        return true;
    achievement.m_Achieved = true;
    achievement.m_UnlockTime = s64(std::time(nullptr));
    m_NewlySet.push_back(name);
    return true;
}

bool Service::ClearAchievement(const char* name)
{
    if (!IsIdentifier(name))
        return false;
    auto it = m_State.m_Achievements.find(name);
    // The entry is reset and not erased, so GetAchievement still knows a name that is not in the
    // schema.
    if (it != m_State.m_Achievements.end())
        it->second = StoredAchievement();
    // Without this the next StoreStats would announce an achievement that has been cleared.
    m_NewlySet.erase(std::remove(m_NewlySet.begin(), m_NewlySet.end(), name), m_NewlySet.end());
    return true;
}

// Queues the achievement events ahead of the one for the store as a whole, so targets hear them in
// that order. m_NextStoreResult stands in for the result of one call and then returns to
// eResultOK; a failed write reports eResultFail instead.
bool Service::StoreStats()
{
    bool ok = Write();
    for (const std::string& name : m_NewlySet)
        m_Pending.push_back({eAchievementStored, eResultOK, name});
    m_NewlySet.clear();
    int result = ok ? m_NextStoreResult : int(eResultFail);
    m_NextStoreResult = eResultOK;
    m_Pending.push_back({eStatsStored, result, std::string()});
    return ok;
}

// Writes at once and queues no event. The values stay cleared in memory even when the write fails.
bool Service::ResetAllStats(bool achievementsToo)
{
    m_State.m_Stats.clear();
    if (achievementsToo)
    {
        m_State.m_Achievements.clear();
        m_NewlySet.clear();
    }
    return Write();
}

// Fails for a null or unknown name and for a float statistic, leaving value untouched.
bool Service::GetStat(const char* name, s32& value) const
{
    auto it = name ? m_State.m_Stats.find(name) : m_State.m_Stats.end();
    if (it == m_State.m_Stats.end() || it->second.m_IsFloat)
        return false;
    value = it->second.m_Int;
    return true;
}

bool Service::GetStat(const char* name, float& value) const
{
    auto it = name ? m_State.m_Stats.find(name) : m_State.m_Stats.end();
    if (it == m_State.m_Stats.end() || !it->second.m_IsFloat)
        return false;
    value = it->second.m_Float;
    return true;
}

// A name keeps the type of its first value: an integer for a float statistic is refused and the
// old value stays.
bool Service::SetStat(const char* name, s32 value)
{
    if (!IsIdentifier(name))
        return false;
    auto it = m_State.m_Stats.find(name);
    if (it != m_State.m_Stats.end() && it->second.m_IsFloat)
        return false;
    StoredStat& stat = m_State.m_Stats[name];
    stat.m_Int = value;
    return true;
}

bool Service::SetStat(const char* name, float value)
{
    if (!IsIdentifier(name))
        return false;
    auto it = m_State.m_Stats.find(name);
    if (it != m_State.m_Stats.end() && !it->second.m_IsFloat)
        return false;
    StoredStat& stat = m_State.m_Stats[name];
    // GetStat and FormatStoredState choose the field by this flag, so it has to be set together
    // with m_Float.
    stat.m_IsFloat = true;
    stat.m_Float = value;
    return true;
}

// Only the pointer is kept, so a target must be unregistered before it is destroyed. One target
// may be registered for several kinds.
void Service::RegisterCallback(CallbackKind kind, ICallbackTarget* target)
{
    if (target != nullptr)
        m_Targets.push_back({kind, target});
}

// Removes the target from every kind it was registered for.
void Service::UnregisterCallback(ICallbackTarget* target)
{
    m_Targets.erase(std::remove_if(m_Targets.begin(), m_Targets.end(),
                                   [target](const auto& entry) { return entry.second == target; }),
                    m_Targets.end());
}

bool Service::Deliver(const Pending& event, ICallbackTarget* target) const
{
    u64 gameId = m_Options.m_AppId;
    switch (event.m_Kind)
    {
    case eStatsReceived:
        target->OnStatsReceived({gameId, event.m_Result, UserId()});
        return true;
    case eStatsStored:
        target->OnStatsStored({gameId, event.m_Result});
        return true;
    case eAchievementStored:
        target->OnAchievementStored({gameId, false, event.m_Name, 0, 0});
        return true;
    }
    return false;
}

void Service::RunCallbacks()
{
    std::vector<Pending> round;
    // Taking the queue away gives this round a fixed list. Events queued by a handler, say one
    // that calls StoreStats, wait for the next call and cannot keep this loop running.
    round.swap(m_Pending);
    // A handler may destroy this object; the local copy keeps the flag readable when m_Alive is
    // gone.
    std::shared_ptr<bool> alive = m_Alive;
    for (const Pending& event : round)
    {
        // A handler of the event before may have shut the service down.
        if (!*alive)
            return;
        // Handlers may change m_Targets, so the loop walks a copy. A target added during one event
        // is first called for the next.
        std::vector<std::pair<CallbackKind, ICallbackTarget*>> targets = m_Targets;
        for (const auto& [kind, target] : targets)
        {
            // A handler may have shut the service down.
            if (!*alive)
                return;
            if (kind != event.m_Kind)
                continue;
            // A handler may have unregistered a later target.
            bool stillRegistered = std::any_of(m_Targets.begin(), m_Targets.end(),
                                               [target = target](const auto& entry) { return entry.second == target; });
            if (stillRegistered)
                Deliver(event, target);
        }
    }
}

bool Init(ServiceOptions options)
{
    if (options.m_FailInit)
        return false;
    // The new Service is fully built, its file loaded, before the assignment destroys an earlier
    // one.
    s_Service = std::make_unique<Service>(std::move(options));
    return true;
}

// Pointers obtained from UserStats, User or Utils are invalid after this.
void Shutdown()
{
    s_Service.reset();
}

Service* UserStats()
{
    return s_Service.get();
}

Service* User()
{
    return s_Service.get();
}

Service* Utils()
{
    return s_Service.get();
}

void RunCallbacks()
{
    if (s_Service)
        s_Service->RunCallbacks();
}

} // namespace JxHost::Steam
