/*
 * Runs one level as a game state, from loading through the frame updates to release. Enter builds
 * the paths, loads the object lists and scenes, creates the camera, fills the lists and pools, and
 * sets m_Loaded last; without that flag OnLoaded and the frame updates do nothing. Update advances
 * the clock, then the HUD and modes, and moves the assets only while playing or finishing. The
 * teardown object calls back into the small release methods here, and the beat clock into the host
 * methods, which pass on to the ambient list, the services or the level objects. Asset pointers
 * are borrowed from the asset manager, and OnAssetDeleted clears them.
 */
#include "jx_assets/level/game_level.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/level/game_level_tutorial.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/menu/game_menu_state.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/sequence/game_animation_sequence.h"
#include "jx_app/settings/game_documents.h"
#include "jx_app/settings/game_settings.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_music_clock.h"
#include "jx_script/state/jx_script_state.h"

#include <vector>

namespace game
{

namespace
{

// Rows are indexed by EList, so their order must follow the enum: eMetronomes is 1 and finds
// kMetronome with a maximum of 5. A new list needs its row at the same position.
const CLevel::SListInfo kLevelLists[CLevel::LIST_COUNT] = {
    {AssetClass::kAmbientSound, 100},
    {AssetClass::kMetronome, 5},
    {AssetClass::kLoaderActivatingSpot, 5},
    {AssetClass::kPianoKey, 500},
    {AssetClass::kUniverse, 300},
    {AssetClass::kCursorPulsable, 100},
    {AssetClass::kStickPlayerSoundTrigger, 100},
    {AssetClass::kBass, 100},
    {AssetClass::kMixingVolume, 10},
    {AssetClass::kRockerOneshot, 100},
    {AssetClass::kTwoRockersOneshot, 100},
    {AssetClass::kThreeRockersOneshot, 100},
    {AssetClass::kObstacleDestroyable, 100},
    {AssetClass::kMixingRoundFader, 100},
    {AssetClass::kStepSequencer, 100},
    {AssetClass::kFlashPanel, 25},
};

const char* const kBackgroundTextureNames[8] = {"background_W1_01", "background_W2_01", "background_W1_02",
                                                "background_W1_03", "background_W1_04", "background_W2_02",
                                                "background_W2_03", "background_W2_04"};
const char* const kUniverseBackgroundNames[3] = {"background1", "background2", "background3"};

// Assets that do not implement TRole are passed over, so a list may mix objects with and without
// the role.
template <class TRole, class FCall> void ForEachRole(const CKArray<CAsset*>& list, FCall call)
{
    for (CAsset* asset : list)
    {
        if (TRole* role = LevelRoleOf<TRole>(asset))
        {
            call(*role);
        }
    }
}

} // namespace

const CLevel::SListInfo& CLevel::GetListInfo(EList list)
{
    // A value of LIST_COUNT or above falls back to row 0, the ambient sounds, instead of reading
    // past the table.
    return kLevelLists[list < LIST_COUNT ? u32(list) : 0u];
}

ILevelPlayer* LevelPlayerOf(CAsset* asset)
{
    // dynamic_cast gives null both for a null asset and for one that is no ILevelPlayer, so
    // callers have a single test to make.
    return dynamic_cast<ILevelPlayer*>(asset);
}

CLevel::CLevel() : m_Teardown(this)
{
    for (u32 i = 0; i < LIST_COUNT; ++i)
    {
        m_Lists[i].Reset(0, kLevelLists[i].m_Maximum);
    }
    m_Lists[eFlashPanels].Reset(25, 25);
    // The manager must exist before the runtime, which receives its pointer, and the runtime
    // before GetClock is used below.
    m_AssetManager = std::make_unique<CAssetManager>();
    // The runtime's clock resets the level clock.
    m_Runtime = std::make_unique<CLevelRuntime>(m_AssetManager.get(), this, this);
    m_AssetManager->Subscribe(this);
    if (const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance())
    {
        GetClock().m_BeatHelp = save->GetHelpAtStart();
    }
    m_AnimationSequences = std::make_unique<CAnimationSequenceManager>();
}

CLevel::~CLevel()
{
    // Called from the destructor's body, while the members still exist and the teardown's virtual
    // calls still reach CLevel's overrides.
    m_Teardown.OnDestroy();
}

CBeatClock& CLevel::GetClock()
{
    return m_Runtime->GetClock();
}

ILevelPlayer* CLevel::GetLevelPlayer() const
{
    return LevelPlayerOf(m_Player);
}

CLevelServices& CLevel::Services() const
{
    return *GetLevelServices();
}

Kavu::CNode* CLevel::FindSceneNode(u32 nameHash) const
{
    return Services().FindSceneNode(m_LevelActor, nameHash);
}

// ---- loading ------------------------------------------------------------------------

void CLevel::Enter()
{
    CGameSettings* settings = CGameSettings::GetInstance();
    if (settings != nullptr)
    {
        if (const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance())
        {
            const SLevelRequest request = TakeLevelRequest(*settings, *save);
            m_RequestedTheme = request.m_Theme;
            m_RequestedLevel = request.m_Level;
        }
        const char* name = settings->GetCurrentLevelName();
        // A null name becomes an empty string, and a long one is cut to 255 characters.
        m_LevelName = std::string(name != nullptr ? name : "").substr(0, 255);
        m_Theme = settings->GetThemeLetter();
        m_Quality = settings->GetImageQuality();
        m_GameMode = settings->m_GameMode;
    }
    m_Script = std::make_unique<KScript::CScriptState>(KMemory::GetCurrentAllocator());
    m_AnimationSequences->SetScriptState(m_Script.get());
    Services().EnsureShadowLightManagers();
    Services().ReloadParticleLibrary();

    m_Paths = MakeLevelPaths(m_Theme, m_LevelName.c_str(), m_Quality, m_GameMode);
    m_ThemeTextures = Services().LoadTextureFolder(m_Paths.m_ThemeTextures.c_str());
    m_MapTextures = Services().LoadTextureFolder(m_Paths.m_MapTextures.c_str());
    // Before the assets: the player starts its loops from the bank.
    Services().LoadThemeSounds(m_Theme);
    m_ThemeSoundsLoaded = true;

    // Keeps the parsed lists alive until Enter returns, so the XML nodes given to LoadAssets still
    // exist when InitAllAssets runs.
    std::vector<std::unique_ptr<CKXmlNodeLite>> documents;
    std::unique_ptr<CKXmlNodeLite> objects = LoadCompiledDocument(m_Paths.m_ObjectList.c_str());
    // Returning early leaves m_Loaded false, so the level stays idle instead of running half
    // built.
    if (objects == nullptr)
    {
        Services().ReportMissingFile(m_Paths.m_ObjectList.c_str());
        return;
    }
    m_AssetManager->LoadAssets(*objects);
    documents.push_back(std::move(objects));
    // The camera follows the player from its start: a list without one is
    // as unusable as a missing list.
    if (!FindPlayer())
    {
        Services().ReportMissingFile(m_Paths.m_ObjectList.c_str());
        return;
    }
    LoadScenes();
    // A missing optional list is skipped without a report, unlike the main object list.
    for (const std::string& path : m_Paths.m_OptionalLists)
    {
        if (std::unique_ptr<CKXmlNodeLite> list = LoadCompiledDocument(path.c_str()))
        {
            m_AssetManager->LoadAssets(*list);
            documents.push_back(std::move(list));
        }
    }
    // Runs once the optional lists are in, so that their assets are categorised too.
    m_AssetManager->BuildCategoryLists();
    CreateCamera();
    CollectLists();
    FillPools();
    FindSingles();
    // The camera, lists and pools are set up first, so an asset's initialisation can already reach
    // them through the level.
    m_AssetManager->InitAllAssets();
    ReadTimeAttack();
    CreateLevelSingletons();
    SetUpLayers();
    Services().RunGameScript("Menu = game.CLevel");
    CreatePauseMenu();
    m_PlayState = ePlaying;
    m_NextPlayState = ePlaying;
    Services().ActivateGameChain();
    Services().PrepareShadowLights();
    m_StateTimerMs = 0;
    m_Loaded = true;
}

bool CLevel::FindPlayer()
{
    CKArray<CAsset*> players(1, KCollection::NO_MAXIMUM);
    CollectPlayers(players, *m_AssetManager);
    // When several players are collected, the first one is taken.
    m_Player = players.IsEmpty() ? nullptr : players[0];
    return m_Player != nullptr;
}

void CLevel::LoadScenes()
{
    CLevelServices& services = Services();
    // A level without a scene file of its own gets the default scene, and the flag remembers which
    // was used.
    m_UsesDefaultScene = !services.FileExists(m_Paths.m_Scene.c_str());
    m_LevelActor = services.LoadScene(m_UsesDefaultScene ? kDefaultLevelScene : m_Paths.m_Scene.c_str());
    // The music road is optional: without its file the actor and animation stay null, and
    // StartAnimations tests for that.
    if (services.FileExists(m_Paths.m_MusicRoad.c_str()))
    {
        m_MusicRoadActor = services.LoadScene(m_Paths.m_MusicRoad.c_str());
        if (m_MusicRoadActor != nullptr)
        {
            m_MusicRoadAnimation = services.FindAnimation(m_MusicRoadActor, "music_road_visuel");
            services.ApplyParallax(m_MusicRoadActor);
        }
    }
    if (m_LevelActor != nullptr)
    {
        services.ApplyParallax(m_LevelActor);
    }
}

void CLevel::CreateCamera()
{
    m_Camera = m_AssetManager->CreateAsset("CAssetCamera", CKVector3(0.0f, 0.0f, 0.0f),
                                           CKQuaternion(0.0f, 0.0f, 0.0f, 0.0f), false);
    if (m_Camera == nullptr)
    {
        return;
    }
    // The link goes both ways: the camera gets the player as its target and the player gets the
    // camera. Either half is skipped when its asset lacks the role.
    if (ILevelCamera* camera = LevelRoleOf<ILevelCamera>(m_Camera))
    {
        camera->SetLevelTarget(m_Player);
    }
    if (ILevelPlayer* player = GetLevelPlayer())
    {
        player->SetLevelCamera(m_Camera);
    }
    m_CameraStartPosition = m_Camera->GetWorldPosition();
}

void CLevel::CollectLists()
{
    m_Runtime->CollectAssets();
    for (u32 i = 0; i < LIST_COUNT; ++i)
    {
        // Flash panels are collected later, in OnLoaded, by a function of their own, so this
        // general pass leaves them out.
        if (i == eFlashPanels)
        {
            continue;
        }
        // The universes list is not reset here; its maximum comes from the constructor.
        if (i != eUniverses)
        {
            m_Lists[i].Reset(0, kLevelLists[i].m_Maximum);
        }
        CollectAll(m_Lists[i], *m_AssetManager, kLevelLists[i].m_ClassId);
    }
}

void CLevel::FillPools()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    // Without settings the level number counts as 0. Theme and number together decide which pools
    // are filled.
    const SLevelPools pools = LevelPools(m_Theme, settings != nullptr ? settings->m_CurrentLevel.load() : 0);
    if (pools.m_Spiders)
    {
        m_SpiderElectricPool.Fill(*m_AssetManager, "CAssetSpiderElectric", kSpiderPoolCount);
    }
    if (pools.m_Snakes)
    {
        m_SquareSnakePool.Fill(*m_AssetManager, "CAssetSquareSnake", kSquareSnakePoolCount);
        m_SnakeDeathZonePool.Fill(*m_AssetManager, "CAssetSnakeDeathZone", kSnakeDeathZonePoolCount);
    }
}

