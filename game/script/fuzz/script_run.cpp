// Fuzz target: arbitrary Lua text run in a script state with the test class
// family and the game's classes bound, in the world of the classes it names:
// with every object the game's classes reach present (the game object and its
// managers, the menu state and services, the outro states; the menu
// services' seam opens no page and touches no window), or in a loaded level
// (a level list written into a data root of our own, with the game's player,
// the level camera, activables, a camera object, rhythmic and pulse objects,
// stand-ins of a metronome, a spider web and an elevator, two cut-scenes; the
// level then plays a second of beats), or both; a chunk that names neither
// runs with no object, and then in one world picked by its last byte if it
// called into the engine. Text that does not compile stops at a parser of its
// own. An instruction-count hook bounds the running time and a byte
// bound the memory. The harness takes away what hands scripts raw addresses
// or the file system (Cast, DoFile, the debug hook) and bounds pattern
// lengths, whose matching in Lua 5.1 recurses once per pattern item.
#include "../tests/support/script_test_classes.h"

#include "jx_app/credits/game_credits.h"
#include "jx_app/frontend/game_front_states.h"
#include "jx_app/game/game.h"
#include "jx_app/game/game_services.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/menu/game_menu_services.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/system/jx_thread.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/registry/script_classes.h"
#include "xmlc/xmlc.h"

#include <filesystem>
#include <fstream>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{

// The hook runs every HOOK_STEP instructions and ends the chunk after
// HOOK_BUDGET runs or TIME_LIMIT, whichever comes first: one instruction can
// start C work (a concatenation, a library call) of up to the memory bound,
// so the count alone does not bound the time, and the clock is read often.
// Ten thousand instructions and a megabyte reach what a million and 4 MiB
// do; those made an endless loop cost about a second of every run.
constexpr int HOOK_STEP = 10;
constexpr int HOOK_BUDGET = 1000; // about 10,000 instructions
constexpr double TIME_LIMIT = 0.005;
constexpr uptr MEMORY_LIMIT = 1u << 20;

int sHookCalls = 0;
std::chrono::steady_clock::time_point sStart;

// The worlds differ only in the engine objects present, which a chunk
// reaches by calling C functions of the bound classes or of the state's
// host (or through their userdata's finalizers, which only such calls
// make). A chunk that calls none but the Lua libraries' in the state
// without objects runs the same in the worlds, and they are not built for
// it; the libraries' functions are taken from a state of their own.
std::unordered_set<lua_CFunction> sLibraryFunctions;
bool sReachedEngine = false;

void AddLibraryFunction(lua_State* L, int index)
{
    lua_CFunction f = lua_tocfunction(L, index);
    if (f == nullptr)
    {
        return;
    }
    sLibraryFunctions.insert(f);
    // Iterators such as ipairs' are upvalues of the library's functions.
    const int absolute = index < 0 ? lua_gettop(L) + index + 1 : index;
    for (int n = 1; lua_getupvalue(L, absolute, n) != nullptr; ++n)
    {
        AddLibraryFunction(L, -1);
        lua_pop(L, 1);
    }
}

