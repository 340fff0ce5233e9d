// The level's post pass and its end: the spider loop, the level-finished
// flag, the ending delay with the sound fade, and every exit with what it
// records (best times, fewest fails, scores, story progress, achievements)
// and the state that comes next.
#include "jx_assets/level/game_level.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_runtime.h"

#include "jx_app/frontend/game_front_states.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"

#include <algorithm>

namespace game
{

// Advances on each time attack restart, after its value has picked the tip, so successive restarts
// pass 0, 1, 2 and so on. It is global because the level is unloaded between them.
u32 g_RestartTipCounter = 0;

namespace
{

// CompleteStory stops raising the progress once it reaches this value.
constexpr s32 kMaxStoryProgress = 99;
constexpr s32 kStoryProgressAtOutro = 19;
constexpr s64 kFinalScoreAchievement = 500000000;

// Story levels that never earn the "no help" achievement.
bool LevelNeedsHelp(u32 storyIndex)
{
    static const u32 indices[] = {3, 4, 5, 10, 12, 14, 15, 17, 19};
    return std::find(std::begin(indices), std::end(indices), storyIndex) != std::end(indices);
}

// A best score of 0 counts as not scored yet. CompleteTimeAttack asks this after storing its own
// score, so the run just finished is included.
bool AllTimeAttackLevelsScored(const CDefaultSaveObject& save)
{
    static const u32 indices[] = {0, 1, 2, 6, 7, 8, 11};
    return std::all_of(std::begin(indices), std::end(indices), [&](u32 i) { return save.GetBestScore(i) != 0; });
}

// A stored fail count below 0 is "none yet": any run beats it.
bool IsFewerFails(const CDefaultSaveObject& save, u32 storyIndex, s32 fails)
{
    const s32 stored = save.GetFailCount(storyIndex);
    return stored < 0 || fails < stored;
}

// Time and fails are judged apart, so the two records of a level may come from different runs.
void RecordBestRun(CDefaultSaveObject& save, u32 storyIndex, u32 timeMs, s32 fails)
{
    save.SetBestTime(storyIndex, std::min(save.GetBestTime(storyIndex), timeMs));
    if (IsFewerFails(save, storyIndex, fails))
    {
        save.SetFailCount(storyIndex, fails);
    }
}

// The save when the current level is a story step, else null: only story
// steps have a record in it (a level outside the story would take story
// level 0's).
CDefaultSaveObject* StoryRecords()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    if (settings == nullptr)
    {
        return nullptr;
    }
    const SStoryLevel& step = CGameSettings::GetStoryLevel(u32(settings->GetStoryLevelIndex()));
    const bool inStory = step.m_Letter == settings->GetThemeLetter() && step.m_Level == settings->m_CurrentLevel;
    return inStory ? CDefaultSaveObject::GetInstance() : nullptr;
}

} // namespace

void CLevel::PostUpdateModes(u32 elapsedMs)
{
    CLevelModeServices* services = GetLevelModeServices();
    switch (m_PlayState)
    {
    case ePlaying:
        UpdateSpiderLoop();
        m_AssetManager->PostUpdate(elapsedMs);
        // The switch has already chosen its case, so EndingStep runs at the next pass at the
        // earliest, even when the level finishes here.
        if (services->IsLevelFinished())
        {
            BeginEnding();
        }
        break;
    case eEnding:
        m_AssetManager->PostUpdate(elapsedMs);
        EndingStep(elapsedMs);
        break;
    default:
        break;
    }
}

// The flag, not the handle, tells whether the loop was asked for. PlayLoop is therefore called
// once when spiders become active, and again only after their count has been back to 0.
void CLevel::UpdateSpiderLoop()
{
    CLevelModeServices* services = GetLevelModeServices();
    if (m_Mode.m_ActiveSpiders > 0 && !m_Mode.m_SpiderLoopPlaying)
    {
        m_Mode.m_SpiderLoop = services->PlayLoop(JxFourCC('S', 'P', 'D', 'E'), 1.0f);
        m_Mode.m_SpiderLoopPlaying = true;
    }
    else if (m_Mode.m_ActiveSpiders == 0 && m_Mode.m_SpiderLoopPlaying)
    {
        services->StopSound(m_Mode.m_SpiderLoop, 0);
        m_Mode.m_SpiderLoop = 0;
        m_Mode.m_SpiderLoopPlaying = false;
    }
}

