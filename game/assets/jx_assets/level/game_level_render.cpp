// The level's four render passes (background, scene, overlay, menu) and its
// HUD: the beat-help metronome, the cut-scene's and the assets' 2-D parts,
// the notifications, the time-attack counters, the fades and the time-over
// text. Everything is drawn through the level's services.
#include "jx_assets/level/game_level_render.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game
{

namespace
{

constexpr f32 kVirtualWidth = 1280.0f;
constexpr f32 kVirtualHeight = 720.0f;
constexpr f32 kHudPi = 3.14159265358979f;
constexpr f32 kBeatHelpSize = 31.68f;
constexpr const char* kHudFont = "Bad Mofo_black";
constexpr s32 kHudFontSize = 40;
constexpr s32 kTimeOverFontSize = 70;
constexpr u32 kTimeOverText = 41951264;
constexpr u32 kLayerColours[3] = {0xFFFF0606u, 0xFFF57322u, 0xFFFFD200u};

// The colour bits stay white and alpha alone varies; the black comes from the m_BlackTexture that
// the callers draw with. An alpha of 128 gives 0x80FFFFFF, and values outside 0 to 255 are clamped
// so they cannot spill into the colour bits.
u32 BlackWithAlpha(s32 alpha)
{
    return (u32(std::clamp(alpha, 0, 255)) << 24) | 0x00FFFFFFu;
}

// Green and blue are clamped and cut to whole numbers, red is not: r must stay within 0 to 255 or
// it would run into the alpha bits. The callers here pass 245 and 255.
u32 Argb(u32 r, f32 g, f32 b)
{
    return 0xFF000000u | (r << 16) | (u32(std::clamp(g, 0.0f, 255.0f)) << 8) | u32(std::clamp(b, 0.0f, 255.0f));
}

SLevelSprite FullScreen(const char* name, const Kavu::TTextureHandle* texture, u32 colour)
{
    SLevelSprite sprite;
    sprite.m_Name = name;
    sprite.m_Texture = texture;
    sprite.m_Centre = CKVector2(kVirtualWidth / 2, kVirtualHeight / 2);
    sprite.m_Size = CKVector2(kVirtualWidth, kVirtualHeight);
    sprite.m_Colour = colour;
    return sprite;
}

} // namespace

// The two parities run the same half turn in opposite directions, so a beat that ends at pi is
// followed by one that starts at pi and the marks do not jump. With a period of 500 and a position
// of 125 the phase is 0.25: pi/4 for parity true, 3pi/4 for false. A period of zero or less counts
// as phase 0.
f32 BeatHelpAngle(f32 position, f32 period, bool parity)
{
    const f32 phase = period > 0.0f ? std::clamp(position / period, 0.0f, 1.0f) : 0.0f;
    return parity ? kHudPi * phase : kHudPi * (1.0f - phase);
}

s32 LevelFadeAlpha(bool ending, u32 stateTimerMs)
{
    if (ending)
    {
        // The timer is capped before the multiplication, which holds the cover at 255 after the
        // first second and keeps the product small. 500 ms gives 127.
        return s32(255u * std::min<u32>(stateTimerMs, 1000) / 1000);
    }
    if (stateTimerMs >= 3000)
    {
        return -1;
    }
    // Whole-number division: 1500 ms gives 255 - 127 = 128, and 2999 ms still gives 1. From 3000
    // ms on the early return answers -1, which tells DrawFades to draw no cover.
    return 255 - s32(255u * stateTimerMs / 3000);
}

STimeAttackLayers TimeAttackLayers(bool timeText, s32 timeAttackMs)
{
    STimeAttackLayers layers = {{kLayerColours[0], kLayerColours[1], kLayerColours[2]}};
    if (timeText && timeAttackMs < 10000)
    {
        // The flash repeats about every 1571 ms (500 times pi). At 5000 ms, sin(10) is about
        // -0.544, so f is 0.544 and the orange layer gets green 62 and blue 18. Red stays fixed,
        // so at f = 0 both upper layers turn red rather than black.
        const f32 f = std::fabs(std::sin(f32(timeAttackMs) / 500.0f));
        layers.m_Colours[1] = Argb(245, 115.0f * f, 34.0f * f);
        layers.m_Colours[2] = Argb(255, 210.0f * f, 18.0f * f);
    }
    return layers;
}

std::string TimeAttackTimeText(s32 timeAttackMs)
{
    // A countdown that has run below zero shows as zero instead of printing minus signs. 75250 ms
    // becomes 1 minute, 15 seconds and 250 ms: "01:15'250". Minutes are not split into hours.
    const s32 ms = std::max(timeAttackMs, 0);
    char text[64];
    std::snprintf(text, sizeof text, "Time: %02d:%02d'%03d ", ms / 60000, (ms % 60000) / 1000, ms % 1000);
    return text;
}

SLevelHudFigures CLevel::GetHudFigures() const
{
    return {GetScore(), GetCombo(), GetMultiplier(), GetTimeOverWaitMs()};
}

// The caller runs the passes by number, 0 to 3. Another number draws nothing, yet it still
// refreshes m_ScreenCorner, because that is set ahead of the switch.
void CLevel::Render(u32 pass)
{
    if (!m_Loaded || IsUnloaded())
    {
        return;
    }
    // The player's end-of-level view reads the virtual corner in pixels.
    m_Mode.m_ScreenCorner = Services().VirtualToScreenPoint(CKVector2(kVirtualWidth, kVirtualHeight));
    switch (pass)
    {
    case 0:
        RenderBackground();
        break;
    case 1:
        RenderScene();
        break;
    case 2:
        DrawHud();
        break;
    case 3:
        RenderPauseMenu();
        break;
    default:
        break;
    }
}

void CLevel::RenderBackground()
{
    CLevelServices& services = Services();
    const SLevelScriptState& state = m_ScriptState;
    f32 centreX = 0.5f;
    f32 centreY = 0.5f;
    CKVector2 point;
    // The change counts as running for the first 500 ms of the blend, and not before a first
    // universe switch.
    const bool changing = state.m_UniverseSwitches > 0 && m_BackgroundBlendMs < 500;
    // While paused, without an origin object or when the projection fails, the centre keeps its
    // default in the middle of the screen.
    if (changing && !m_Paused && state.m_UniverseChangeOrigin != nullptr &&
        services.ProjectToVirtual(state.m_UniverseChangePosition, &point))
    {
        // The centre is passed on as a fraction of the virtual screen: a point at (320, 180)
        // becomes (0.25, 0.25). A point off the screen gives values outside 0 to 1.
        centreX = point.x / kVirtualWidth;
        centreY = point.y / kVirtualHeight;
    }
    services.SetChangeWorldCentre(centreX, centreY);
    const f32 displacement = m_Camera != nullptr ? m_Camera->GetWorldPosition().x - m_CameraStartPosition.x : 0.0f;
    static const char* const kLayerNames[4] = {"layer0", "layer1", "layer2", "layer3"};
    // The first layer of a level that switches universes goes through the
    // background effect, which blends in the current universe's texture.
    const bool effect = (m_MultiUniverse || m_Runtime->m_MultiUniverse) && services.HasBackgroundEffect();
    SLevelBackgroundEffect values;
    values.m_MaskTexture = &m_TransitionMask;
    values.m_SecondTexture = &m_UniverseBackgrounds[std::min<u8>(m_Universe, 2)];
    // The blend goes from 0 to 1 over 500 ms and then stays at 1; 250 ms gives 0.5.
    values.m_Fade = f32(std::min<u32>(m_BackgroundBlendMs, 500)) / 500.0f;
    values.m_CrystalPos = CKVector2(centreX, centreY);
    for (u32 i = 0; i < 4; ++i)
    {
        if (!m_Layers.m_Present[i])
        {
            continue;
        }
        // The first layer shows the current universe's background after a
        // universe switch.
        const Kavu::TTextureHandle* texture = &m_LayerTextures[i];
        // Kinds 1 to 3 pick universe backgrounds 0 to 2. Other kinds leave the layer its own
        // texture.
        if (i == 0 && m_BackgroundKind > 0 && m_BackgroundKind <= 3)
        {
            texture = &m_UniverseBackgrounds[m_BackgroundKind - 1];
        }
        SLevelSprite sprite = FullScreen(kLayerNames[i], texture, 0xFFFFFFFFu);
        // A window 0.625 wide slides over the texture with the camera's x movement since the
        // start, by the same amount for each layer present. At the start it spans 0.25 to 0.875;
        // 120 units further it spans 0.35 to 0.975.
        sprite.m_UVMin = CKVector2(0.25f + displacement / 1200.0f, 0.0f);
        sprite.m_UVMax = CKVector2(sprite.m_UVMin.x + 0.625f, 1.0f);
        if (i == 0 && effect)
        {
            // The effect needs the same offset as the sprite so that its second texture scrolls
            // along. The sprite keeps a pointer to values, which therefore has to outlive the
            // DrawSprite call below.
            values.m_OffsetUV = sprite.m_UVMin;
            sprite.m_Effect = &values;
        }
        services.DrawSprite(sprite);
    }
}

void CLevel::RenderScene()
{
    CLevelServices& services = Services();
    services.RenderScenePass();
    for (CAsset* panel : m_Lists[eFlashPanels])
    {
        ILevelFlashPanel* role = LevelRoleOf<ILevelFlashPanel>(panel);
        // The cast is unchecked, so the IsActivableAsset test has to come before it. Panels are
        // drawn after the scene and the video after the panels, so the video covers both.
        if (role != nullptr && IsActivableAsset(panel) && static_cast<CAssetActivable*>(panel)->m_Active)
        {
            role->DrawPanel();
        }
    }
    if (m_ScriptState.m_PlayingVideo)
    {
        services.DrawFullScreenVideo();
    }
}

void CLevel::RenderPauseMenu()
{
    if (!m_Paused)
    {
        return;
    }
    // The half-transparent white sheet goes first so that the menu lies on top of it.
    Services().DrawSprite(FullScreen("pause_backdrop", &m_WhiteTexture, 0x80FFFFFFu));
    Services().DrawPauseMenu(m_ScriptState.m_PauseMenu.get());
}

// The order of the calls is the layering: the fades come after the HUD so they cover its texts,
// and the screen overlay comes last and covers the fades too.
void CLevel::DrawHud()
{
    DrawBeatHelp();
    DrawCutScene();
    m_AssetManager->DrawHudAll();
    Services().DrawHudNotifications();
    if (m_GameMode == eGameModeTimeAttack)
    {
        DrawTimeAttack();
    }
    DrawFades();
    if (m_ScreenOverlay)
    {
        Services().DrawSprite(FullScreen("screen_overlay", &m_WhiteTexture, 0xFFFFFFFFu));
    }
}

void CLevel::DrawBeatHelp()
{
    CBeatClock& clock = GetClock();
    const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    const ILevelPlayer* player = GetLevelPlayer();
    // A missing save object does not hide the marks, and a missing player role just skips the
    // control checks. A missing m_Player does stop the drawing, since its position is read below.
    if (!clock.m_BeatHelp || (save != nullptr && !save->GetHelpUsesVisual()) || clock.IsCountingIn() || m_Paused ||
        !clock.m_FlashPopupComplete || m_Player == nullptr ||
        (player != nullptr && (player->IsScriptedControl() || player->IsInputBlocked())))
    {
        return;
    }
    CLevelServices& services = Services();
    const f32 size = kBeatHelpSize * (player != nullptr ? player->GetSquashScale() : 1.0f);
    const CKVector3 centre = m_Player->GetWorldPosition();
    const f32 theta = BeatHelpAngle(clock.GetBeatPositionMs(), clock.GetBeatPeriodMs(), clock.GetBeatParity());
    // Both marks sit 2 units from the player, mirrored left and right. At theta 0 they meet at z -
    // 2, at pi/2 they stand at x - 2 and x + 2, and at pi they meet at z + 2. A mark that cannot
    // be projected is left out by itself.
    for (const f32 angle : {theta, -theta})
    {
        // (0, 0, -2) turned about the depth axis.
        const CKVector3 mark(centre.x - 2.0f * std::sin(angle), centre.y, centre.z - 2.0f * std::cos(angle));
        SLevelSprite sprite;
        sprite.m_Name = "beat_help";
        sprite.m_Texture = &m_CircleHelpTexture;
        sprite.m_Size = CKVector2(size, size);
        sprite.m_Angle = angle;
        if (services.ProjectToVirtual(mark, &sprite.m_Centre))
        {
            services.DrawSprite(sprite);
        }
    }
    SLevelSprite own;
    own.m_Name = "beat_help_player";
    own.m_Texture = &m_HexagonTexture;
    own.m_Size = CKVector2(size, size);
    if (services.ProjectToVirtual(centre, &own.m_Centre))
    {
        services.DrawSprite(own);
    }
}

void CLevel::DrawTimeAttack()
{
    const SLevelHudFigures figures = GetHudFigures();
    char score[64];
    char combo[32];
    char multiplier[32];
    std::snprintf(score, sizeof score, "Score: %012d", s32(u32(u64(figures.m_Score))));
    std::snprintf(combo, sizeof combo, "Combo: %d", figures.m_Combo);
    std::snprintf(multiplier, sizeof multiplier, "Combo X%d", figures.m_Multiplier);
    // The string needs a name here because the table below keeps its c_str() pointer until the
    // loop is done.
    const std::string time = TimeAttackTimeText(m_TimeAttackMs);
    struct SLine
    {
        const char* m_Text;
        f32 m_X;
        f32 m_Y;
        bool m_Time;
    };
    const SLine lines[4] = {{score, 90, 80, false},
                            {time.c_str(), 90, 120, true},
                            {combo, 1000, 80, false},
                            {multiplier, 1000, 120, false}};
    for (const SLine& line : lines)
    {
        const STimeAttackLayers layers = TimeAttackLayers(line.m_Time, m_TimeAttackMs);
        for (u32 i = 0; i < 3; ++i)
        {
            SLevelText style;
            style.m_Font = kHudFont;
            style.m_Size = kHudFontSize;
            // Layers are drawn from red to yellow, each 2 units higher than the one before, so
            // yellow ends on top. The time line is drawn at y 120, 118 and 116.
            style.m_Position = CKVector2(line.m_X, line.m_Y - 2.0f * f32(i));
            style.m_Colour = layers.m_Colours[i];
            Services().DrawText(style, line.m_Text);
        }
    }
}

void CLevel::DrawFades()
{
    CLevelServices& services = Services();
    // A negative timer is raised to zero before the cast; as unsigned it would look like a huge
    // time and skip the opening fade.
    const s32 alpha = LevelFadeAlpha(m_PlayState == eEnding, u32(std::max<s64>(0, s64(m_StateTimerMs))));
    if (alpha >= 0)
    {
        services.DrawSprite(FullScreen("level_fade", &m_BlackTexture, BlackWithAlpha(alpha)));
    }
    if (GetHudFigures().m_TimeOverWaitMs > 0)
    {
        SLevelText style;
        style.m_Font = kHudFont;
        style.m_Size = kTimeOverFontSize;
        style.m_Position = CKVector2(kVirtualWidth / 2, kVirtualHeight / 2);
        style.m_Centred = true;
        services.DrawText(style, services.GetText(kTimeOverText).c_str());
    }
    const SLevelScriptState& state = m_ScriptState;
    if (state.m_FadeRunning)
    {
        // A fade value of 1 is clear and 0 is fully black; 0.25 gives 255 - 63 = 192. Values
        // outside 0 to 1 are clamped in BlackWithAlpha.
        services.DrawSprite(
            FullScreen("script_fade", &m_BlackTexture, BlackWithAlpha(255 - s32(255.0f * state.m_FadeValue))));
    }
    if (state.m_VideoFade)
    {
        services.DrawSprite(FullScreen("video_fade", &m_BlackTexture, BlackWithAlpha(255)));
    }
}

} // namespace game
