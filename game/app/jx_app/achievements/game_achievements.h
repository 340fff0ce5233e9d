// The game's 25 achievements over the platform's achievement manager
// (numbers 1..25 here, indices 0..24 there): their registration, the unlock
// by number, the schema the statistics service is given, and the on-screen
// pop-up (a framed icon with the name) the frame update and render animate.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <string>
#include <vector>

namespace JxHost::Steam
{
struct SchemaEntry;
}

namespace game
{

constexpr u32 ACHIEVEMENT_COUNT = 25;

// The identifier of index 0..24 ("" outside).
const char* GetAchievementId(u32 index);
// The compiled-in schema rows, in index order.
const std::vector<JxHost::Steam::SchemaEntry>& GetAchievementSchema();

// Registers the identifiers with the platform manager in index order and
// initialises it; false without a manager.
bool RegisterAchievements();
// Unlocks number 1..25 when it is not unlocked yet and queues its pop-up;
// true when it was newly unlocked. Other numbers are ignored.
bool UnlockAchievement(s32 number);
bool IsAchievementUnlocked(s32 number);

// "achievement_%02d" of a number.
std::string AchievementIconName(u32 number);

class CAchievementPopup
{
public:
    static constexpr u32 MAX_QUEUED = 20;
    static constexpr u32 SHOW_TIME = 4000;
    static constexpr u32 FADE_TIME = 300;
    static constexpr const char* FRAME_TEXTURE = "trophy_cadre";

    ~CAchievementPopup();

    // False (and logged) when 20 are queued already, or for a number outside
    // 1..25.
    bool Queue(u32 number);
    void Update(u32 elapsedMs);
    // Places the frame and the icon for a back-buffer width.
    void Layout(f32 backBufferWidth);
    // The name is drawn with the given font.
    void Draw(u32 font);

    u32 GetTimer() const { return m_Timer; }
    u32 GetShown() const { return m_Shown; }
    u32 GetQueuedCount() const { return u32(m_Queue.size()); }
    // 0..255 at the current timer (0 while nothing shows).
    u32 GetAlpha() const;
    const CKVector2& GetFrameCentre() const { return m_FrameCentre; }
    const CKVector2& GetIconCentre() const { return m_IconCentre; }

private:
    std::vector<u32> m_Queue;
    u32 m_Timer = 0;
    u32 m_Shown = 0;
    Kavu::TTextureHandle m_Frame;
    Kavu::TTextureHandle m_Icon;
    u32 m_IconNumber = 0;
    CKVector2 m_FrameCentre{0, 0};
    CKVector2 m_IconCentre{0, 0};
};

} // namespace game