void CLevel::FindSingles()
{
    m_BossScroller = FindBossScroller(*m_AssetManager);
    m_Exit = FindExit(*m_AssetManager);
    m_BossElectro = FindBossElectro(*m_AssetManager);
}

void CLevel::ReadTimeAttack()
{
    // Other modes leave m_TimeAttackSettings null and m_TimeAttackMs at its default of 180000,
    // which is three minutes.
    if (m_GameMode != 2)
    {
        return;
    }
    // Without the settings asset the mode keeps its defaults.
    m_TimeAttackSettings = FindTimeAttackSettings(*m_AssetManager);
    if (m_TimeAttackSettings != nullptr)
    {
        m_TimeAttackMs = m_TimeAttackSettings->GetSettingInt(KCRC32String("start_time"), kDefaultTimeAttackMs);
    }
}

void CLevel::CreateLevelSingletons()
{
    CreateCutScenePlayer();
    m_Runtime->CreateRegistries();
}

void CLevel::SetUpLayers()
{
    CLevelServices& services = Services();
    std::string names[4];
    // Without a background asset no layer is named (and the tempo stays
    // the default one).
    if (const CAsset* background = FindBackgroundPhysic(*m_AssetManager))
    {
        static const char* const kKeys[4] = {"background", "background_layer2", "background_layer3",
                                             "background_layer4"};
        for (u32 i = 0; i < 4; ++i)
        {
            names[i] = background->GetSettingString(KCRC32String(kKeys[i]), "");
        }
    }
    m_Layers = ChooseLevelLayers(names);
    // A layer without a name requests nothing, so its handle is left as it was.
    auto layer = [&](u32 i)
    {
        if (!names[i].empty())
        {
            services.GetTextureHandle(names[i].c_str(), &m_LayerTextures[i]);
        }
    };
    layer(0);
    layer(1);
    for (u32 i = 0; i < 8; ++i)
    {
        services.GetTextureHandle(kBackgroundTextureNames[i], &m_BackgroundTextures[i]);
    }
    services.GetTextureHandle("transition_mask", &m_TransitionMask);
    layer(2);
    layer(3);
    // Only layer 0 has a fallback: when the asset named nothing but ChooseLevelLayers still marks
    // the layer present, the name chosen there is loaded. For layers 1 to 3 an empty name means no
    // texture.
    if (names[0].empty() && m_Layers.m_Present[0])
    {
        services.GetTextureHandle(m_Layers.m_Names[0].c_str(), &m_LayerTextures[0]);
    }
    for (u32 i = 0; i < 3; ++i)
    {
        services.GetTextureHandle(kUniverseBackgroundNames[i], &m_UniverseBackgrounds[i]);
    }
    m_BackgroundKind = 0;
    services.LoadTexture("black", &m_BlackTexture);
    services.LoadTexture("white", &m_WhiteTexture);
    services.LoadTexture("circle_help", &m_CircleHelpTexture);
    services.LoadTexture("hexagone", &m_HexagonTexture);
}

