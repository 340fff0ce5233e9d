// The save manager on the platform system of this platform: file names and
// places, the indicator timing, round trips of every part, listing with
// dates, and every failure path with its dialog.
#include <gtest/gtest.h>

#include "jx_core/system/jx_time.h"
#include "jx_platform/save/jx_profile.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/save/jx_secured_file.h"
#include "jx_platform/system/jx_platform_system_win.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/save_doubles.h"
#include "xmlc/xmlc.h"

#include <cstdlib>
#include <ctime>

using namespace KPlatformUtility;
using SaveTest::DocumentsFolder;
using SaveTest::GameSave;
using SaveTest::ScriptedUI;
using SaveTest::WriteSaveConfig;

namespace
{

struct HeaderCallbacks : CSystemCallbacks
{
    bool m_AcceptHeaders = true;
    bool OnFileError(const char*, u32, u32) override { return false; }
    bool AcceptSaveHeader(CSaveObject*, const u32[4]) override { return m_AcceptHeaders; }
};

class SaveManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (u32 i = 0; i < CPlatformTexts::kCount; ++i)
            m_Texts.m_Texts.emplace(CPlatformTexts().GetId(i), "text " + std::to_string(i));
        CPlatformTexts::DestroyInstance();
        SetTextLookup(&m_Texts);
        WriteSaveConfig(m_Docs);
        m_System = new KPlatformUtilityWin::CPlatformSystem();
        m_UI = new ScriptedUI();
        m_System->Init((m_Docs.Engine() + "config.xmc").c_str(), &m_Callbacks, &m_Sync, m_UI, nullptr);
        m_Saves = dynamic_cast<KPlatformUtilityWin::CSaveManager*>(CSaveManager::GetInstance());
        m_Profiles = dynamic_cast<KPlatformUtilityWin::CProfileManager*>(CProfileManager::GetInstance());
        ASSERT_NE(m_Saves, nullptr);
        ASSERT_NE(m_Profiles, nullptr);
        ASSERT_NE(m_Profiles->GetActiveProfile(0), nullptr);
    }
    void TearDown() override
    {
        DestroyPlatformManagers();
        SetTextLookup(nullptr);
    }
    // One frame of the game: the update, then the display's end of frame.
    void Frame(u32 elapsed = 16)
    {
        m_System->Update(elapsed);
        m_System->UpdateDialogs();
    }
    // Frames until the save task ends (at most count).
    void RunUntilDone(int count = 50, u32 elapsed = 100)
    {
        for (int i = 0; i < count && m_Saves->IsTaskRunning(); ++i)
            Frame(elapsed);
    }
    std::string ProfileOs() const { return m_Docs.Os() + "QuorlanStudio/Game Saves/Default/"; }

    DocumentsFolder m_Docs;
    PlatformTest::Texts m_Texts;
    HeaderCallbacks m_Callbacks;
    std::vector<std::string> m_WaitLog;
    PlatformTest::SyncProcess m_Sync{&m_WaitLog};
    KPlatformUtilityWin::CPlatformSystem* m_System = nullptr;
    ScriptedUI* m_UI = nullptr;
    KPlatformUtilityWin::CSaveManager* m_Saves = nullptr;
    KPlatformUtilityWin::CProfileManager* m_Profiles = nullptr;
};

// A tick source that moves 40 ms on every read, for the blocking waits.
s64 s_FakeTicks = 0;
s64 FakeTicks()
{
    return s_FakeTicks += 40;
}

} // namespace

TEST_F(SaveManager, GameSaveGoesToTheProfileFolderAndShowsSavingFor3000Ms)
{
    EXPECT_EQ(m_Saves->FindSaveType("Saves")->m_Size, 256);
    SaveTest::GameSave object(u32(m_Saves->FindSaveType("Saves")->m_Size));
    ASSERT_EQ(m_Saves->SaveObject(&object, 0, 1, true), eResultPending);
    const std::string path = ProfileOs() + "_Saves.sav";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 256u + 4);
    EXPECT_FALSE(std::filesystem::exists(ProfileOs() + "Saves"));
    EXPECT_EQ(m_Saves->GetStorageState(), eStorageSaving);
    for (int i = 0; i < 29; ++i)
        Frame(100);
    Frame(99);
    EXPECT_TRUE(m_Saves->IsTaskRunning());
    EXPECT_EQ(m_Saves->GetStorageState(), eStorageSaving);
    Frame(1);
    EXPECT_FALSE(m_Saves->IsTaskRunning());
    EXPECT_EQ(m_Saves->GetTaskResult(), eResultSuccess);
    EXPECT_EQ(m_Saves->GetStorageState(), eStorageNone);
    Frame();
    // Drawn in every frame that ended with the indicator on: 29 + 1.
    EXPECT_EQ(m_UI->m_Indicators, std::vector<s32>(30, eStorageSaving));
    EXPECT_EQ(std::count(m_UI->m_Log.begin(), m_UI->m_Log.end(), "show 4"), 1);
    EXPECT_EQ(std::count(m_UI->m_Log.begin(), m_UI->m_Log.end(), "hide 4"), 1);
}

