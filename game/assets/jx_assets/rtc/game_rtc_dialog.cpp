/*
 * Runs a cut-scene dialog box as a small state machine and draws it from the resulting state.
 * Start sets the flags, Update moves timers, frame heights and the count of visible characters,
 * and Draw turns them into sprite and text calls on the services. The typing effect spans both
 * sides: DrawBox hands m_Modifier to the text call, and ModifyColor asks the dialog for the alpha
 * of the next character, which compares a running count with m_Visible. ReadParams has to run
 * before Start, as it fetches the texts, sprites and sound id used later.
 */
#include "jx_assets/rtc/game_rtc_dialog.h"

#include "jx_assets/rtc/game_rtc_sequence.h"
#include "jx_assets/rtc/game_rtc_services.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_core/xml/jx_xml_node.h"

namespace game
{

namespace
{

constexpr u32 kDialogOpaqueWhite = 0xFFFFFFFFu;

// Alpha sits in the top byte, so (255, 0x1F, 0x00, 0x51) gives 0xFF1F0051. Each value must be at
// most 255 or it spills into its neighbour.
u32 DialogArgb(u32 alpha, u32 red, u32 green, u32 blue)
{
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

// The attribute holds a hexadecimal text id, not the text; a missing attribute looks up id 0.
// found may be null when the caller does not care.
std::string ReadDialogText(const CKXmlNode& element, const char* name, bool* found)
{
    std::string text;
    const u32 id = element.GetAttributeHex(name, 0);
    const bool ok = GetRTCServices().FindText(id, text);
    if (found != nullptr)
    {
        *found = ok;
    }
    return text;
}

} // namespace

u32 CountRTCCharacters(const std::string& text)
{
    u32 count = 0;
    for (unsigned char c : text)
    {
        // Continuation bytes have 10 as their top bits: C3 A9, a single accented letter, counts C3
        // and skips A9, giving 1.
        count += (c & 0xC0u) != 0x80u ? 1 : 0;
    }
    return count;
}

// Keeps the colour's lower 24 bits and replaces its alpha: 0xFFFFFFFF with alpha 102 becomes
// 0x66FFFFFF. Each call moves the dialog's counter on, so the reveal relies on one call per
// character, in text order.
u32 DialogTextModifier::ModifyColor(u32* out, u32 colour)
{
    const u32 alpha = m_Dialog != nullptr ? m_Dialog->NextCharacterAlpha() : 255;
    *out = (colour & 0x00FFFFFFu) | (alpha << 24);
    return *out;
}

// The modifier keeps a pointer to this object, so a copied dialog would still drive the counter of
// the first one.
CRTCActionDialog::CRTCActionDialog() : m_Modifier(this) {}

CRTCActionDialog::~CRTCActionDialog() = default;

// With m_Visible at 3, characters 1 and 2 get 255, the third gets m_NewestAlpha and the fourth
// gets 0. The comparison is strict, which is why showing the whole text sets m_Visible to the
// count plus one.
u32 CRTCActionDialog::NextCharacterAlpha()
{
    ++m_DrawnCharacters;
    if (m_DrawnCharacters != m_Visible || m_AllShown)
    {
        return m_DrawnCharacters < m_Visible ? 255u : 0u;
    }
    return m_NewestAlpha;
}

bool CRTCActionDialog::IsTimeAttack() const
{
    return GetRTCServices().GetGameMode() == s32(GAME_MODE_TIME_ATTACK);
}

void CRTCActionDialog::ReadParams(const CKXmlNode& element)
{
    CRTCActionBase::ReadParams(element);
    CRTCServices& services = GetRTCServices();
    m_Text = ReadDialogText(element, "text_to_draw", nullptr);
    m_Name = ReadDialogText(element, "text_name_to_draw", nullptr);
    // Whether there is a second box depends only on its text being found.
    m_FadeText = ReadDialogText(element, "text_fade_to_draw", &m_HasFadeBox);
    m_FadeName = ReadDialogText(element, "text_fade_name_to_draw", nullptr);
    m_CharacterCount = CountRTCCharacters(m_Text);
    m_PosX = element.GetAttributeFloat("pos_x", 0.0f);
    m_PosY = element.GetAttributeFloat("pos_y", 0.0f);
    m_ShowTick = element.GetAttributeBool("show_tick", false);
    m_PosTickX = element.GetAttributeFloat("pos_tick_x", 0.0f);
    m_ReverseTick = element.GetAttributeBool("reverse_tick", false);
    m_NeedOpenFrame = element.GetAttributeBool("need_open_frame", false);
    m_NeedCloseFrame = element.GetAttributeBool("need_close_frame", false);
    m_PosFadeX = element.GetAttributeFloat("pos_fade_x", 0.0f);
    m_PosFadeY = element.GetAttributeFloat("pos_fade_y", 0.0f);
    m_ShowFadeTick = element.GetAttributeBool("show_fade_tick", false);
    m_PosFadeTickX = element.GetAttributeFloat("pos_fade_tick_x", 0.0f);
    m_ReverseFadeTick = element.GetAttributeBool("reverse_fade_tick", false);
    m_SmoothFadeAlpha = element.GetAttributeBool("smooth_fade_alpha", true);
    m_NeedValidation = element.GetAttributeBool("need_validation", true);
    const s32 timer = element.GetAttributeInt("timer", 2000);
    m_Timer = timer < 0 ? 0u : u32(timer);
    m_Scale = element.GetAttributeFloat("scale", 0.5f);
    m_FontId = services.GetDialogFontId();
    char sprite[MAX_SPRITE_NAME + 1];
    if (element.GetAttributeText("sprite_frame", sprite, sizeof sprite) && sprite[0] != 0)
    {
        services.GetTextureHandle(sprite, &m_Frame);
    }
    // Both boxes share the one tick sprite, so it is loaded when either of them shows a tick.
    if ((m_ShowTick || m_ShowFadeTick) && element.GetAttributeText("sprite_tick", sprite, sizeof sprite) &&
        sprite[0] != 0)
    {
        services.GetTextureHandle(sprite, &m_Tick);
    }
    // Without smoothing the counter starts at its end, so the second box has its dimmed alpha of
    // 100 from the first frame instead of sliding down from 255.
    m_DimCounter = m_SmoothFadeAlpha ? 0u : DIM_MS;
    char sfx[MAX_SFX + 1];
    m_SfxId = element.GetAttributeText("id_sfx", sfx, sizeof sfx) ? StringToFourCC(sfx) : 0u;
}

void CRTCActionDialog::Start()
{
    if (IsTimeAttack())
    {
        return;
    }
    m_Visible = 0;
    m_TypeTimer = 0;
    m_Advance = false;
    m_AllShown = false;
    m_Done = false;
    m_Closing = false;
    m_Opening = m_NeedOpenFrame;
    m_OpenCloseTimer = 0;
    m_ValidationTimer = 0;
    m_FrameScale = m_NeedOpenFrame ? 0.0f : 1.0f;
    m_FadeHeight = 1.0f;
    m_NewestAlpha = 0;
    // The handle is kept so that UpdateShowing can stop the sound once the whole text is visible.
    m_SoundHandle = GetRTCServices().PlaySfx(m_SfxId, 1.0f);
}

bool CRTCActionDialog::IsComplete()
{
    return m_Done || IsTimeAttack();
}

void CRTCActionDialog::Update(u32 elapsedMs)
{
    if (m_Done || IsTimeAttack())
    {
        return;
    }
    // This timer also runs while the frame is opening, since it comes before the early return of
    // that phase.
    if (!m_NeedValidation)
    {
        m_ValidationTimer += elapsedMs;
        // Closing starts with its own timer, as after a validation (the
        // opening may have left it at 100 ms).
        if (m_ValidationTimer > m_Timer && !m_Closing)
        {
            m_Closing = true;
            m_OpenCloseTimer = 0;
        }
    }
    if (m_Opening)
    {
        m_OpenCloseTimer += elapsedMs;
        if (m_OpenCloseTimer > OPEN_MS)
        {
            // Clamped before the scale is worked out: a step of 150 ms still ends at 1.001, and 50
            // ms gives 0.501. The added 0.001 keeps the height above zero.
            m_OpenCloseTimer = OPEN_MS;
            m_Opening = false;
        }
        m_FrameScale = f32(m_OpenCloseTimer) / f32(OPEN_MS) + 0.001f;
        return;
    }
    if (m_Closing)
    {
        UpdateClosing(elapsedMs);
        return;
    }
    UpdateShowing(elapsedMs);
}

// One timer drives both boxes. The main frame shrinks during the first 100 ms; with a second box
// the same timer runs on to 300 ms before the action is done.
void CRTCActionDialog::UpdateClosing(u32 elapsedMs)
{
    m_OpenCloseTimer += elapsedMs;
    if (m_OpenCloseTimer <= OPEN_MS)
    {
        m_FrameScale = 1.001f - f32(m_OpenCloseTimer) / f32(OPEN_MS);
        return;
    }
    m_FrameScale = 0.001f;
    if (!m_HasFadeBox)
    {
        m_OpenCloseTimer = OPEN_MS;
        m_Closing = false;
        m_Done = true;
        return;
    }
    if (m_OpenCloseTimer > FADE_BOX_MS)
    {
        // Clamping comes before the height below, which would otherwise turn negative after a long
        // step. The second box is full height up to 200 ms, 0.501 at 250 and 0.001 at 300.
        m_OpenCloseTimer = FADE_BOX_MS;
        m_Closing = false;
        m_Done = true;
    }
    m_FadeHeight = m_OpenCloseTimer <= 200 ? 1.0f : 1.001f - f32(m_OpenCloseTimer - 200) / 100.0f;
}

void CRTCActionDialog::UpdateShowing(u32 elapsedMs)
{
    CRTCServices& services = GetRTCServices();
    m_DimCounter = m_DimCounter + elapsedMs < DIM_MS ? m_DimCounter + elapsedMs : DIM_MS;
    const bool pressed = services.WasActionPressed(VALIDATE_ACTION);
    // m_AllShown is tested as the previous update left it. A press that reveals the text further
    // down therefore cannot also validate it; that takes another press.
    if (m_AllShown && pressed)
    {
        services.PlaySfx(StringToFourCC("MEVA"), 1.0f);
        if (m_NeedCloseFrame)
        {
            m_Closing = true;
            m_OpenCloseTimer = 0;
        }
        else
        {
            m_Done = true;
        }
    }
    // Applies the advance noted by the previous update. One flag holds it, so a long step still
    // adds a single character: 60 ms goes through the loop twice and leaves 10, then m_Visible
    // grows by one and the timer restarts.
    if (m_Advance)
    {
        ++m_Visible;
        m_Advance = false;
        m_TypeTimer = 0;
    }
    if (m_AllShown && m_SoundHandle != 0)
    {
        services.StopSound(m_SoundHandle, 0);
        // Cleared so that the sound is stopped once and not on every later update.
        m_SoundHandle = 0;
    }
    if (!m_Done && pressed)
    {
        m_Visible = m_CharacterCount + 1;
        m_AllShown = true;
    }
    m_TypeTimer += elapsedMs;
    while (m_TypeTimer > TYPE_MS)
    {
        m_TypeTimer -= TYPE_MS;
        if (!m_AllShown)
        {
            m_Advance = true;
        }
        // The newest character was the last one and has had its time, so the text is complete. An
        // empty text gets here on the first pass through the loop.
        if (m_Visible == m_CharacterCount)
        {
            m_Visible = m_CharacterCount + 1;
            m_AllShown = true;
            break;
        }
    }
    // Leaving the loop normally means the timer is at most 25, so the alpha stays within 255; 10
    // ms gives 102.
    m_NewestAlpha = m_AllShown ? 255u : m_TypeTimer * 255u / TYPE_MS;
}

// Picks the name colour by theme and level, with the violet cases tested first. The two boxes
// differ in theme D level 7 and in the test dialog, where the fading box falls through to the last
// colour.
u32 CRTCActionDialog::NameColour(bool fadingBox) const
{
    CRTCServices& services = GetRTCServices();
    const char theme = services.GetThemeLetter();
    const s32 level = services.GetLevelIndex();
    const bool violet = theme == 'C' || (theme == 'D' && (level == 3 || (!fadingBox && level == 7)));
    if (violet)
    {
        return DialogArgb(255, 0x1F, 0x00, 0x51);
    }
    const CRTCSequence* sequence = GetSequence();
    const bool testDialog =
        !fadingBox && theme == 'A' && level == 0 && sequence != nullptr && sequence->GetName() == "test_dialog";
    if ((theme == 'A' && (level == 1 || level == 5)) || testDialog)
    {
        return DialogArgb(255, 0x00, 0x33, 0x41);
    }
    return DialogArgb(255, 0x00, 0x41, 0x00);
}

void CRTCActionDialog::Draw()
{
    if (IsTimeAttack())
    {
        return;
    }
    DrawBox();
    if (m_HasFadeBox)
    {
        DrawFadingBox();
    }
}

void CRTCActionDialog::DrawBox()
{
    CRTCServices& services = GetRTCServices();
    const CKVector2 p(m_PosX, m_PosY);
    // During opening and closing only the frame is drawn, at its current height; tick, prompt and
    // texts wait until it is fully open.
    const bool shown = !m_Opening && !m_Closing;
    if (m_ShowTick && shown)
    {
        services.DrawSprite(m_Tick, p + CKVector2(m_PosTickX, 155.0f), m_ReverseTick ? -64.0f : 64.0f, 64.0f,
                            kDialogOpaqueWhite);
    }
    services.DrawSprite(m_Frame, p, 512.0f, 256.0f * m_FrameScale, kDialogOpaqueWhite);
    if (!shown)
    {
        return;
    }
    const f32 screen = services.GetScreenScale();
    const bool keyboard = services.IsKeyboardUsedLast();
    std::string prompt;
    services.FindText(keyboard ? KEYBOARD_PROMPT : PAD_PROMPT, prompt);
    SRTCTextDraw draw;
    draw.m_FontId = m_FontId;
    draw.m_Position = p + CKVector2(666.0f, keyboard ? 292.0f : 287.0f);
    draw.m_Scale = screen * (keyboard ? 0.25f : 0.4f);
    draw.m_BoxWidth = 900.0f;
    draw.m_BoxHeight = 400.0f;
    services.DrawText(prompt.c_str(), draw);

    // Must be reset before each draw of the box text. Otherwise the count would go on from the
    // last frame, pass m_Visible and leave the text transparent.
    m_DrawnCharacters = 0;
    draw.m_Position = p + CKVector2(-10.0f, 100.0f);
    draw.m_Scale = screen * m_Scale * 0.8f;
    draw.m_BoxWidth = 380.0f;
    draw.m_BoxHeight = 200.0f;
    draw.m_Modifier = &m_Modifier;
    services.DrawText(m_Text.c_str(), draw);

    draw.m_Position = p + CKVector2(-10.0f, 50.0f);
    draw.m_Scale = screen * 0.55f;
    draw.m_BoxWidth = 405.0f;
    // The same draw record serves all three texts, so the modifier has to be removed here, or the
    // name would be counted as further characters of the box text and hidden.
    draw.m_Modifier = nullptr;
    draw.m_Colour = NameColour(false);
    services.DrawText(m_Name.c_str(), draw);
}

void CRTCActionDialog::DrawFadingBox()
{
    CRTCServices& services = GetRTCServices();
    const CKVector2 f(m_PosFadeX, m_PosFadeY);
    // Falls from 255 to 100 as the counter goes from 0 to 200; halfway, at 100, it is 255 - 77 =
    // 178.
    const u32 alpha = 255u - m_DimCounter * 155u / DIM_MS;
    const u32 white = DialogArgb(alpha, 0xFF, 0xFF, 0xFF);
    if (m_ShowFadeTick && !m_Closing)
    {
        services.DrawSprite(m_Tick, f + CKVector2(m_PosFadeTickX, 155.0f), m_ReverseFadeTick ? -64.0f : 64.0f, 64.0f,
                            white);
    }
    services.DrawSprite(m_Frame, f, 512.0f, 256.0f * (m_Closing ? m_FadeHeight : 1.0f), white);
    // The texts vanish at 200 ms, just as the frame starts to shrink, so they are not drawn over a
    // box that is too low for them.
    if (m_Closing && m_OpenCloseTimer >= 200)
    {
        return;
    }
    SRTCTextDraw draw;
    draw.m_FontId = m_FontId;
    draw.m_Position = f + CKVector2(-10.0f, 100.0f);
    draw.m_Scale = services.GetScreenScale() * m_Scale * 0.8f;
    draw.m_BoxWidth = 380.0f;
    draw.m_BoxHeight = 200.0f;
    draw.m_Colour = white;
    services.DrawText(m_FadeText.c_str(), draw);
    draw.m_Position = f + CKVector2(-10.0f, 50.0f);
    draw.m_Scale = services.GetScreenScale() * 0.55f;
    draw.m_BoxWidth = 405.0f;
    // The name keeps its own colour but takes the alpha of the box, so it dims along with it:
    // 0xFF004100 at alpha 100 becomes 0x64004100.
    draw.m_Colour = (NameColour(true) & 0x00FFFFFFu) | (alpha << 24);
    services.DrawText(m_FadeName.c_str(), draw);
}

} // namespace game
