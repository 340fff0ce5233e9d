/*
 * Stands in for the engine while a level runs and turns most calls into text entries that a test
 * can search by content and order. Scenes and animations are fake addresses whose offset leads
 * back to a recorded name, and sounds are numbers from a counter. Volumes, draws and play states
 * also have their own containers. The pause menu variant passes its menu calls to the real
 * services, and the world class writes the theme files and builds the managers around a level.
 */
#include "tests/support/game_level_doubles.h"

#include "jx_app/game/game_screen.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_script/state/jx_script_state.h"

#include <algorithm>
#include <cstdio>

namespace test_assets
{

namespace
{

// The position of the name in the list becomes the offset of the address, so for the first eight
// names subtracting the base gives the index back. The result points at plain chars and must never
// be dereferenced as a T.
template <class T> T* LevelToken(std::vector<std::string>& names, char* tokens, const std::string& name)
{
    names.push_back(name);
    // Distinct addresses the level only hands back to the double.
    return reinterpret_cast<T*>(tokens + (names.size() - 1) % 8);
}

// The highest byte is the first character: 0x53574150 becomes "SWAP".
std::string CodeText(u32 code)
{
    const char text[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return std::string(text, 4);
}

} // namespace

void CRecordingLevelServices::Record(const std::string& what, const std::string& argument)
{
    // Without an argument no trailing space is added, so an exact search for an entry such as
    // "physics_reset" matches.
    m_Log.push_back(argument.empty() ? what : what + " " + argument);
}

Kavu::CTextureDictionary* CRecordingLevelServices::LoadTextureFolder(const char* path)
{
    Record("texture_folder", path);
    // Every folder gets the same non-null address, which is enough for the release to be logged.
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
    // An address below the token array gives a negative offset, which becomes a huge size_t, fails
    // the range check and is logged as "?".
    const size_t i = size_t(reinterpret_cast<char*>(actor) - m_Tokens);
    Record("parallax", i < m_ScenePaths.size() ? m_ScenePaths[i] : "?");
}

Kavu::CAnimation* CRecordingLevelServices::FindAnimation(Kavu::CActor* actor, const char* name)
{
    // An animation exists only if the test put its name in m_Animations. Each successful search
    // adds a name and hands out the next token, even for a name found before.
    if (actor == nullptr || m_Animations.count(name) == 0)
    {
        return nullptr;
    }
    return LevelToken<Kavu::CAnimation>(m_AnimationNames, m_Tokens, name);
}

void CRecordingLevelServices::StartAnimation(Kavu::CAnimation* animation)
{
    // Scenes and animations draw their tokens from the same array, so the first of each share an
    // address. The list used for the lookup decides which name is meant.
    const size_t i = size_t(reinterpret_cast<char*>(animation) - m_Tokens);
    Record("animation_start", i < m_AnimationNames.size() ? m_AnimationNames[i] : "?");
}

void CRecordingLevelServices::StopAnimation(Kavu::CAnimation* animation)
{
    if (animation != nullptr)
    {
        Record("animation_stop");
    }
}

void CRecordingLevelServices::SetAnimationTime(Kavu::CAnimation* animation, s32 timeMs)
{
    if (animation != nullptr)
    {
        // Not logged; only the latest time is kept, and a call without an animation leaves it
        // unchanged.
        m_AnimationTimeMs = timeMs;
    }
}

void CRecordingLevelServices::DeleteScene(Kavu::CActor* actor)
{
    if (actor == nullptr)
    {
        return;
    }
    const size_t i = size_t(reinterpret_cast<char*>(actor) - m_Tokens);
    // The path stays in the list after the delete, because removing it would shift the index
    // behind every later token.
    Record("scene_delete", i < m_ScenePaths.size() ? m_ScenePaths[i] : "?");
}

void CRecordingLevelServices::SetUpPostProcesses(char theme, s32 quality)
{
    Record("post_processes", std::string(1, theme) + std::to_string(quality));
}

void CRecordingLevelServices::ResetPhysicsWorld()
{
    Record("physics_reset");
    // The real reset runs too, so the body count below is taken from the world as the reset leaves
    // it. Without a manager or a world the count keeps its earlier value.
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
    // One-shot sounds and loops share this counter. It starts at 1, so no early handle is 0, and a
    // "stop" entry can be matched to the sound by its number.
    return m_NextHandle++;
}

u32 CRecordingLevelServices::PlayLoop(u32 code, float volume)
{
    (void)volume;
    Record("loop", CodeText(code));
    if (m_OnLoop)
    {
        // Called after the entry is logged but before the level has the handle, so a mixer hooked
        // in here starts its loop within the level's own call.
        m_OnLoop(code);
    }
    return m_NextHandle++;
}

void CRecordingLevelServices::SetVolume(u32 handle, float volume, u32 fadeMs)
{
    char text[64];
    // Volumes go to their own log so that fades do not crowd the main one. Handle 3 at half volume
    // over 200 ms reads "3 0.500 200".
    std::snprintf(text, sizeof text, "%u %.3f %u", handle, double(volume), fadeMs);
    m_VolumeLog.push_back(text);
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
    // A frame source takes precedence over the scripted list, which is then not consumed. Once the
    // list runs out, frames last 1/60 s.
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
        // A plain prefix match: "texture" also returns the "texture_folder" and "texture_load"
        // entries. Add the space after the operation to get one kind only.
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

std::shared_ptr<CKFlashPlayer> CPauseMenuServices::CreatePauseMenu()
{
    // Calls the base services directly, past the recording class, which would log an entry and
    // return null. The kept pointer lets the test reach the same menu as the level.
    m_Menu = CLevelServices::CreatePauseMenu();
    return m_Menu;
}

void CPauseMenuServices::RunGameScript(const char* text)
{
    KScript::CScriptValue ignored;
    // The script runs on the state the test supplied, and its result is dropped.
    KScript::RunScriptString(text, m_State, ignored);
}

void CPauseMenuServices::UpdatePauseMenu(CKFlashPlayer* menu, u32 elapsedMs)
{
    CLevelServices::UpdatePauseMenu(menu, elapsedMs);
}

} // namespace test_assets

namespace test_assets
{

// Writes the catalogue first, one level list per theme and then the theme list, because
// LoadThemeList needs those files in the data root. Themes are listed in order of their letters,
// as the map sorts them.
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

// Members go in reverse order: the services unregister themselves first, then physics, settings,
// save object and global data are destroyed, and the data root goes last.
CLevelWorld::~CLevelWorld() = default;

void CLevelWorld::WriteCompiled(const std::string& path, const std::string& text) const
{
    // Text that does not compile fails the test, but an empty file is still written at the path.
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

// ---- pause, HUD and passes ------------------------------------------------------------

s32 CRecordingLevelServices::GetAnimationPlayState(Kavu::CAnimation* animation)
{
    const auto found = m_AnimationStates.find(animation);
    // An animation whose state was never set reads as 0.
    return found != m_AnimationStates.end() ? found->second : 0;
}

void CRecordingLevelServices::SetAnimationPlayState(Kavu::CAnimation* animation, s32 state)
{
    m_AnimationStates[animation] = state;
    // The entry holds only the state, not which animation it was set on; that is found in
    // m_AnimationStates.
    Record("animation_state", std::to_string(state));
}

void CRecordingLevelServices::UpdatePauseMenu(CKFlashPlayer* menu, u32 elapsedMs)
{
    (void)menu;
    Record("pause_menu_update", std::to_string(elapsedMs));
}

void CRecordingLevelServices::DrawPauseMenu(CKFlashPlayer* menu)
{
    (void)menu;
    Record("pause_menu_draw");
}

// World y has no effect. A point at x 3, z 2 lands at (670, 340), since a greater height means a
// smaller virtual y.
bool CRecordingLevelServices::ProjectToVirtual(const CKVector3& world, CKVector2* point)
{
    *point = CKVector2(640.0f + 10.0f * world.x, 360.0f - 10.0f * world.z);
    return true;
}

void CRecordingLevelServices::SetChangeWorldCentre(f32 x, f32 y)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %.3f", double(x), double(y));
    Record("world_centre", text);
}

void CRecordingLevelServices::StartShockwave(const CKVector3& world, f32 a, f32 b, f32 c)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f %.2f %.2f %.2f", double(world.x), double(world.y), double(world.z),
                  double(a), double(b), double(c));
    Record("shockwave", text);
}

void CRecordingLevelServices::DrawSprite(const game::SLevelSprite& sprite)
{
    SDrawn drawn;
    drawn.m_Name = sprite.m_Name;
    drawn.m_Colour = sprite.m_Colour;
    drawn.m_Centre = sprite.m_Centre;
    drawn.m_Size = sprite.m_Size;
    drawn.m_Angle = sprite.m_Angle;
    drawn.m_UVMin = sprite.m_UVMin;
    drawn.m_UVMax = sprite.m_UVMax;
    if (sprite.m_Effect != nullptr)
    {
        drawn.m_Effect = true;
        // The effect is copied by value, so the record stays usable after the level's own sprite
        // data is gone.
        drawn.m_EffectValues = *sprite.m_Effect;
    }
    m_Draws.push_back(drawn);
    Record("sprite", sprite.m_Name);
}

CKVector2 CRecordingLevelServices::VirtualToScreenPoint(const CKVector2& point)
{
    return game::VirtualToScreen(game::SScreenSize{m_ScreenSize[0], m_ScreenSize[1]}, point);
}

void CRecordingLevelServices::DrawText(const game::SLevelText& style, const char* text)
{
    SDrawn drawn;
    drawn.m_Name = text;
    // Marks the record as text, whose m_Name is the string drawn. Size, angle and texture
    // coordinates keep their defaults.
    drawn.m_Text = true;
    drawn.m_Colour = style.m_Colour;
    drawn.m_Centre = style.m_Position;
    drawn.m_Scale = style.m_Scale;
    m_Draws.push_back(drawn);
    Record("text", text);
}

void CRecordingLevelServices::PlayVideo(const char* path)
{
    Record("video_play", path);
    // A video lasts a number of updates, not a time: with a length of 3 it stops playing after the
    // third UpdateVideo.
    m_VideoFramesLeft = m_VideoLength;
}

void CRecordingLevelServices::UpdateVideo(u32 elapsedMs)
{
    (void)elapsedMs;
    // The counter is unsigned, so without this test an update after the end would wrap it round
    // and the video would seem to play again.
    if (m_VideoFramesLeft > 0)
    {
        --m_VideoFramesLeft;
    }
}

void CRecordingLevelServices::CreateOneShotEffect(const char* name, const CKVector3& position)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s %.1f %.1f %.1f", name, double(position.x), double(position.y),
                  double(position.z));
    Record("fx_one_shot", text);
}

} // namespace test_assets