void CollectLibraryFunctions()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0)
    {
        AddLibraryFunction(L, -1);
        if (lua_istable(L, -1))
        {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0)
            {
                AddLibraryFunction(L, -1);
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    // The functions the libraries make on each call.
    if (luaL_dostring(L, "return string.gmatch('', ''), coroutine.wrap(function() end)") == 0)
    {
        AddLibraryFunction(L, -1);
        AddLibraryFunction(L, -2);
    }
    lua_close(L);
}

void NoteCall(lua_State* L, lua_Debug* ar)
{
    if (sReachedEngine || lua_getinfo(L, "f", ar) == 0)
    {
        return;
    }
    lua_CFunction f = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    sReachedEngine = f != nullptr && sLibraryFunctions.count(f) == 0;
}

int sHookMask = LUA_MASKCOUNT;

void InstructionLimit(lua_State* L, lua_Debug* ar)
{
    if (ar->event != LUA_HOOKCOUNT)
    {
        NoteCall(L, ar);
        return;
    }
    bool late = std::chrono::duration<double>(std::chrono::steady_clock::now() - sStart).count() > TIME_LIMIT;
    if (++sHookCalls > HOOK_BUDGET || late)
    {
        // Every later instruction fails too, so no pcall loop outlives it.
        sHookCalls = HOOK_BUDGET;
        lua_sethook(L, InstructionLimit, sHookMask, 1);
        luaL_error(L, "instruction limit");
    }
}

const char kHarness[] = "Cast = nil DoFile = nil debug.sethook = nil debug.gethook = nil\n"
                        "for _, name in ipairs({'find', 'match', 'gmatch', 'gsub'}) do\n"
                        "    local f = string[name]\n"
                        "    string[name] = function(s, p, ...)\n"
                        "        if type(p) == 'string' and #p > 64 then error('pattern too long') end\n"
                        "        return f(s, p, ...)\n"
                        "    end\n"
                        "end\n"
                        "local rep = string.rep\n"
                        "string.rep = function(s, n) if type(n) == 'number' and n > 1e5 then error('too long') end\n"
                        "    return rep(s, n) end\n";

// Nothing leaves the process: no page, no window, no video mode, no save.
class CQuietMenuServices : public game::CMenuServices
{
public:
    bool OpenWebPage(const char*) override { return false; }
    void MinimizeWindow() override {}
    void ApplyVideoMode(u32, u32, bool) override {}
    void RequestProgressionSave() override {}
    bool IsUserLoggedOn() override { return false; }
};

class CQuietGameServices : public game::CGameServices
{
public:
    bool UpdateDisplay() override { return true; }
    bool CanDrawFrame() override { return false; }
    bool IsLoadingRingEmpty() override { return true; }
    s32 GetPendingTextureLoads() override { return 0; }
    void CollectScriptGarbage() override {}
    void Sleep(u32) override { KSystem::SwitchToOtherThread(); }
};

CQuietMenuServices sMenuServices;
CQuietGameServices sGameServices;

std::string sLevelRoot;

// Whether the level's data root holds the file as named. The files are ours,
// named as the level asks for them: one that is not there needs no search of
// its folder without case, which cost a seventh of the time of every input.
bool InLevelRoot(const char* path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(std::filesystem::path(sLevelRoot) / path, ignored);
}

// The level's engine seam: no file is fatal, time is a fixed frame.
class CQuietLevelServices : public game::CLevelServices
{
public:
    bool FileExists(const char* path) override { return InLevelRoot(path) && CLevelServices::FileExists(path); }
    void ReportMissingFile(const char*) override {}
    void RunGameScript(const char*) override {}
    void CollectGameScriptGarbage() override {}
    // The level collects its state fully every frame, which took three
    // quarters of the frames' time; every LEVEL_COLLECT_EVERY frames still
    // runs finalizers while the level plays.
    void CollectLevelScriptGarbage(KScript::CScriptState& state) override
    {
        if (++m_Frames % LEVEL_COLLECT_EVERY == 0)
        {
            state.CollectGarbage();
        }
    }
    double ReadFrameSeconds() override { return 1.0 / 60.0; }
    // The pause menu's movie is not in the level's root, so no level gets a
    // menu, whatever its chunk; making the player and failing to load the
    // movie took a sixth of the level's set-up. The first level of the
    // process still tries, as the game does, and every level does if that
    // one got a menu.
    std::shared_ptr<CKFlashPlayer> CreatePauseMenu() override
    {
        if (m_NoPauseMenu)
        {
            return nullptr;
        }
        std::shared_ptr<CKFlashPlayer> menu = CLevelServices::CreatePauseMenu();
        m_NoPauseMenu = menu == nullptr;
        return menu;
    }
    void StartLevel() { m_Frames = 0; }

private:
    static constexpr u32 LEVEL_COLLECT_EVERY = 20;
    u32 m_Frames = 0;
    bool m_NoPauseMenu = false;
};

// A stand-in for the level camera under its class name; the player is the
// game's own, so scripts reach game.CAssetPlayer through the level.
class CFuzzCamera : public game::CAsset, public game::ILevelCamera
{
public:
    static game::CAsset* Create() { return new CFuzzCamera(); }
    u32 GetClassId() const override { return KCRC32::Hash("CAssetCamera"); }
    const char* GetClassName() const override { return "CAssetCamera"; }
    bool IsA(u32 id) const override { return id == GetClassId() || game::CAsset::IsA(id); }
    void SetLevelTarget(game::CAsset*) override {}
};

// Stand-ins for the level objects that the level's script methods reach by
// their roles: scripts then get through to a metronome, a spider web, an
// elevator, a tunable object and a video-sprite actor with whatever
// arguments they pass.
template <class TRole> class CFuzzRoleAsset : public game::CAsset, public TRole
{
public:
    explicit CFuzzRoleAsset(const char* className) : m_ClassName(className), m_ClassId(KCRC32::Hash(className)) {}
    u32 GetClassId() const override { return m_ClassId; }
    const char* GetClassName() const override { return m_ClassName; }
    bool IsA(u32 id) const override { return id == m_ClassId || game::CAsset::IsA(id); }

private:
    const char* m_ClassName;
    u32 m_ClassId;
};

class CFuzzMetronome : public CFuzzRoleAsset<game::ILevelMetronome>
{
public:
    CFuzzMetronome() : CFuzzRoleAsset("CAssetMetronome") {}
    static game::CAsset* Create() { return new CFuzzMetronome(); }
    bool IsActivated() const override { return GetAssetId() % 2 == 0; }
};

class CFuzzTunable : public CFuzzRoleAsset<game::ILevelTunable>
{
public:
    CFuzzTunable() : CFuzzRoleAsset("CAssetTunable") {}
    static game::CAsset* Create() { return new CFuzzTunable(); }
    void ChangeLevel(f32 level) override { m_Level = level; }
    f32 GetCurrentLevel() const override { return m_Level; }

private:
    f32 m_Level = 0.0f;
};

class CFuzzVideoSpriteActor : public CFuzzRoleAsset<game::ILevelVideoSpriteActor>
{
public:
    CFuzzVideoSpriteActor() : CFuzzRoleAsset("CAssetVideoSpriteActor") {}
    static game::CAsset* Create() { return new CFuzzVideoSpriteActor(); }
    void StartAnimation(const char* name, bool) override { m_Last = name; }
    void StopAnimation() override { m_Last.clear(); }

private:
    std::string m_Last;
};

class CFuzzSpiderWeb : public CFuzzRoleAsset<game::ILevelSpiderWeb>
{
public:
    CFuzzSpiderWeb() : CFuzzRoleAsset("CAssetSpiderWeb") {}
    static game::CAsset* Create() { return new CFuzzSpiderWeb(); }
    void FadeVolume(f32, u32) override {}
};

class CFuzzElevator : public CFuzzRoleAsset<game::ILevelElevator>
{
public:
    CFuzzElevator() : CFuzzRoleAsset("CAssetElevator") {}
    static game::CAsset* Create() { return new CFuzzElevator(); }
    void ResetElevator() override {}
};

// A Lua-script object under its class name without snippets: each switch
// makes it the level's current script object, as the object does before it
// runs one, so that "GetThisScript" hands it out.
class CFuzzLuaScript : public game::CAssetActivable
{
public:
    static game::CAsset* Create() { return new CFuzzLuaScript(); }
    u32 GetClassId() const override { return KCRC32::Hash("CAssetLuaScript"); }
    const char* GetClassName() const override { return "CAssetLuaScript"; }
    bool IsA(u32 id) const override { return id == GetClassId() || game::CAssetActivable::IsA(id); }
    void Activate() override { Switch(true); }
    void Deactivate() override { Switch(false); }

private:
    void Switch(bool active)
    {
        if (m_Active == active)
        {
            return;
        }
        m_Active = active;
        if (game::CLevel* level = game::CLevel::GetInstance())
        {
            level->SetThisScript(this);
        }
    }
};

CQuietLevelServices sLevelServices;

constexpr u32 LEVEL_FRAMES = 60;

// The save objects' payload: the option and progression blocks take under
// 2 KiB, and the default (64 KiB) was zero-filled for each of the two worlds.
constexpr u32 SAVE_PAYLOAD = 4096;

void WriteCompiled(const std::string& folder, const std::string& path, const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    XmlcCompile(text.data(), text.size(), bytes, error);
    const std::filesystem::path file = std::filesystem::path(folder) / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The data root of the level: theme A with one map; removed at exit.
void RemoveLevelRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(sLevelRoot, ignored);
}
void WriteLevelRoot()
{
    // In memory where the system has it: each level looks up and reads its
    // files again, and a disk's file system costs more than the level does.
    for (const char* base : {"/dev/shm/jx_fuzz_level_XXXXXX", "/tmp/jx_fuzz_level_XXXXXX"})
    {
        std::string pattern = base;
        if (mkdtemp(pattern.data()) != nullptr)
        {
            sLevelRoot = pattern;
            break;
        }
    }
    if (sLevelRoot.empty())
    {
        return;
    }
    std::atexit(RemoveLevelRoot);
    WriteCompiled(sLevelRoot, "themes/theme_list.xmc", "<theme_list><theme id=\"A\" title=\"1\"/></theme_list>");
    WriteCompiled(sLevelRoot, "themes/theme_A/level_list.xmc",
                  "<level_list><level name=\"map0\" title=\"1\"/></level_list>");
    WriteCompiled(sLevelRoot, "themes/theme_A/maps/map0/level.xmc",
                  "<level><asset type=\"CAssetPlayer\" ID=\"1:1\"/><asset type=\"CAssetActivable\" ID=\"3:1\"/>"
                  "<asset type=\"CAssetActivable\" ID=\"3:2\"/><asset type=\"CAssetFixedCamera\" ID=\"5:1\"/>"
                  "<asset type=\"CAssetRhythmic\" ID=\"6:1\"/><asset type=\"CAssetPulse\" ID=\"7:1\"/>"
                  "<asset type=\"CAssetMetronome\" ID=\"8:1\"/><asset type=\"CAssetSpiderWeb\" ID=\"8:2\"/>"
                  "<asset type=\"CAssetElevator\" ID=\"8:3\"/><asset type=\"CAssetTunable\" ID=\"8:4\"/>"
                  "<asset type=\"CAssetLuaScript\" ID=\"8:5\"/><asset type=\"CAssetVideoSpriteActor\" ID=\"8:6\"/>"
                  "</level>");
    // The lists a level may have, empty, so that none is looked for.
    for (const char* list : {"physics", "cameras", "sound"})
    {
        WriteCompiled(sLevelRoot, std::string("themes/theme_A/maps/map0/") + list + ".xmc", "<level/>");
    }
    WriteCompiled(sLevelRoot, "themes/common/rtc_sequences.xmc", "<rtc/>");
    // Two cut-scenes for game.CRTCPlayer; "opening" activates "3:1" once complete.
    WriteCompiled(
        sLevelRoot, "themes/theme_A/maps/map0/rtc_sequences.xmc",
        "<rtc><sequence name=\"opening\"><asset id=\"3:2\" name=\"door\"/><track>"
        "<action type=\"wait\" duration=\"100\"/><action type=\"activate\" asset=\"door\"/></track>"
        "<track><action type=\"control\" asset=\"door\" button_id=\"2\" duration=\"50\"/></track>"
        "<lua_to_activate asset_id=\"3:1\"/></sequence>"
        "<sequence name=\"second\"><track><action type=\"wait\" duration=\"1000\"/></track></sequence></rtc>");
    // The level's script takes the controls away from the player for a while.
    std::ofstream(std::filesystem::path(sLevelRoot) / "themes/theme_A/maps/map0/script.lua")
        << "level = game.CLevel.GetInstance()\nif level ~= nil then\n"
           "    level:GetAssetPlayer():BlockInputsPlayer(500)\nend\n";
}

// The class list in its sorted order, as SortClasses left it.
std::vector<KScript::LuaClassRegistrar*> sSortedClasses;

void SortClasses()
{
    static std::vector<KScript::LuaClassRegistrar*> table;
    if (table.empty())
    {
        u32 count = 0;
        KScript::LuaClassRegistrar* const* game = KScript::GetGameClassRegistrars(&count);
        table.assign(game, game + count);
        KScript::LuaClassRegistrar** tests = ScriptTest::TestRegistrars(&count);
        table.insert(table.end(), tests, tests + count);
    }
    KScript::SetClassRegistrars(table.data(), u32(table.size()));
    KScript::SortClassRegistrars();
    sSortedClasses.clear();
    for (KScript::LuaClassRegistrar* r = KScript::GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        sSortedClasses.push_back(r);
    }
}

// While the list is detached, a release of the tables frees none of them:
// every class's tables stay as they were filled. Putting the list back
// relinks it in its sorted order, and the function map that a release
// empties is refilled by the next state's classes, parents first, as after a
// sort.
void DetachClasses()
{
    KScript::SetClassRegistrars(nullptr, 0);
}
void AttachClasses()
{
    KScript::SetClassRegistrars(sSortedClasses.data(), u32(sSortedClasses.size()));
    // Room for every class, so that refilling it in a later input does not
    // allocate: libFuzzer runs an input again, and then looks for leaks,
    // when it allocates more than it frees.
    if (KScript::GetLuaClassFunctionMap().GetCount() == 0)
    {
        KScript::GetLuaClassFunctionMap().Init(u32(sSortedClasses.size()), 10000);
    }
}

bool Setup()
{
    // Key bindings the scripts save go to a folder of our own.
    char folder[KFILE_MAX_PATH];
    if (KCreateTempFolder(folder, sizeof folder))
    {
        setenv("XDG_DOCUMENTS_DIR", folder + 2, 1);
    }
    game::SetMenuServices(&sMenuServices);
    game::CClassRegistry::Register("CAssetCamera", &CFuzzCamera::Create);
    game::CClassRegistry::Register("CAssetMetronome", &CFuzzMetronome::Create);
    game::CClassRegistry::Register("CAssetSpiderWeb", &CFuzzSpiderWeb::Create);
    game::CClassRegistry::Register("CAssetElevator", &CFuzzElevator::Create);
    game::CClassRegistry::Register("CAssetTunable", &CFuzzTunable::Create);
    game::CClassRegistry::Register("CAssetLuaScript", &CFuzzLuaScript::Create);
    game::CClassRegistry::Register("CAssetVideoSpriteActor", &CFuzzVideoSpriteActor::Create);
    WriteLevelRoot();
    SortClasses();
    CollectLibraryFunctions();
    return true;
}

// Every object the bound classes reach; the game object deletes the
// managers at its end and releases the binding tables.
struct SWorld
{
    SWorld()
    {
        m_Game = std::make_unique<game::CGame>();
        m_Game->SetServices(&sGameServices);
        new game::CInputManager(nullptr);
        new game::CDefaultSaveObject(SAVE_PAYLOAD);
        new game::CCreditManager();
        new game::CGameSettings();
        m_Interface = std::make_unique<game::CDefaultLuaInterface>();
        m_Menu = std::make_unique<game::CMenuState>();
        m_OutroVideo = std::make_unique<game::COutroVideoState>();
        m_Outro = std::make_unique<game::COutroState>();
    }
    // The game releases the class tables at its end, and filling them again
    // took a fifth of the world's time. They are the same for every world:
    // the first world's game releases them and they are sorted and filled
    // again, as in the game; later ones go with the list detached, and the
    // tables are kept.
    ~SWorld()
    {
        m_Outro.reset();
        m_OutroVideo.reset();
        m_Menu.reset();
        m_Interface.reset();
        static bool sReleasedOnce = false;
        if (!sReleasedOnce)
        {
            sReleasedOnce = true;
            m_Game.reset();
            SortClasses();
            return;
        }
        DetachClasses();
        m_Game.reset();
        AttachClasses();
    }
    std::unique_ptr<game::CGame> m_Game;
    std::unique_ptr<game::CDefaultLuaInterface> m_Interface;
    std::unique_ptr<game::CMenuState> m_Menu;
    std::unique_ptr<game::COutroVideoState> m_OutroVideo;
    std::unique_ptr<game::COutroState> m_Outro;
};

// A level entered and started by its own loading, with what it needs
// around it; the level's and the game's lists go at its end.
struct SLevelWorld
{
    SLevelWorld() : m_PreviousRoot(KGetDataRoot())
    {
        KSetDataRoot(("Z:" + sLevelRoot + "/").c_str());
        sLevelServices.StartLevel();
        game::SetLevelServices(&sLevelServices);
        game::CGlobalSettings::DestroyInstance();
        new game::CGlobalSettings();
        game::CAssetFactory::GetInstance()->Clear();
        m_Save = std::make_unique<game::CDefaultSaveObject>(SAVE_PAYLOAD);
        m_Save->SetFirstLaunch(false);
        m_Settings = std::make_unique<game::CGameSettings>();
        m_Settings->LoadThemeList();
        m_Settings->SetThemeLetter('A');
        m_Settings->m_CurrentLevel = 0;
        m_Physics = std::make_unique<game::CPhysicManager>();
        m_Physics->Init();
        m_Level = std::make_unique<game::CLevel>();
        m_Level->Enter();
        m_Level->OnLoaded();
    }
    ~SLevelWorld()
    {
        m_Level.reset();
        m_Physics.reset();
        m_Settings.reset();
        m_Save.reset();
        game::CAssetFactory::GetInstance()->Clear();
        game::CGlobalSettings::DestroyInstance();
        game::SetLevelServices(nullptr);
        KSetDataRoot(m_PreviousRoot.c_str());
    }
    // Beats pass: queued requests, transitions and loops are carried out.
    // A second of play reaches what two did.
    void Play()
    {
        for (u32 frame = 0; frame < LEVEL_FRAMES && m_Level != nullptr; ++frame)
        {
            m_Level->Update(17);
            m_Level->PostUpdate(17);
        }
    }
    std::string m_PreviousRoot;
    std::unique_ptr<game::CDefaultSaveObject> m_Save;
    std::unique_ptr<game::CGameSettings> m_Settings;
    std::unique_ptr<game::CPhysicManager> m_Physics;
    std::unique_ptr<game::CLevel> m_Level;
};

// Runs the chunk in the state; with watchCalls, notes in sReachedEngine
// whether it called any C function but the libraries'. The state is left
// with no memory bound, as the game's states have none.
void RunIn(KScript::CScriptState& state, const std::string& text, bool watchCalls)
{
    lua_State* L = state.GetLuaState();
    const int top = lua_gettop(L);
    KScript::CScriptValue value;
    KScript::RunScriptString(kHarness, &state, value);
    state.SetMemoryLimit(state.GetMemoryUsed() + MEMORY_LIMIT);
    sHookCalls = 0;
    sStart = std::chrono::steady_clock::now();
    sHookMask = watchCalls ? LUA_MASKCOUNT | LUA_MASKCALL : LUA_MASKCOUNT;
    sReachedEngine = false;
    lua_sethook(L, InstructionLimit, sHookMask, HOOK_STEP);
    KScript::RunScriptString(text.c_str(), &state, value);
    value.GetString();
    lua_sethook(L, nullptr, 0, 0);
    state.SetMemoryLimit(0);
    lua_settop(L, top);
}

// Closing the state runs every finalizer, with the hook off: they are
// native. A full collection before it did the same work twice.
void RunOnce(const std::string& text, bool watchCalls = false)
{
    KScript::CScriptState state(KMemory::GetCurrentAllocator());
    RunIn(state, text, watchCalls);
}

// The worlds a chunk runs in. Building one costs more than the run in it,
// and a chunk reaches a world's objects through the classes that hand them
// out: the level's (the level, its managers, its objects) or the game's (the
// game object, the menus, the outros). A chunk runs in each world whose
// classes it names. One that names none, and so reaches an object only by a
// name it builds, runs with no object first, and then, if it called into the
// engine, in one world picked by its last byte (odd: the level), which a
// mutation changes.
constexpr u32 WORLD_GAME = 1;
constexpr u32 WORLD_LEVEL = 2;

u32 WorldsNamed(const std::string& text)
{
    static const char* const kLevelNames[] = {
        "CLevel", "CAsset", "CActivableManager", "CMetronomeManager", "CRTCPlayer", "CVideoSpriteActorManager"};
    static const char* const kGameNames[] = {"CGame", "CMenuState", "CDefaultLuaInterface", "COutro"};
    const auto names = [&text](const auto& list)
    {
        for (const char* name : list)
        {
            if (text.find(name) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    };
    return (names(kGameNames) ? WORLD_GAME : 0) | (names(kLevelNames) ? WORLD_LEVEL : 0);
}

// A chunk that does not compile runs nothing in any world: each world would
// be built, fail the same load and play as for any other such input. Whether
// it compiles is asked of a bare Lua state: parsing needs no library, and
// collecting the garbage of a state with every class bound took a fifth of
// the time of every input. The first such chunk of the process also goes
// through the run of a state of its own (its load fails again, so nothing of
// it runs): that run takes the same way for every such chunk, and parsing it
// again and collecting that state took half the time of these inputs, which
// are most of what the fuzzer makes. The worlds are built for the chunks that
// compile.
bool RunIfNotCompiling(const std::string& text)
{
    // No memory bound here: only a syntax error, never a refused allocation,
    // keeps an input from the worlds.
    static lua_State* sParser = luaL_newstate();
    // The run loads the text as a C string, as this does.
    const bool syntaxError = luaL_loadstring(sParser, text.c_str()) == LUA_ERRSYNTAX;
    lua_settop(sParser, 0);
    // What the loads made goes within the input, so that its allocations and
    // frees pair up for libFuzzer's leak check.
    lua_gc(sParser, LUA_GCCOLLECT, 0);
    if (!syntaxError)
    {
        return false;
    }
    static bool sRunOnce = false;
    if (sRunOnce)
    {
        return true;
    }
    sRunOnce = true;
    KScript::CScriptState state(KMemory::GetCurrentAllocator());
    KScript::CScriptValue value;
    KScript::RunScriptString(text.c_str(), &state, value);
    value.GetString();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = Setup();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (RunIfNotCompiling(text))
    {
        return 0;
    }
    u32 worlds = WorldsNamed(text);
    if (worlds == 0)
    {
        RunOnce(text, true);
        if (!sReachedEngine)
        {
            return 0;
        }
        worlds = (data[size - 1] & 1) != 0 ? WORLD_LEVEL : WORLD_GAME; // size > 0: it called something
    }
    if ((worlds & WORLD_GAME) != 0)
    {
        SWorld world;
        RunOnce(text);
    }
    if ((worlds & WORLD_LEVEL) != 0 && !sLevelRoot.empty())
    {
        // In the level's own state, as its scripts run: a state of its own
        // bound every class again, a third of the level's set-up.
        SLevelWorld level;
        if (KScript::CScriptState* state = level.m_Level->GetScript())
        {
            RunIn(*state, text, false);
        }
        else
        {
            RunOnce(text);
        }
        level.Play();
    }
    return 0;
}