void CLevel::OnLoaded()
{
    if (!m_Loaded)
    {
        return;
    }
    CollectFlashPanels(m_Lists[eFlashPanels], *m_AssetManager);
    Services().SetUpPostProcesses(m_Theme, m_Quality);
    RunLevelScript();
    StartAnimations();
    m_AssetManager->StartAllAssets();
    Services().ReadFrameSeconds();
    // These two bosses are looked up after StartAllAssets, so their pointers are still null while
    // the script runs and the assets start.
    m_BossSimon = FindBossSimon(*m_AssetManager);
    m_BossKungfu = FindBossKungfu(*m_AssetManager);
}

void CLevel::RunLevelScript()
{
    CKFile* file = KFileOpen(m_Paths.m_Script.c_str(), eRead, KFILE_FLAG_QUIET);
    // A level need not have a script: the file is opened quietly, and null simply ends the method.
    if (file == nullptr)
    {
        return;
    }
    // A script that fails to load or run is ignored.
    (void)m_Script->RunFile(file);
    // This method owns the file object, so it closes and deletes it whatever the script's result
    // was.
    file->Close();
    delete file;
}

void CLevel::StartAnimations()
{
    CLevelServices& services = Services();
    if (m_MusicRoadAnimation != nullptr)
    {
        services.StartAnimation(m_MusicRoadAnimation);
    }
    if (m_LevelActor == nullptr)
    {
        return;
    }
    // The name "level" is tried first and "default_level" second. When neither exists the pointer
    // stays null and Update leaves the animation time alone.
    m_LevelAnimation = services.FindAnimation(m_LevelActor, "level");
    if (m_LevelAnimation == nullptr)
    {
        m_LevelAnimation = services.FindAnimation(m_LevelActor, "default_level");
    }
    if (m_LevelAnimation != nullptr)
    {
        services.StartAnimation(m_LevelAnimation);
    }
}