TEST_F(SaveManager, LoadingDecodesOnlyAfterTheIndicatorAndRecordsTheFile)
{
    GameSave object;
    m_Saves->SaveObject(&object, 0, 0, true);
    RunUntilDone();
    object.m_Option = object.m_Progression = "changed";
    ASSERT_EQ(m_Saves->LoadObject(&object, 0, 0, true), eResultPending);
    EXPECT_EQ(m_Saves->GetStorageState(), eStorageLoading);
    for (int i = 0; i < 29; ++i)
        Frame(100);
    EXPECT_EQ(object.m_Deserialized, 0);
    Frame(100);
    EXPECT_EQ(object.m_Deserialized, 1);
    EXPECT_EQ(m_Saves->GetTaskResult(), eResultSuccess);
    EXPECT_EQ(object.m_Option, "volume=7");
    EXPECT_EQ(object.m_Progression, "level=3");

    const CSaveInfo& info = object.GetInfo();
    EXPECT_STREQ(info.m_Name.GetText(), "Saves");
    EXPECT_STREQ(info.m_Prefix.GetText(), "");
    EXPECT_EQ(info.m_FileSize, 260u);
    const std::time_t now = std::time(nullptr);
    const std::tm* utc = std::gmtime(&now);
    EXPECT_EQ(info.m_Year, u32(utc->tm_year + 1900));
    EXPECT_EQ(info.m_Month, u32(utc->tm_mon + 1));
    EXPECT_EQ(info.m_Day, u32(utc->tm_mday));
    EXPECT_LE(info.m_Hour, 23u);
}

TEST_F(SaveManager, EveryPartRoundTripsThroughTheFile)
{
    struct Case
    {
        s32 m_Part;
        const char* m_Option;
        const char* m_Progression;
    } const cases[] = {{0, "o0", "p0"}, {1, "o1", "p0"}, {2, "o1", "p2"}};
    GameSave writer;
    for (const Case& c : cases)
    {
        writer.m_Option = std::string("o") + std::to_string(c.m_Part);
        writer.m_Progression = std::string("p") + std::to_string(c.m_Part);
        m_Saves->SaveObject(&writer, 0, c.m_Part, true);
        RunUntilDone();
        GameSave reader;
        m_Saves->LoadObject(&reader, 0, 0, true);
        RunUntilDone();
        EXPECT_EQ(reader.m_Option, c.m_Option) << c.m_Part;
        EXPECT_EQ(reader.m_Progression, c.m_Progression) << c.m_Part;
    }
}

TEST_F(SaveManager, NamedSavesAreListedWithSizesAndDates)
{
    GameSave object;
    for (const char* name : {"Beta", "Alpha"})
    {
        ASSERT_EQ(m_Saves->SaveObject(&object, name, 0, 0, true), eResultPending);
        RunUntilDone();
    }
    EXPECT_TRUE(std::filesystem::exists(ProfileOs() + "Saves/_Alpha.sav"));
    std::filesystem::create_directories(ProfileOs() + "Saves/_Folder.sav");
    SaveTest::WriteBytes(ProfileOs() + "Saves/nounderscore.sav", {1, 2, 3});
    SaveTest::WriteBytes(ProfileOs() + "Saves/trailing_", {1, 2, 3});
    std::vector<CSaveInfo> infos;
    EXPECT_EQ(m_Saves->ListSaves("Saves", infos, 0), eResultSuccess);
    EXPECT_FALSE(m_Saves->IsTaskRunning());
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_STREQ(infos[0].m_Name.GetText(), "Alpha");
    EXPECT_STREQ(infos[1].m_Name.GetText(), "Beta");
    const std::time_t now = std::time(nullptr);
    for (const CSaveInfo& info : infos)
    {
        EXPECT_EQ(info.m_FileSize, 260u);
        EXPECT_EQ(info.m_Year, u32(std::gmtime(&now)->tm_year + 1900));
    }
    EXPECT_EQ(m_Saves->CheckSave("alpha", "Saves", 0, 0), eResultSuccess);
    EXPECT_EQ(m_Saves->CheckSave("Gamma", "Saves", 0, 0), eResultSaveMissing);
    // By name the sub-folder is the name itself.
    EXPECT_EQ(m_Saves->CheckSave("Alpha", 0, 0), eResultSaveMissing);
}