// Each pass of the ending adds its time and starts the sound fade once. A time attack that ran out
// of time then takes its own exit; otherwise the delay must pass before quit, restart and normal
// completion are tried, in that order.
void CLevel::EndingStep(u32 elapsedMs)
{
    m_Mode.m_EndingElapsedMs += elapsedMs;
    m_StateTimerMs += elapsedMs;
    const u32 delay = m_Theme == 'D' ? SLevelModeState::kEndingDelayThemeDMs : SLevelModeState::kEndingDelayMs;
    const bool timeOver = m_GameMode == eGameModeTimeAttack && m_TimeAttackMs <= 0;
    if (!m_Mode.m_EndingSoundsStopped)
    {
        m_Mode.m_EndingSoundsStopped = true;
        // A long first step leaves no wait: the fade is 0, never negative.
        const u32 wait = timeOver ? SLevelModeState::kTimeOverWaitMs : delay;
        // The current step already counts towards the wait, so it is taken off the fade: a wait of
        // 3000 ms and a first step of 16 ms give a fade of 2984 ms.
        GetLevelModeServices()->FadeOutAllEffects(wait > elapsedMs ? wait - elapsedMs : 0);
    }
    if (timeOver)
    {
        // Running out of time has its own wait counter and returns before the code below, so quit
        // and restart requests are not looked at and no score is recorded.
        m_Mode.m_TimeOverWait = std::min(SLevelModeState::kTimeOverWaitMs, m_Mode.m_TimeOverWait + elapsedMs);
        if (m_Mode.m_TimeOverWait >= SLevelModeState::kTimeOverWaitMs)
        {
            ExitToMenu("main_time_attack");
        }
        return;
    }
    // Reaching the delay exactly still waits for one more step, as the exit needs a greater value.
    if (m_Mode.m_EndingElapsedMs <= delay)
    {
        return;
    }
    m_Mode.m_EndingElapsedMs = delay;
    const bool exitActive = IsExitActive();
    // While an exit is active both requests are passed over and the level counts as completed.
    if (!exitActive && m_QuitRequested)
    {
        ExitToMenu(m_GameMode == eGameModeSongSelection ? "main_select_song"
                   : m_GameMode == eGameModeTimeAttack  ? "main_time_attack"
                                                        : "");
        return;
    }
    if (!exitActive && m_RestartRequested)
    {
        ExitRestart();
        return;
    }
    CompleteLevel();
}

// ---- exits -----------------------------------------------------------------------------

void CLevel::LeaveLevel()
{
    // Callers read m_Theme, m_GameMode and the requested level after this, so UnloadLevel must
    // leave those members intact. Anything else an exit needs from the level has to be read
    // beforehand.
    UnloadLevel();
    m_Mode.m_Unloaded = true;
    GetLevelModeServices()->ClearLevelSoundContext();
}

void CLevel::ExitToMenu(const char* page)
{
    LeaveLevel();
    CLevelModeServices* services = GetLevelModeServices();
    services->SetMenuPage(page);
    services->RequestState(CreateMenuState, 0, false);
}

void CLevel::ExitRestart()
{
    LeaveLevel();
    CLevelModeServices* services = GetLevelModeServices();
    if (m_GameMode == eGameModeTimeAttack)
    {
        services->RequestState(CreateLevelState, RestartTipText(g_RestartTipCounter), false);
        ++g_RestartTipCounter;
        return;
    }
    // The last argument of the request is false for the whole of theme D and for level number 3 of
    // theme B, and true for other restarts outside time attack.
    const bool noLevelFlag = m_Theme == 'D' || (m_Theme == 'B' && GameLevelNumber() == 3);
    services->RequestState(CreateLevelState, 0, !noLevelFlag);
}

s32 CLevel::PlayerFailCount() const
{
    const ILevelPlayerResults* results = LevelRoleOf<ILevelPlayerResults>(m_Player);
    // A player without the results role counts as having no fails.
    return results != nullptr ? results->GetFailCount() : 0;
}

void CLevel::CompleteLevel()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    const u32 storyIndex = settings != nullptr ? u32(settings->GetStoryLevelIndex()) : 0;
    // This comes before the choice by mode, so the achievement can be earned in every mode and in
    // the tutorial outro as well.
    if (!GetClock().m_BeatHelpUsed && !LevelNeedsHelp(storyIndex))
    {
        GetLevelModeServices()->UnlockAchievement("DONT_NEED_HELP_1_12");
    }
    if (m_Mode.m_TutorialOutro)
    {
        CompleteTutorialOutro();
        return;
    }
    switch (m_GameMode)
    {
    case eGameModeSongSelection:
        CompleteSongSelection(storyIndex);
        break;
    case eGameModeTimeAttack:
        CompleteTimeAttack(storyIndex);
        break;
    default:
        CompleteStory(storyIndex);
        break;
    }
}

void CLevel::CompleteTutorialOutro()
{
    LeaveLevel();
    CLevelModeServices* services = GetLevelModeServices();
    CGameSettings* settings = CGameSettings::GetInstance();
    CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    // Three ways on: a request for the first level of theme A starts the story from progress 0
    // through the intro, a request for theme Z goes to the menu, and any other goes straight to
    // the requested level.
    if (m_RequestedTheme == 'A' && m_RequestedLevel == 0)
    {
        if (save != nullptr)
        {
            save->SetStoryProgress(0);
            save->SetFirstLaunch(false);
        }
        if (settings != nullptr)
        {
            settings->SetThemeLetter('A');
            settings->m_CurrentLevel = 0;
        }
        services->RequestState(CreateIntroState, 0, false);
    }
    else if (m_RequestedTheme == 'Z')
    {
        services->SetMenuPage("");
        services->RequestState(CreateMenuState, 0, false);
    }
    else
    {
        if (settings != nullptr)
        {
            // The settings may hold another level by now, as TakeLevelRequest puts Z 1 there on a
            // first launch, so the requested one is written back before the next state is asked
            // for.
            settings->SetThemeLetter(m_RequestedTheme);
            settings->m_CurrentLevel = m_RequestedLevel;
        }
        services->RequestState(CreateLevelState, 0, true);
    }
    services->SaveProgression();
}

