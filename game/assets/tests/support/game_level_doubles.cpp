#include "tests/support/game_level_doubles.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"

#include <algorithm>

namespace test_assets
{

namespace
{

template <class T> T* LevelToken(std::vector<std::string>& names, char* tokens, const std::string& name)
{
    names.push_back(name);
    // Distinct addresses the level only hands back to the double.
    return reinterpret_cast<T*>(tokens + (names.size() - 1) % 8);
}

std::string CodeText(u32 code)
{
    const char text[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return std::string(text, 4);
}

} // namespace

void CRecordingLevelServices::Record(const std::string& what, const std::string& argument)
{
    m_Log.push_back(argument.empty() ? what : what + " " + argument);
}

Kavu::CTextureDictionary* CRecordingLevelServices::LoadTextureFolder(const char* path)
{
    Record("texture_folder", path);
    return reinterpret_cast<Kavu::CTextureDictionary*>(m_FolderTokens);
}

void CRecordingLevelServices::ReleaseTextureFolder(Kavu::CTextureDictionary* folder)
{
    if (folder != nullptr)
    {
        Record("texture_folder_release");
    }
}

void CRecordingLevelServices::GetTextureHandle(const char* name, Kavu::TTextureHandle* handle)
{
    (void)handle;
    Record("texture", name);
}

void CRecordingLevelServices::LoadTexture(const char* name, Kavu::TTextureHandle* handle)
{
    (void)handle;
    Record("texture_load", name);
}

Kavu::CActor* CRecordingLevelServices::LoadScene(const char* path)
{
    Record("scene", path);
    return LevelToken<Kavu::CActor>(m_ScenePaths, m_Tokens, path);
}

void CRecordingLevelServices::ApplyParallax(Kavu::CActor* actor)
{
    const size_t i = size_t(reinterpret_cast<char*>(actor) - m_Tokens);
    Record("parallax", i < m_ScenePaths.size() ? m_ScenePaths[i] : "?");
}

Kavu::CAnimation* CRecordingLevelServices::FindAnimation(Kavu::CActor* actor, const char* name)
{
    if (actor == nullptr || m_Animations.count(name) == 0)
    {
        return nullptr;
    }
    return LevelToken<Kavu::CAnimation>(m_AnimationNames, m_Tokens, name);
}

void CRecordingLevelServices::StartAnimation(Kavu::CAnimation* animation)
{
    const size_t i = size_t(reinterpret_cast<char*>(animation) - m_Tokens);
    Record("animation_start", i < m_AnimationNames.size() ? m_AnimationNames[i] : "?");
}

void CRecordingLevelServices::DeleteScene(Kavu::CActor* actor)
{
    if (actor == nullptr)
    {
        return;
    }
    const size_t i = size_t(reinterpret_cast<char*>(actor) - m_Tokens);
    Record("scene_delete", i < m_ScenePaths.size() ? m_ScenePaths[i] : "?");
}

void CRecordingLevelServices::SetUpPostProcesses(char theme, s32 quality)
{
    Record("post_processes", std::string(1, theme) + std::to_string(quality));
}

void CRecordingLevelServices::ResetPhysicsWorld()
{
    Record("physics_reset");
    CLevelServices::ResetPhysicsWorld();
    if (game::CPhysicManager* physics = game::CPhysicManager::GetInstance(); physics && physics->GetWorld())
    {
        m_BodiesAtReset = physics->GetWorld()->GetBodyCount();
    }
}

u32 CRecordingLevelServices::PlayOnce(u32 code, float volume)
{
    (void)volume;
    Record("sfx", CodeText(code));
    return m_NextHandle++;
}

u32 CRecordingLevelServices::PlayLoop(u32 code, float volume)
{
    (void)volume;
    Record("loop", CodeText(code));
    if (m_OnLoop)
    {
        m_OnLoop(code);
    }
    return m_NextHandle++;
}

void CRecordingLevelServices::SetVolume(u32 handle, float volume, u32 fadeMs)
{
    (void)handle;
    (void)volume;
    (void)fadeMs;
}

void CRecordingLevelServices::StopSound(u32 handle, u32 fadeMs)
{
    Record("stop", std::to_string(handle) + " " + std::to_string(fadeMs));
}

float CRecordingLevelServices::GetBaseVolume(u32 handle)
{
    (void)handle;
    return 1.0f;
}

void CRecordingLevelServices::RestartLoopingSounds()
{
    ++m_LoopRestarts;
    if (m_OnLoopRestart)
    {
        m_OnLoopRestart();
    }
}

double CRecordingLevelServices::ReadFrameSeconds()
{
    if (m_FrameSource)
    {
        return m_FrameSource();
    }
    return m_NextFrame < m_FrameSeconds.size() ? m_FrameSeconds[m_NextFrame++] : 1.0 / 60.0;
}

std::vector<std::string> CRecordingLevelServices::Of(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& e : m_Log)
    {
        if (e.compare(0, prefix.size(), prefix) == 0)
        {
            out.push_back(e);
        }
    }
    return out;
}

int CRecordingLevelServices::IndexOf(const std::string& entry) const
{
    const auto it = std::find(m_Log.begin(), m_Log.end(), entry);
    return it == m_Log.end() ? -1 : int(it - m_Log.begin());
}

size_t CRecordingLevelServices::Count(const std::string& entry) const
{
    return size_t(std::count(m_Log.begin(), m_Log.end(), entry));
}

} // namespace test_assets

namespace test_assets
{

CLevelWorld::CLevelWorld(const std::map<char, std::vector<std::string>>& levels)
{
    std::string themes = "<theme_list>";
    for (const auto& [letter, names] : levels)
    {
        themes += std::string("<theme id=\"") + letter + "\" title=\"1\"/>";
        std::string list = "<level_list>";
        for (const std::string& name : names)
        {
            list += "<level name=\"" + name + "\" title=\"1\"/>";
        }
        WriteCompiled(std::string("themes/theme_") + letter + "/level_list.xmc", list + "</level_list>");
    }
    WriteCompiled("themes/theme_list.xmc", themes + "</theme_list>");
    m_Save = std::make_unique<game::CDefaultSaveObject>();
    m_Save->SetFirstLaunch(false);
    m_Settings = std::make_unique<game::CGameSettings>();
    m_Settings->LoadThemeList();
    m_Physics = std::make_unique<game::CPhysicManager>();
    m_Physics->Init();
}

CLevelWorld::~CLevelWorld() = default;

void CLevelWorld::WriteCompiled(const std::string& path, const std::string& text) const
{
    m_Root.Write(path, CompileBytes(text));
}

std::string CLevelWorld::MapFile(char theme, const std::string& map, const std::string& file)
{
    return std::string("themes/theme_") + theme + "/maps/" + map + "/" + file;
}

void CLevelWorld::Select(char theme, s32 level, s32 quality, game::EGameMode mode)
{
    m_Settings->SetThemeLetter(theme);
    m_Settings->m_CurrentLevel = level;
    m_Settings->SetImageQuality(quality);
    m_Settings->m_GameMode = mode;
}

} // namespace test_assets