TEST_F(SaveManager, RequestsWithoutAnActiveProfileEndWith14)
{
    GameSave object;
    std::vector<CSaveInfo> infos;
    const std::function<s32()> requests[] = {
        [&] { return m_Saves->CheckSave("Saves", 3, 0); },
        [&] { return m_Saves->SaveObject(&object, 3, 0, true); },
        [&] { return m_Saves->LoadObject(&object, 3, 0, true); },
        [&] { return m_Saves->LoadOrCreate(&object, 3, 0, true); },
        [&] { return m_Saves->ListSaves("Saves", infos, 16); },
    };
    for (const auto& request : requests)
    {
        EXPECT_EQ(request(), eResultNoActiveProfile);
        EXPECT_FALSE(m_Saves->IsTaskRunning());
        EXPECT_EQ(m_Saves->GetTaskResult(), eResultNoActiveProfile);
    }
    EXPECT_TRUE(std::filesystem::is_empty(ProfileOs()) || !std::filesystem::exists(ProfileOs() + "_Saves.sav"));
}

TEST_F(SaveManager, MissingSaveIsReportedOrCreatedInsideLoadOrCreate)
{
    GameSave object;
    ASSERT_EQ(m_Saves->LoadObject(&object, 0, 0, true), eResultPending);
    EXPECT_EQ(m_Saves->GetState(), KPlatformUtilityWin::CSaveManager::eReportingMissing);
    EXPECT_EQ(m_Saves->GetStorageState(), eStorageNone);
    m_UI->m_Answers = {0};
    RunUntilDone();
    EXPECT_EQ(m_UI->m_Messages, std::vector<std::string>{"text 11/0"});
    EXPECT_EQ(m_Saves->GetTaskResult(), eResultSaveMissing);
    EXPECT_FALSE(std::filesystem::exists(ProfileOs() + "_Saves.sav"));

    // On an empty folder load-or-create writes a fresh save without asking.
    ASSERT_EQ(m_Saves->LoadOrCreate(&object, 0, 0, true), eResultPending);
    EXPECT_EQ(m_Saves->GetStorageState(), eStorageSaving);
    RunUntilDone();
    EXPECT_EQ(m_Saves->GetTaskResult(), eResultSuccess);
    EXPECT_TRUE(std::filesystem::exists(ProfileOs() + "_Saves.sav"));
    EXPECT_EQ(m_UI->m_Messages.size(), 1u);

    // With a save there, load-or-create loads it.
    object.m_Option = "other";
    ASSERT_EQ(m_Saves->LoadOrCreate(&object, 0, 0, true), eResultPending);
    EXPECT_EQ(m_Saves->GetStorageState(), eStorageLoading);
    RunUntilDone();
    EXPECT_EQ(object.m_Option, "volume=7");
}

TEST_F(SaveManager, DamagedSaveIsReportedThenDeletedOrReplaced)
{
    struct Case
    {
        const char* m_Name;
        bool m_LoadOrCreate;
        s32 m_Answer;
        s32 m_Result;
        bool m_FileLeft;
    } const cases[] = {
        {"load, delete", false, 0, eResultSaveDamaged, false},
        {"load, keep", false, 1, eResultSaveDamaged, true},
        {"load-or-create, replace", true, 0, eResultSuccess, true},
        {"load-or-create, keep", true, 1, eResultSaveDamaged, true},
    };
    const std::string path = ProfileOs() + "_Saves.sav";
    for (const Case& c : cases)
    {
        GameSave object;
        m_Saves->SaveObject(&object, 0, 0, true);
        RunUntilDone();
        std::vector<u8> bytes = SaveTest::ReadBytes(path);
        bytes[30] ^= 0x40;
        SaveTest::WriteBytes(path, bytes);
        m_UI->m_Messages.clear();
        m_UI->m_Answers = {c.m_Answer};
        const s32 started =
            c.m_LoadOrCreate ? m_Saves->LoadOrCreate(&object, 0, 0, true) : m_Saves->LoadObject(&object, 0, 0, true);
        ASSERT_EQ(started, eResultPending) << c.m_Name;
        EXPECT_EQ(m_Saves->GetState(), KPlatformUtilityWin::CSaveManager::eReportingDamaged) << c.m_Name;
        RunUntilDone();
        EXPECT_EQ(m_UI->m_Messages, std::vector<std::string>{"text 10/1"}) << c.m_Name;
        EXPECT_EQ(m_Saves->GetTaskResult(), c.m_Result) << c.m_Name;
        EXPECT_EQ(object.m_Deserialized, 0) << c.m_Name;
        EXPECT_EQ(std::filesystem::exists(path), c.m_FileLeft) << c.m_Name;
        // The fresh save replaces the damaged one where it was.
        if (c.m_LoadOrCreate && c.m_Answer == 0)
        {
            EXPECT_NE(SaveTest::ReadBytes(path), bytes) << c.m_Name;
            EXPECT_FALSE(std::filesystem::exists(ProfileOs() + "Saves")) << c.m_Name;
        }
    }
}

