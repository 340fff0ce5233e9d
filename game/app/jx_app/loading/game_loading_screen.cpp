/*
 * Shows the loading screen and decides when it may close. It first shows a tip beneath a black
 * fade, then, once a time window has run out, the background picture with an optional video. Start
 * resets clock, fade and video, Update advances them, and Draw turns the fade state into a tint or
 * a black overlay. IsDone has to be polled along with Update: it begins the fade-out, and Update
 * carries it to its end.
 */
#include "jx_app/loading/game_loading_screen.h"

#include "jx_app/game/game_screen.h"
#include "jx_app/loading/game_data.h"
#include "jx_app/video/game_video_texture.h"

#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "ui/text/jx_text_manager.h"

namespace game
{

// A tip takes precedence over a level. The window is the time before the picture appears, the
// minimum the time a stage stays up before the fade-out may begin.
void CLoadingScreen::SwitchTimes(bool tip, bool level, u32* minimum, u32* window)
{
    if (tip)
    {
        *minimum = 4000;
        *window = 15000;
    }
    else if (level)
    {
        *minimum = 2000;
        *window = 0;
    }
    else
    {
        *minimum = 500;
        *window = 10000;
    }
}

CLoadingScreen::CLoadingScreen() = default;

CLoadingScreen::~CLoadingScreen()
{
    Release();
}

void CLoadingScreen::Init()
{
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->GetTextureHandle(BACKGROUND, &m_Background);
    }
}

void CLoadingScreen::Start(u32 minimumTime, u32 window)
{
    m_RestartEnabled = 1;
    m_PictureShown = 1;
    m_Visible = true;
    m_Elapsed = 0;
    m_FadePhase = eFadingIn;
    m_FadeTimer = 0;
    m_FadeOutStarted = false;
    m_WindowEnd = window;
    m_MinimumTime = minimumTime;
    // Removes the video of an earlier Start, whose pointer would otherwise be overwritten below.
    StopVideo();
    if (!m_VideoPath.empty())
    {
        m_Video = new CVideoTexture();
    }
    if (m_TipText != 0)
    {
        const SScreenSize screen = GetScreenSize();
        m_TipStyle = CKTextStyle();
        if (CKTextManager* text = CKTextManager::GetInstance())
        {
            m_TipStyle.m_FontId = text->LoadFont(TITLE_FONT, 70, nullptr);
        }
        m_TipStyle.m_ScaleX = m_TipStyle.m_ScaleY = 0.6f * GetScreenScale(screen);
        m_TipStyle.m_HorizontalAlign = CKTextStyle::ALIGN_CENTRE;
        m_TipStyle.m_VerticalAlign = CKTextStyle::ALIGN_MIDDLE;
        // The box is half the screen wide; Draw places the text at the screen's centre.
        m_TipStyle.m_BoxWidth = screen.m_Width / 2;
        m_TipStyle.m_BoxHeight = screen.m_Height;
        m_TipStyle.m_Colour = 0xFFFFFFFFu;
    }
    // Settles the first frame: the elapsed time is 0, so any window, even 0, still counts as open
    // and the picture starts hidden.
    Update(0);
    if (m_Video != nullptr)
    {
        m_Video->Open(m_VideoPath.c_str(), true);
    }
}

void CLoadingScreen::Update(u32 elapsedMs)
{
    if (!m_Visible)
    {
        return;
    }
    if (m_FadePhase != eSteady && m_FadeTimer < FADE_MS)
    {
        m_FadeTimer += elapsedMs;
        if (m_FadeTimer >= FADE_MS)
        {
            if (m_FadePhase == eFadingOut && m_Video != nullptr)
            {
                m_Video->Stop();
            }
            // Steady means either fully shown or fully dark; m_FadeOutStarted tells the two apart.
            m_FadePhase = eSteady;
        }
    }
    m_Elapsed += elapsedMs;
    if (m_WindowEnd >= m_Elapsed)
    {
        m_PictureShown = 0;
    }
    else if (m_PictureShown == 0 && m_RestartEnabled != 0)
    {
        // From here on the field holds the moment the picture appeared, and IsDone adds the
        // minimum to it. With window 0, minimum 2000 and a first step of 16 ms, the picture comes
        // up at 16 and the threshold is 2016.
        m_WindowEnd = m_Elapsed;
        m_PictureShown = m_RestartEnabled;
    }
    if (m_Video != nullptr)
    {
        CVideoTexture::AdvanceAll(elapsedMs);
        m_Video->Update(elapsedMs);
    }
}

// Changes state: the first call past the threshold starts the fade-out and answers false, so at
// least one more call is needed before it can answer true.
bool CLoadingScreen::IsDone()
{
    const u32 threshold = m_PictureShown == 0 ? m_MinimumTime : m_MinimumTime + m_WindowEnd;
    if (!m_FadeOutStarted)
    {
        if (m_Elapsed >= threshold)
        {
            m_FadeOutStarted = true;
            m_FadePhase = eFadingOut;
            m_FadeTimer = 0;
        }
        return false;
    }
    // The time is tested again because the threshold rises if the window runs out during the fade.
    return m_Elapsed >= threshold && m_FadePhase == eSteady;
}