// ---- frame ----------------------------------------------------------------------------

void CLevel::Update(u32 elapsedMs)
{
    // After an exit the level waits, unloaded, for the next state.
    if (!m_Loaded || m_Teardown.IsUnloaded())
    {
        return;
    }
    // One-time work that waits for the first frame of a loaded level; the flag is cleared first,
    // so it runs once.
    if (m_FirstUpdate)
    {
        m_FirstUpdate = false;
        if (m_Theme == 'C')
        {
            Services().SwitchOffThemePostProcess();
        }
    }
    Services().CollectGameScriptGarbage();
    Services().CollectLevelScriptGarbage(*m_Script);
    CBeatClock& clock = GetClock();
    // While paused the clock is given 0.0 seconds, and ReadFrameSeconds is not called at all.
    clock.AdvanceFrame(m_Paused ? 0.0 : Services().ReadFrameSeconds(), elapsedMs, m_Paused);
    // The blend counter stops at 500: from 490, a 33 ms frame gives 523, which is stored as 500.
    // It stands still during a pause.
    if (!m_Paused && m_BackgroundBlendMs < 500)
    {
        m_BackgroundBlendMs = std::min<u32>(500, m_BackgroundBlendMs + elapsedMs);
    }
    m_AnimationSequences->Update(elapsedMs);
    // The clock value is in seconds and the animation time in milliseconds, so 12.5 becomes 12500.
    // Setting the time outright, rather than adding to it, keeps the animation from drifting away
    // from the music.
    if (m_SyncLevelAnimation && m_LevelAnimation != nullptr)
    {
        Services().SetAnimationTime(m_LevelAnimation, s32(MusicClock * 1000.0));
    }
    // The HUD and the modes come before the pause test, so they keep running in a paused level
    // while the steps after it stop.
    UpdateHud(elapsedMs);
    UpdateModes(elapsedMs);
    if (m_Paused)
    {
        return;
    }
    // The beat-help key flips the help, except in the tutorial's outro.
    GetClock().UpdateHelp(Services().WasHelpPressed(), CurrentTutorialStep(*m_AssetManager) == 9);
    if (!Services().IsVideoPlaying())
    {
        Services().UpdateVideoSprites(elapsedMs);
    }
    UpdateCutScene(elapsedMs);
    // Taken before the pause check and the state test below, so that a requested state already
    // counts in this frame.
    TakeNextPlayState();
    if (CheckPauseAction())
    {
        return;
    }
    // Only these two states move the world. In eEnding the beat update and the assets are skipped,
    // while UpdateHud and UpdateModes above still run.
    if (m_PlayState == ePlaying || m_PlayState == eFinishing)
    {
        // The timer saturates: 2990 plus 16 is stored as 3000, not 3006, so a long level cannot
        // overflow it.
        if (m_StateTimerMs < 3000)
        {
            m_StateTimerMs = std::min<u32>(3000, m_StateTimerMs + elapsedMs);
        }
        // Update and FinishFrame bracket the assets' update, so the assets run after the clock has
        // worked on this frame and before it closes it. Keep this order.
        clock.Update();
        m_AssetManager->Update(elapsedMs);
        clock.FinishFrame();
        UpdateFinishing();
    }
}