TEST_F(SaveManager, FileLongerThanThePayloadIsDamaged)
{
    const std::vector<u8> longer(257, 1);
    SaveTest::WriteBytes(ProfileOs() + "_Saves.sav", KPlatformUtilityWin::CSecuredFile::Protect(longer.data(), 257));
    GameSave object;
    m_Saves->LoadObject(&object, 0, 0, true);
    EXPECT_EQ(m_Saves->GetState(), KPlatformUtilityWin::CSaveManager::eReportingDamaged);
    EXPECT_EQ(object.GetBuffer()[0], 0);
}

TEST_F(SaveManager, RejectedPayloadEndsWith18)
{
    GameSave object;
    m_Saves->SaveObject(&object, 0, 0, true);
    RunUntilDone();
    // A header the game refuses, and a payload that does not hold together
    // behind a good check word.
    GameSave other(256, 9);
    m_Callbacks.m_AcceptHeaders = false;
    m_Saves->LoadObject(&other, 0, 0, true);
    RunUntilDone();
    EXPECT_EQ(m_Saves->GetTaskResult(), eResultSaveRejected);
    EXPECT_EQ(other.m_Deserialized, 0);

    std::vector<u8> payload(object.GetBuffer(), object.GetBuffer() + 256);
    payload[0] = 0xFF; // used size 255+...
    payload[1] = 0x01;
    SaveTest::WriteBytes(ProfileOs() + "_Saves.sav", KPlatformUtilityWin::CSecuredFile::Protect(payload.data(), 256));
    m_Saves->LoadObject(&object, 0, 0, true);
    RunUntilDone();
    EXPECT_EQ(m_Saves->GetTaskResult(), eResultSaveRejected);
}

TEST_F(SaveManager, BlockClaimingAlmost4GiBIsRejectedWithoutHanging)
{
    // A correctly checksummed save whose one block claims 0xFFFFFFF8 bytes:
    // with its 8-byte header that is 4 GiB, nothing in 32 bits.
    std::vector<u8> payload(256, 0);
    auto put = [&payload](size_t at, u32 value)
    {
        for (size_t i = 0; i < 4; ++i)
            payload[at + i] = u8(value >> (8 * i));
    };
    put(0, CSaveObject::kHeaderSize + CSaveObject::kBlockHeaderSize);
    put(CSaveObject::kHeaderSize, 0x12345678u);
    put(CSaveObject::kHeaderSize + 4, 0xFFFFFFF8u);
    SaveTest::WriteBytes(ProfileOs() + "_Saves.sav", KPlatformUtilityWin::CSecuredFile::Protect(payload.data(), 256));
    GameSave object;
    m_Saves->LoadObject(&object, 0, 0, true);
    RunUntilDone();
    EXPECT_FALSE(m_Saves->IsTaskRunning());
    EXPECT_EQ(m_Saves->GetTaskResult(), eResultSaveRejected);
    EXPECT_EQ(object.m_Deserialized, 0);
}