u32 CLoadingScreen::GetFadeColour() const
{
    f32 scale = 1.0f;
    if (m_FadePhase == eFadingIn)
    {
        scale = f32(m_FadeTimer) / f32(FADE_MS);
    }
    else if (m_FadePhase == eFadingOut)
    {
        scale = 1.0f - f32(m_FadeTimer) / f32(FADE_MS);
    }
    else if (m_FadeOutStarted)
    {
        // Keeps the picture black after the fade-out, where the steady phase would otherwise bring
        // it back at full brightness.
        scale = 0.0f;
    }
    scale = scale < 0 ? 0 : scale > 1 ? 1 : scale;
    const u32 c = u32(255.0f * scale);
    // The picture fades by darkening, with alpha always 255. Halfway through, 127.5 is cut to 127
    // and the colour is 0xFF7F7F7F.
    return 0xFF000000u | (c << 16) | (c << 8) | c;
}

// The counterpart of GetFadeColour for the tip: 0 leaves it clear, 255 hides it. A quarter into
// the fade-in, 0.75 gives 191.
u32 CLoadingScreen::GetBlackAlpha() const
{
    f32 alpha = 0.0f;
    if (m_FadePhase == eFadingIn)
    {
        alpha = 1.0f - f32(m_FadeTimer) / f32(FADE_MS);
    }
    else if (m_FadePhase == eFadingOut)
    {
        alpha = f32(m_FadeTimer) / f32(FADE_MS);
    }
    else if (m_FadeOutStarted)
    {
        alpha = 1.0f;
    }
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    return u32(255.0f * alpha);
}

void CLoadingScreen::Draw()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    // Until the background has loaded nothing is drawn, the tip and the black overlay included.
    if (display == nullptr || m_Background.GetDescriptor() == nullptr || !m_Background.GetDescriptor()->IsLoaded())
    {
        return;
    }
    const SScreenSize screen = GetScreenSize();
    display->Begin2D();
    if (m_PictureShown != 0)
    {
        display->SetFilteringMode(2);
        const CKVector2 origin = VirtualToScreen(screen, CKVector2(0, 0));
        const f32 w = VIRTUAL_WIDTH * GetScreenScale(screen), h = VIRTUAL_HEIGHT * GetScreenScale(screen);
        Kavu::CSprite2D background;
        background.SetTexture(m_Background);
        background.SetSize(w, h);
        background.SetPosition(CKVector2(origin.x + w / 2, origin.y + h / 2));
        background.SetColour(GetFadeColour());
        background.SetBlendingMode(1);
        display->DrawSprite(background);
        if (m_Video != nullptr)
        {
            const f32 vw = 512.0f * GetScreenScale(screen), vh = 256.0f * GetScreenScale(screen);
            Kavu::CSprite2D video;
            video.SetTexture(m_Video->GetTexture());
            video.SetSize(vw, vh);
            // Positions are sprite centres, so this centres the video across the picture and sets
            // its lower edge on the picture's.
            video.SetPosition(CKVector2(origin.x + w / 2, origin.y + h - vh / 2));
            video.SetColour(GetFadeColour());
            video.SetBlendingMode(8);
            display->DrawSprite(video);
        }
        if (Kavu::CSprite2DBatch* batch = display->GetSpriteBatch())
        {
            // Sprites still in the batch must go out before the filtering mode changes back, or
            // they would be drawn with the wrong one.
            batch->Flush();
        }
        display->SetFilteringMode(1);
    }
    else
    {
        CKTextManager* text = CKTextManager::GetInstance();
        if (m_TipText != 0 && text != nullptr)
        {
            // A missing text draws nothing.
            CKTextRect drawn;
            text->DrawTextById(&drawn, m_TipText, &m_TipStyle, screen.m_Width / 2, screen.m_Height / 2);
        }
        // Drawn after the text so that the black covers it; the alpha goes into the top byte.
        display->DrawTexture(Kavu::TTextureHandle(), 0, 0, screen.m_Width, screen.m_Height, GetBlackAlpha() << 24, 4);
    }
    display->End2D();
}

// Can be called repeatedly, as the pointer is cleared after the delete.
void CLoadingScreen::StopVideo()
{
    if (m_Video != nullptr)
    {
        m_Video->Stop();
        delete m_Video;
        m_Video = nullptr;
    }
}

// Keeps the background handle, so the screen can be started again without Init; Release gives it
// up.
void CLoadingScreen::End()
{
    m_RestartEnabled = 1;
    m_PictureShown = 1;
    m_Visible = false;
    StopVideo();
}

void CLoadingScreen::Release()
{
    End();
    m_Background.Release();
}

} // namespace game