void CLevel::PostUpdate(u32 elapsedMs)
{
    // The level may have been unloaded since Update began, so the flag and the manager pointer are
    // tested again.
    if (m_Loaded && m_AssetManager != nullptr && !m_Teardown.IsUnloaded())
    {
        PostUpdateModes(elapsedMs);
    }
}

void CLevel::BeginEnding()
{
    // A repeated request must not restart the timer, so a level already ending returns at once.
    if (m_PlayState == eEnding)
    {
        return;
    }
    // Resume puts the state back to playing, so it has to run before eEnding is written below.
    if (m_Paused)
    {
        Resume();
    }
    m_StateTimerMs = 0;
    m_PlayState = eEnding;
    // Both states are written, so no earlier request is left waiting in m_NextPlayState.
    m_NextPlayState = eEnding;
}

void CLevel::UnloadLevel()
{
    // The argument asks for the early GPU sync; the destructor goes through OnDestroy instead.
    m_Teardown.UnloadLevel(true);
}

// ---- teardown -------------------------------------------------------------------------

void CLevel::SyncGpu()
{
    Services().SyncGpu();
}

void CLevel::ClearScenePause()
{
    Services().ClearScenePause();
}

void CLevel::CollectGameScriptGarbage()
{
    Services().CollectGameScriptGarbage();
}