TEST_F(SaveManager, ForbiddenCharacterInTheSaveNameFailsAndGivingUpDisablesSaving)
{
    GameSave object;
    for (const char* name : {"my_save", "a:b", "x/y", "q?"})
    {
        ASSERT_EQ(m_Saves->SaveObject(&object, name, 0, 0, true), eResultPending) << name;
        EXPECT_EQ(m_Saves->GetState(), KPlatformUtilityWin::CSaveManager::eReportingWriteFailure) << name;
        EXPECT_EQ(m_Saves->GetStorageState(), eStorageNone) << name;
        m_UI->m_Answers = {0}; // retry: the same name fails again
        Frame();
        Frame();
        Frame();
        EXPECT_EQ(m_Saves->GetState(), KPlatformUtilityWin::CSaveManager::eReportingWriteFailure) << name;
        m_UI->m_Answers = {1};
        RunUntilDone();
        EXPECT_EQ(m_Saves->GetTaskResult(), eResultSaveNameInvalid) << name;
        EXPECT_FALSE(m_Saves->IsEnabled());
        // Given up: every later request completes at once and writes nothing.
        EXPECT_EQ(m_Saves->SaveObject(&object, 0, 0, true), eResultSuccess);
        EXPECT_EQ(m_Saves->LoadObject(&object, 0, 0, true), eResultSuccess);
        EXPECT_FALSE(m_Saves->IsTaskRunning());
        EXPECT_FALSE(std::filesystem::exists(ProfileOs() + "_Saves.sav"));
        TearDown();
        SetUp();
    }
}

TEST_F(SaveManager, BlockingRequestsWaitThroughTheGameHooks)
{
    ASSERT_TRUE(KSystem::SetTickSource(&FakeTicks, 1000));
    GameSave object;
    EXPECT_EQ(m_Saves->SaveObject(&object, 0, 0, false), eResultSuccess);
    EXPECT_FALSE(m_Saves->IsTaskRunning());
    EXPECT_GE(m_Sync.m_Elapsed.size(), 30u);
    object.m_Option = "other";
    EXPECT_EQ(m_Saves->LoadOrCreate(&object, 0, 0, false), eResultSuccess);
    EXPECT_EQ(object.m_Option, "volume=7");
    // A blocking load of a missing save keeps its outcome.
    m_UI->m_Answers = {0};
    EXPECT_EQ(m_Saves->LoadObject(&object, "Nothing", 0, 0, false), eResultSaveMissing);
    KSystem::SetTickSource(nullptr, 0);
    EXPECT_EQ(m_WaitLog.front(), "begin wait 1 0");
}

TEST_F(SaveManager, TimedNoticeFadesInAndOut)
{
    struct Case
    {
        s32 m_Remaining, m_Duration, m_Fade;
        f32 m_Opacity;
    } const cases[] = {
        {1000, 3000, 0, 1.0f},   {250, 3000, 500, 0.5f},  {2000, 3000, 500, 1.0f},
        {2750, 3000, 500, 0.5f}, {3000, 3000, 500, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CSaveManager::NoticeOpacity(c.m_Remaining, c.m_Duration, c.m_Fade), c.m_Opacity)
            << c.m_Remaining;
    ASSERT_EQ(m_Saves->StartTimedNotice(1000, 200, true), eResultPending);
    for (int i = 0; i < 10 && m_Saves->IsTaskRunning(); ++i)
        Frame(100);
    EXPECT_FALSE(m_Saves->IsTaskRunning());
    Frame();
    EXPECT_EQ(m_UI->m_Opacities.size(), 9u);
    EXPECT_FLOAT_EQ(m_UI->m_Opacities.front(), 0.5f); // fading in
    EXPECT_FLOAT_EQ(m_UI->m_Opacities[1], 1.0f);
    EXPECT_FLOAT_EQ(m_UI->m_Opacities.back(), 0.5f);
    EXPECT_EQ(std::count(m_UI->m_Log.begin(), m_UI->m_Log.end(), "show 5"), 1);
    EXPECT_EQ(std::count(m_UI->m_Log.begin(), m_UI->m_Log.end(), "hide 5"), 1);
}

TEST_F(SaveManager, DefaultSaveNameHasNoSeparators)
{
    char name[64];
    CSaveManager::GetDefaultSaveName(name, sizeof(name));
    EXPECT_EQ(std::strlen(name), 4u + 8 + 8);
    EXPECT_EQ(std::string(name, 4), "Save");
    EXPECT_EQ(std::strpbrk(name, "/\\:_"), nullptr);
    GameSave object;
    ASSERT_EQ(m_Saves->SaveObject(&object, "", 0, 0, true), eResultPending);
    RunUntilDone();
    EXPECT_EQ(m_Saves->GetTaskResult(), eResultSuccess);
}

TEST_F(SaveManager, PlatformSystemOwnsTheProfileAndSaveManagers)
{
    EXPECT_STREQ(m_Profiles->GetSaveFolder(), (m_Docs.Engine() + "QuorlanStudio/Game Saves/").c_str());
    DestroyPlatformManagers();
    EXPECT_EQ(CSaveManager::GetInstance(), nullptr);
    EXPECT_EQ(CProfileManager::GetInstance(), nullptr);
    EXPECT_EQ(CPlatformSystem::GetInstance(), nullptr);
}