void CLevel::CompleteSongSelection(u32 storyIndex)
{
    CDefaultSaveObject* records = StoryRecords();
    CGameSettings* settings = CGameSettings::GetInstance();
    const u32 time = m_Mode.m_InGameTime;
    const s32 fails = PlayerFailCount();
    if (settings != nullptr)
    {
        // Both flags must be worked out before RecordBestRun. After it the stored values include
        // this run, and the comparison would find no improvement.
        settings->SetBool("IsNewTimeRecord", records != nullptr && time < records->GetBestTime(storyIndex));
        settings->SetBool("IsNewFailRecord", records != nullptr && IsFewerFails(*records, storyIndex, fails));
        if (records != nullptr)
        {
            RecordBestRun(*records, storyIndex, time, fails);
        }
        settings->m_LastRunTime = s32(time);
        settings->m_LastRunFailCount = fails;
    }
    ExitToMenu("main_result");
    GetLevelModeServices()->SaveProgression();
}

void CLevel::CompleteTimeAttack(u32 storyIndex)
{
    CDefaultSaveObject* records = StoryRecords();
    CGameSettings* settings = CGameSettings::GetInstance();
    const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    CLevelModeServices* services = GetLevelModeServices();
    // Whole seconds only: 59999 ms left counts as 59, and less than one second as 0.
    const s64 seconds = m_TimeAttackMs / 1000;
    if (settings != nullptr)
    {
        settings->SetInt("ComboMax", m_Mode.m_ComboMax);
        settings->SetInt("SecRemaining", s32(seconds));
        // This is the score as played, taken before the combo and the time left are worked in
        // below.
        settings->SetInt("Score", s32(u32(u64(m_Mode.m_Score))));
    }
    // The time left counts squared. A score of 20000 with a best combo of 50 and 30 seconds left
    // gives (20000 + 50000) * 30 * 30 = 63000000; with 0 whole seconds the result is 0.
    m_Mode.m_Score = (m_Mode.m_Score + s64(m_Mode.m_ComboMax) * 1000) * seconds * seconds;
    if (settings != nullptr)
    {
        // Compared before SetBestScore, for the same reason as the record flags of a song run. An
        // equal score is not a new record.
        settings->SetBool("IsNewRecord", records != nullptr && m_Mode.m_Score > records->GetBestScore(storyIndex));
    }
    if (records != nullptr)
    {
        records->SetBestScore(storyIndex, std::max(records->GetBestScore(storyIndex), m_Mode.m_Score));
    }
    if (m_Mode.m_Score > kFinalScoreAchievement)
    {
        services->UnlockAchievement("TIME_ATTACK_SCORE_1_22");
    }
    services->UnlockAchievement("TIME_ATTACK_ONE_LEVEL_1_21");
    if (save != nullptr && AllTimeAttackLevelsScored(*save))
    {
        services->UnlockAchievement("TIME_ATTACK_ALL_LEVELS_1_20");
    }
    ExitToMenu("main_result_time_attack");
    services->SaveProgression();
}

void CLevel::CompleteStory(u32 storyIndex)
{
    CDefaultSaveObject* records = StoryRecords();
    CGameSettings* settings = CGameSettings::GetInstance();
    CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    CLevelModeServices* services = GetLevelModeServices();
    // The records were fetched while the settings still name the finished level, since
    // StoryRecords compares the current level with the story step. Fetching them after
    // NextStoryLevel could miss.
    if (records != nullptr)
    {
        RecordBestRun(*records, storyIndex, m_Mode.m_InGameTime, PlayerFailCount());
        const s32 progress = records->GetStoryProgress();
        // Only the level at the front of the story moves it on. With progress 5, finishing level 5
        // gives 6, while replaying level 3 can improve its records but leaves the progress at 5.
        if (s32(storyIndex) == progress && progress < kMaxStoryProgress)
        {
            records->SetLevelCompleted(storyIndex, true);
            records->SetStoryProgress(progress + 1);
        }
    }
    // Saved before the unload, so the records are handed over whichever state follows. The branch
    // for the story's end saves again because it changes the progress once more.
    services->SaveProgression();
    LeaveLevel();
    if (settings == nullptr || !settings->NextStoryLevel())
    {
        if (save != nullptr)
        {
            // Reached when there is no next story level; the progress is set to this value
            // whatever it was.
            save->SetStoryProgress(kStoryProgressAtOutro);
        }
        services->SaveProgression();
        services->RequestState(CreateOutroVideoState, 0, false);
        return;
    }
    const SNextLevelLoading next = NextStoryLevelLoading(settings->GetThemeLetter(), settings->m_CurrentLevel);
    services->RequestState(CreateLevelState, next.m_Tip, next.m_NextIsLevel);
}

} // namespace game
