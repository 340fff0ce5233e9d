// game::CHudNotificationManager: the short floating texts of the level
// (score gains, time changes, messages of level objects). Each starts at the
// screen projection of a world point, drifts at a constant screen speed,
// fades in, holds, fades out and is drawn as three stacked colour layers.
// Game thread only.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"

#include <string>
#include <vector>

namespace game
{

struct SHudNotification
{
    std::string m_Text;
    CKVector2 m_ScreenPosition{0, 0};
    CKVector2 m_Offset{0, 0};
    CKVector3 m_WorldPosition{0, 0, 0};
    // Virtual-screen units per second (negative y rises).
    CKVector2 m_Speed{0, -100};
    u32 m_Colour = 0xFFFFFFFFu;
    u32 m_FadeIn = 0;
    u32 m_FadeOut = 0;
    u32 m_Hold = 1000;
    u32 m_Age = 0;
    u8 m_Follow = 0;

    u32 GetLife() const { return m_FadeIn + m_Hold + m_FadeOut; }
    // 0..255 at the current age.
    u32 GetAlpha() const;
};

// One drawn layer of a notification: colour and display position.
struct SHudLayer
{
    u32 m_Colour;
    CKVector2 m_Position;
};
// The three layers of a notification, bottom first, at a screen scale.
void GetHudLayers(const SHudNotification& notification, f32 screenScale, SHudLayer (&layers)[3]);
// Channel by channel a * b / 255, alpha included.
u32 ModulateColour(u32 a, u32 b);

class CHudNotificationManager : public CKSingleton<CHudNotificationManager>
{
public:
    static constexpr u32 MAX_NOTIFICATIONS = 255;
    static constexpr const char* FONT = "Bad Mofo_black";
    static constexpr s32 FONT_SIZE = 70;

    // The world point in display pixels (the display camera's by default).
    typedef CKVector2 (*FProject)(const CKVector3& world);

    CHudNotificationManager();
    ~CHudNotificationManager() override;

    // False (and logged) when 255 are active already.
    bool Add(const SHudNotification& notification);
    void Update(u32 elapsedMs);
    void Draw();

    u32 GetCount() const { return u32(m_Notifications.size()); }
    const SHudNotification& Get(u32 index) const { return m_Notifications[index]; }
    void SetProjector(FProject project) { m_Project = project != nullptr ? project : DefaultProjector; }
    // Tests: the screen scale used instead of the display's (0: the display's).
    void SetScreenScaleOverride(f32 scale) { m_ScaleOverride = scale; }

    static CKVector2 DefaultProjector(const CKVector3& world);

private:
    f32 GetScale() const;

    std::vector<SHudNotification> m_Notifications;
    FProject m_Project = DefaultProjector;
    f32 m_ScaleOverride = 0;
};

} // namespace game
