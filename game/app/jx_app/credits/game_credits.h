// game::CCreditManager: the scrolling credits. Lines of localised or literal
// text start one after another at the bottom of the virtual screen, fade in,
// drift upwards, fade out near the top, and the run starts over after the
// last line. The file "credits.xmc" is read once during game-data loading;
// the frame update and render call Update and Draw, which do nothing while
// the credits are not running.
//
//   <credits>
//     <font name="arial" size="24"/>
//     <credit id="1040001" time_to_wait="1500" font_id="0"/>
//     <credit str="Our own line" time_to_wait="800"/>
//   </credits>
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "ui/draw/jx_text_style.h"

#include <string>
#include <vector>

class CKXmlNode;

namespace game
{

struct SCreditLine
{
    std::string m_Text;
    f32 m_X = 0, m_Y = 0;
    u8 m_FadingIn = 0;
    u8 m_FadingOut = 0;
    u32 m_TimeToWait = 0;
    u32 m_FadeTime = 0;
    u32 m_FontIndex = 0;
    // Time since the line started (its height follows from it).
    u32 m_Age = 0;
};

class CCreditManager : public CKSingleton<CCreditManager>
{
public:
    static constexpr const char* FILE = "common/credits/credits.xmc";
    static constexpr u32 MAX_LINES = 255;
    static constexpr u32 MAX_FONTS = 255;
    static constexpr f32 START_X = 640.0f;
    static constexpr f32 START_Y = 640.8f;
    static constexpr f32 FADE_OUT_Y = 180.0f;
    static constexpr f32 SPEED = 0.08f; // virtual units per ms
    static constexpr u32 FADE_TIME = 1000;

    CCreditManager();
    ~CCreditManager() override;

    // The file from the data root; false when it does not open or read.
    bool LoadCredits(const char* path = FILE);
    // The document's `font` and `credit` elements (null: none).
    void ReadCredits(const CKXmlNode* root);

    // From the first line; nothing without lines.
    void Start();
    void Stop() { m_Running = 0; }
    virtual void Update(u32 elapsedMs);
    virtual void Draw();

    bool IsRunning() const { return m_Running != 0; }
    bool IsFinished() const { return m_Finished != 0; }
    u32 GetLineCount() const { return u32(m_Lines.size()); }
    const SCreditLine& GetLine(u32 index) const { return m_Lines[index]; }
    u32 GetLastShown() const { return m_LastShown; }
    u32 GetFirstVisible() const { return m_FirstVisible; }
    u32 GetFontCount() const { return u32(m_Fonts.size()); }
    // The font a line is drawn with (the language's or the line's own, the
    // default font for an index outside the list).
    u32 GetLineFont(u32 line) const;
    // 0..255 at the line's fade.
    static u32 GetLineAlpha(const SCreditLine& line);
    // Tests: the game's language index used instead of the game object's
    // (-1: the game object's).
    void SetLanguageIndexOverride(s32 index) { m_LanguageOverride = index; }

private:
    s32 GetLanguageIndex() const;
    bool UsesLanguageFont() const;
    void ResetStyle();

    std::vector<SCreditLine> m_Lines;
    u8 m_LastShown = 0;
    u8 m_FirstVisible = 0;
    u8 m_Running = 0;
    u32 m_Elapsed = 0;
    u32 m_Wait = 0;
    CKTextStyle m_Style;
    std::vector<u32> m_Fonts;
    u8 m_Finished = 0;
    u32 m_LanguageFont = 0;
    s32 m_LanguageOverride = -1;
};

} // namespace game