void CLevel::DestroyLevelScript()
{
    if (m_AnimationSequences != nullptr)
    {
        // The sequences must drop the Lua state before it is freed below, or they would keep a
        // dangling pointer.
        m_AnimationSequences->SetScriptState(nullptr);
    }
    m_Script.reset();
}

void CLevel::ReleasePauseMenu()
{
    m_ScriptState.m_PauseMenu.reset();
}

void CLevel::DeleteScenes()
{
    Services().DeleteScene(m_LevelActor);
    Services().DeleteScene(m_MusicRoadActor);
    m_LevelActor = nullptr;
    m_MusicRoadActor = nullptr;
    // The animations were found in the two actors just deleted, so their pointers must go as well.
    m_LevelAnimation = nullptr;
    m_MusicRoadAnimation = nullptr;
}

// unique_ptr::reset empties the pointer before it deletes the object, so GetAssetManager already
// answers null while the assets are going. The runtime must still exist at that point, and it
// forgets the manager only afterwards.
void CLevel::DeleteAssetManager()
{
    // Every asset's deletion notice empties the level's lists, the runtime's
    // registries and the pools on the way.
    m_AssetManager.reset();
    m_Runtime->ForgetManager();
    m_Player = nullptr;
    m_Camera = nullptr;
}

void CLevel::DeleteLevelSingletons()
{
    DeleteCutScenePlayer();
    m_Runtime->DeleteRegistries();
}

void CLevel::DestroyAnimationSequences()
{
    m_AnimationSequences.reset();
}

void CLevel::ClearParticles()
{
    Services().ClearParticles();
}

void CLevel::ResetPhysicsWorld()
{
    Services().ResetPhysicsWorld();
}

// Handles are released by overwriting them with empty ones, so a repeated call finds nothing left
// to release.
void CLevel::ReleaseTextures()
{
    m_LayerTextures[0] = Kavu::TTextureHandle();
    for (Kavu::TTextureHandle& h : m_UniverseBackgrounds)
    {
        h = Kavu::TTextureHandle();
    }
    for (Kavu::TTextureHandle& h : m_BackgroundTextures)
    {
        h = Kavu::TTextureHandle();
    }
    for (u32 i = 1; i < 4; ++i)
    {
        m_LayerTextures[i] = Kavu::TTextureHandle();
    }
    m_TransitionMask = Kavu::TTextureHandle();
    m_BlackTexture = Kavu::TTextureHandle();
    m_WhiteTexture = Kavu::TTextureHandle();
    m_CircleHelpTexture = Kavu::TTextureHandle();
    m_HexagonTexture = Kavu::TTextureHandle();
}

