// game::CRTCActionDialog: a cut-scene dialog box. The frame opens (100 ms,
// when asked), the text appears one character every 25 ms, input action 2
// first shows the whole text and then validates it ("MEVA"), and the frame
// closes (100 ms; with a fading box another 200 ms in which the second box
// shows and then shrinks). Without validation the box closes by itself once
// its timer has run out, counted from the start. Nothing of it happens in
// time attack: it is complete at once and draws nothing.
#pragma once

#include "jx_assets/rtc/game_rtc_actions.h"

#include "kavu/texture/kavu_texture_manager.h"
#include "ui/draw/jx_text_style.h"

#include <string>

namespace game
{

class CRTCActionDialog;

// Reveals the box text: characters before the newest one are opaque, the
// newest one fades in, those after it are transparent.
class DialogTextModifier : public CKTextModifier
{
public:
    explicit DialogTextModifier(CRTCActionDialog* dialog) : m_Dialog(dialog) {}
    u32 ModifyColor(u32* out, u32 colour) override;

private:
    CRTCActionDialog* m_Dialog;
};

class CRTCActionDialog : public CRTCActionBase
{
public:
    static constexpr u32 MAX_SPRITE_NAME = 255;
    static constexpr u32 MAX_SFX = 127;
    static constexpr u32 TYPE_MS = 25;
    static constexpr u32 OPEN_MS = 100;
    static constexpr u32 FADE_BOX_MS = 300;
    static constexpr u32 DIM_MS = 200;
    static constexpr u32 VALIDATE_ACTION = 2;
    static constexpr u32 KEYBOARD_PROMPT = 0x2802015u;
    static constexpr u32 PAD_PROMPT = 0x2802016u;
    static constexpr u32 GAME_MODE_TIME_ATTACK = 2;

    CRTCActionDialog();
    ~CRTCActionDialog() override;

    bool IsComplete() override;
    void Update(u32 elapsedMs) override;
    void Draw() override;
    void ReadParams(const CKXmlNode& element) override;
    void Start() override;

    // The modifier's colour for the next drawn character of the box text.
    u32 NextCharacterAlpha();

    // ---- parameters ----
    std::string m_Text;
    std::string m_Name;
    std::string m_FadeText;
    std::string m_FadeName;
    bool m_HasFadeBox = false;
    f32 m_PosX = 0.0f;
    f32 m_PosY = 0.0f;
    bool m_ShowTick = false;
    f32 m_PosTickX = 0.0f;
    bool m_ReverseTick = false;
    bool m_NeedOpenFrame = false;
    bool m_NeedCloseFrame = false;
    f32 m_PosFadeX = 0.0f;
    f32 m_PosFadeY = 0.0f;
    bool m_ShowFadeTick = false;
    f32 m_PosFadeTickX = 0.0f;
    bool m_ReverseFadeTick = false;
    bool m_SmoothFadeAlpha = true;
    bool m_NeedValidation = true;
    u32 m_Timer = 2000;
    f32 m_Scale = 0.5f;
    u32 m_SfxId = 0;
    u32 m_FontId = 0;
    Kavu::TTextureHandle m_Frame;
    Kavu::TTextureHandle m_Tick;

    // ---- state of a run ----
    u32 m_CharacterCount = 0;
    u32 m_Visible = 0;
    u32 m_TypeTimer = 0;
    bool m_Advance = false;
    bool m_AllShown = false;
    bool m_Done = false;
    bool m_Opening = false;
    bool m_Closing = false;
    u32 m_OpenCloseTimer = 0;
    u32 m_ValidationTimer = 0;
    f32 m_FrameScale = 1.0f;
    f32 m_FadeHeight = 1.0f;
    u32 m_DimCounter = 0;
    u32 m_NewestAlpha = 0;
    u32 m_SoundHandle = 0;
    u32 m_DrawnCharacters = 0;

private:
    bool IsTimeAttack() const;
    void UpdateClosing(u32 elapsedMs);
    void UpdateShowing(u32 elapsedMs);
    void DrawBox();
    void DrawFadingBox();
    u32 NameColour(bool fadingBox) const;

    DialogTextModifier m_Modifier;
};

// Characters of a UTF-8 text (continuation bytes not counted).
u32 CountRTCCharacters(const std::string& text);

} // namespace game
