/*
 * Runs floating texts over the level from birth to removal. Add copies a text into a vector and
 * projects its world point, Update ages, drifts and expires the entries by elapsed milliseconds,
 * and Draw turns each into three coloured text draws. The fade is not stored: alpha is worked out
 * from the age at each draw. A position is a projected point plus a separate drift offset, so a
 * following text can be projected again without losing its drift.
 */
#include "jx_app/hud/game_hud_notifications.h"

#include "jx_app/game/game_screen.h"

#include "jx_diagnostics/tracer/jx_tracer.h"
#include "kavu/display/kavu_display.h"
#include "kavu/scene/kavu_camera.h"
#include "ui/text/jx_text_manager.h"

#include <algorithm>

namespace game
{
namespace
{

const u32 kLayerColours[3] = {0xFFFF0606u, 0xFFF57322u, 0xFFFFD200u};

} // namespace

u32 SHudNotification::GetAlpha() const
{
    // Signed 64 bits keep 255 * age from overflowing and let the fade-out term go negative past
    // the end of life, where the clamp makes it 0. With a fade-in of 200, age 50 gives 255 * 50 /
    // 200 = 63. A fade-in of 0 never reaches its division, since no age is below 0.
    s64 alpha = 255;
    if (m_Age < m_FadeIn)
    {
        alpha = s64(255) * m_Age / m_FadeIn;
    }
    else if (m_Age > m_FadeIn + m_Hold)
    {
        alpha = m_FadeOut == 0 ? 0 : s64(255) * (s64(GetLife()) - s64(m_Age)) / s64(m_FadeOut);
    }
    return u32(std::clamp<s64>(alpha, 0, 255));
}

u32 ModulateColour(u32 a, u32 b)
{
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8)
    {
        const u32 channel = ((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255;
        out |= channel << shift;
    }
    return out;
}

void GetHudLayers(const SHudNotification& notification, f32 screenScale, SHudLayer (&layers)[3])
{
    const u32 alpha = notification.GetAlpha();
    const CKVector2 base(notification.m_ScreenPosition.x + notification.m_Offset.x,
                         notification.m_ScreenPosition.y + notification.m_Offset.y);
    for (u32 i = 0; i < 3; ++i)
    {
        // The fade alpha replaces the table's alpha byte, then is multiplied by the notification's
        // own alpha.
        const u32 colour = (kLayerColours[i] & 0x00FFFFFFu) | (alpha << 24);
        layers[i].m_Colour = ModulateColour(colour, notification.m_Colour);
        // At scale 1.5 the layers sit 0, 3 and 6 pixels above the base.
        layers[i].m_Position = CKVector2(base.x, base.y - 2.0f * f32(i) * screenScale);
    }
}

CHudNotificationManager::CHudNotificationManager()
{
    m_Notifications.reserve(20);
}

CHudNotificationManager::~CHudNotificationManager() = default;

CKVector2 CHudNotificationManager::DefaultProjector(const CKVector3& world)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    Kavu::CCamera* camera = display != nullptr ? display->GetCamera() : nullptr;
    if (camera == nullptr)
    {
        return CKVector2(0, 0);
    }
    CKVector3 screen;
    camera->GetFrustum().ProjectToScreen(screen, world);
    return CKVector2(screen.x, screen.y);
}

f32 CHudNotificationManager::GetScale() const
{
    return m_ScaleOverride > 0 ? m_ScaleOverride : GetScreenScale();
}

bool CHudNotificationManager::Add(const SHudNotification& notification)
{
    if (m_Notifications.size() >= MAX_NOTIFICATIONS)
    {
        KTrace(0, KDebug::eTypeWarning, "HUD: more than %u notifications, \"%.64s\" left out\n", MAX_NOTIFICATIONS,
               notification.m_Text.c_str());
        return false;
    }
    m_Notifications.push_back(notification);
    SHudNotification& added = m_Notifications.back();
    // The caller's age and screen position are overwritten, but its offset is kept as a starting
    // shift.
    added.m_Age = 0;
    added.m_ScreenPosition = m_Project(added.m_WorldPosition);
    return true;
}

void CHudNotificationManager::Update(u32 elapsedMs)
{
    const f32 step = GetScale() * f32(elapsedMs) / 1000.0f;
    for (SHudNotification& n : m_Notifications)
    {
        n.m_Age += elapsedMs;
        n.m_Offset.x += step * n.m_Speed.x;
        n.m_Offset.y += step * n.m_Speed.y;
        if (n.m_Follow != 0)
        {
            n.m_ScreenPosition = m_Project(n.m_WorldPosition);
        }
    }
    // An entry whose age equals its life survives this frame. The order of the others is kept, so
    // later additions are drawn over earlier ones.
    m_Notifications.erase(std::remove_if(m_Notifications.begin(), m_Notifications.end(),
                                         [](const SHudNotification& n) { return n.m_Age > n.GetLife(); }),
                          m_Notifications.end());
}

void CHudNotificationManager::Draw()
{
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr || m_Notifications.empty())
    {
        return;
    }
    const f32 scale = GetScale();
    CKTextStyle style;
    {
        KSystem::CMutexScope guard(text->GetLock());
        style.m_FontId = text->GetFontId(FONT, FONT_SIZE, nullptr);
    }
    style.m_HorizontalAlign = CKTextStyle::ALIGN_CENTRE;
    style.m_VerticalAlign = CKTextStyle::ALIGN_MIDDLE;
    style.m_ScaleX = style.m_ScaleY = 0.6f * scale;
    for (const SHudNotification& n : m_Notifications)
    {
        SHudLayer layers[3];
        GetHudLayers(n, scale, layers);
        for (const SHudLayer& layer : layers)
        {
            style.m_Colour = layer.m_Colour;
            CKTextRect drawn;
            text->DrawText(&drawn, n.m_Text.c_str(), &style, layer.m_Position.x, layer.m_Position.y);
        }
    }
}

} // namespace game