void CLevel::ReleaseTextureFolders()
{
    // The folder pointers keep their values after the release and must not be used again;
    // ForgetTextureFolders sets them to null.
    Services().ReleaseTextureFolder(m_ThemeTextures);
    if (m_MapTextures != nullptr)
    {
        Services().ReleaseTextureFolder(m_MapTextures);
    }
}

void CLevel::ReleaseThemeSounds()
{
    // The flag pairs one release with the load in Enter: a level that never loaded its sounds
    // releases nothing, and a second call does nothing.
    if (m_ThemeSoundsLoaded)
    {
        m_ThemeSoundsLoaded = false;
        Services().ReleaseThemeSounds();
    }
}

void CLevel::ReleaseResources()
{
    Services().ReleaseResources();
}

void CLevel::ForgetTextureFolders()
{
    m_ThemeTextures = nullptr;
    m_MapTextures = nullptr;
}

void CLevel::RestoreMenuGlobal()
{
    // Undoes the global that Enter set, which pointed Menu at the level.
    Services().RunGameScript("Menu = game.CMenuState");
}

void CLevel::StopFullScreenVideo()
{
    Services().StopFullScreenVideo();
}

void CLevel::StopAllSounds()
{
    Services().StopAllSounds();
}

// ---- beat clock host ------------------------------------------------------------------

u32 CLevel::PlaySoundOnce(u32 code, float volume)
{
    // Sounds asked for by the beat clock go through the runtime's ambient list, while PlayOnce,
    // PlayLoop and the other ILevelSoundOut methods reach the services directly.
    return m_Runtime->GetAmbient().PlaySoundOnce(code, volume);
}

void CLevel::AddAmbientSound(u32 code, u32 fadeMs, float volume)
{
    m_Runtime->GetAmbient().AddAmbientSound(code, fadeMs, volume);
}

void CLevel::StopAmbientSound(u32 code, u32 fadeMs)
{
    m_Runtime->GetAmbient().StopAmbientSound(code, fadeMs);
}

void CLevel::StopSoundHandle(u32 handle, u32 fadeMs)
{
    m_Runtime->GetAmbient().StopSoundHandle(handle, fadeMs);
}

void CLevel::StopLevelLoops(u32 fadeMs, bool clear)
{
    m_Runtime->GetAmbient().StopLevelLoops(fadeMs, clear);
}

void CLevel::RestartObjectLoops()
{
    // Only these seven lists take part, in this order. An object in another list is not restarted
    // here, even if it implements ILevelMusicRestart.
    for (EList list : {eAmbientSounds, eStickPlayerSoundTriggers, eMetronomes, eBasses, ePulsableCursors,
                       eMixingRoundFaders, eLoaderActivatingSpots})
    {
        ForEachRole<ILevelMusicRestart>(m_Lists[list], [](ILevelMusicRestart& o) { o.OnLevelMusicRestart(); });
    }
}

void CLevel::RestartLoopingSounds()
{
    Services().RestartLoopingSounds();
}

void CLevel::OnTransitionScheduled()
{
    Services().StopAnimation(m_LevelAnimation);
    if (ILevelPlayer* player = GetLevelPlayer())
    {
        player->FadeOutRunLoop();
    }
}

void CLevel::OnMusicCycleRestart(bool enableSpecialMoves)
{
    // The animation restarts even without a player; only the steps after the null test need one.
    if (m_LevelAnimation != nullptr)
    {
        Services().StartAnimation(m_LevelAnimation);
    }
    ILevelPlayer* player = GetLevelPlayer();
    if (player == nullptr)
    {
        return;
    }
    player->ResetBeatTracking();
    if (enableSpecialMoves)
    {
        player->EnableSpecialMoves();
    }
    player->CreateActionSounds();
}

void CLevel::OnNewBeat()
{
    Services().OnNewBeat();
}

void CLevel::OnBeatRumble()
{
    const ILevelPlayer* player = GetLevelPlayer();
    // Scripted control or blocked input silences the rumble. Without a player it still plays,
    // since the null test comes first.
    if (player != nullptr && (player->IsScriptedControl() || player->IsInputBlocked()))
    {
        return;
    }
    Services().BeatRumble();
}

void CLevel::OnBeatDispatched()
{
    if (ILevelPlayer* player = GetLevelPlayer())
    {
        player->StartSquash();
    }
    // The camera sway advances on the beat whether or not there is a player.
    m_Runtime->GetCameraRig().AdvanceSway();
}

void CLevel::OnPulseTicked()
{
    // Both pointers are filled at the end of OnLoaded and cleared by OnAssetDeleted, so a boss
    // takes part only while it exists.
    for (CAsset* boss : {m_BossSimon, m_BossKungfu})
    {
        if (ILevelPulseTickHook* hook = LevelRoleOf<ILevelPulseTickHook>(boss))
        {
            hook->OnLevelPulseTicked();
        }
    }
}

void CLevel::PlayPendingPianoKeys()
{
    ForEachRole<ILevelPendingSound>(m_Lists[ePianoKeys], [](ILevelPendingSound& key) { key.PlayPendingSound(); });
}

// ---- sounds ---------------------------------------------------------------------------

u32 CLevel::PlayOnce(u32 code, float volume)
{
    return Services().PlayOnce(code, volume);
}

u32 CLevel::PlayLoop(u32 code, float volume)
{
    return Services().PlayLoop(code, volume);
}

void CLevel::SetVolume(u32 handle, float volume, u32 fadeMs)
{
    Services().SetVolume(handle, volume, fadeMs);
}

void CLevel::Stop(u32 handle, u32 fadeMs)
{
    Services().StopSound(handle, fadeMs);
}

float CLevel::GetBaseVolume(u32 handle) const
{
    return Services().GetBaseVolume(handle);
}

// ---- deletion notices -----------------------------------------------------------------

void CLevel::OnAssetDeleted(CAsset* asset)
{
    for (CKArray<CAsset*>& list : m_Lists)
    {
        // A result equal to or above the count means the asset is not in this list. The scan goes
        // on after a hit, because one asset can sit in several lists.
        const u32 i = list.Find(asset);
        if (i < list.GetCount())
        {
            list.RemoveAt(i);
        }
    }
    m_SpiderElectricPool.Forget(asset);
    m_SquareSnakePool.Forget(asset);
    m_SnakeDeathZonePool.Forget(asset);
    // The loop takes the members' addresses so it can null them in place, and it does not stop at
    // a match, since one asset may be held by several members. A new member that keeps an asset
    // pointer must be added here, or it dangles once the asset is deleted.
    for (CAsset** single :
         {&m_Player, &m_Camera, &m_BossElectro, &m_BossSimon, &m_BossKungfu, &m_BossScroller, &m_Exit,
          &m_TimeAttackSettings, &m_Checkpoint, &m_ThisScript, &m_ScriptState.m_UniverseChangeOrigin, &m_MusicBoxNote})
    {
        if (*single == asset)
        {
            *single = nullptr;
        }
    }
}

// ---- factory --------------------------------------------------------------------------

CGameStateBase* CreateLevelState()
{
    // The level comes from new as a raw pointer, so whoever calls the factory takes ownership.
    return new CLevel();
}

void InstallLevelState()
{
    // Only registers the function; no level is built until the factory is called, so this must
    // happen before the first level is requested.
    SetLevelStateFactory(&CreateLevelState);
}

} // namespace game
