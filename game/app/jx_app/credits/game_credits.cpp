/*
 * Loads the credit lines and fonts, then scrolls the lines up the screen in a repeating run.
 * Loading leaves the run stopped, so Start must follow before Update or Draw has any effect.
 * Update ages the lines between m_FirstVisible and m_LastShown, moves the first index past lines
 * that have faded out and raises the second when the current wait is over. Draw walks the same
 * range and derives each line's alpha and font from the state Update left.
 */
#include "jx_app/credits/game_credits.h"

#include "jx_app/game/game.h"
#include "jx_app/game/game_screen.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "kavu/display/kavu_display.h"
#include "ui/text/jx_text_manager.h"

#include <memory>

namespace game
{
namespace
{

constexpr f32 BOX_WIDTH = 675.0f;
constexpr f32 BOX_HEIGHT = 200.0f;
constexpr u32 TEXT_BUFFER = 256;
constexpr const char* LANGUAGE_FONT = "arial";
constexpr s32 LANGUAGE_FONT_SIZE = 40;

// The languages whose script the credit fonts lack.
bool NeedsLanguageFont(s32 languageIndex)
{
    return languageIndex >= 13 && languageIndex <= 15;
}

// The first font requested while the manager has no default becomes the default, which GetLineFont
// falls back on.
u32 FontOf(CKTextManager* text, const char* name, s32 size)
{
    if (text == nullptr)
    {
        return 0;
    }
    KSystem::CMutexScope guard(text->GetLock());
    const u32 id = text->GetFontId(name, size, nullptr);
    if (text->GetDefaultFontId() == 0)
    {
        text->SetDefaultFontId(id);
    }
    return id;
}

} // namespace

CCreditManager::CCreditManager()
{
    m_Lines.reserve(20);
    m_Fonts.reserve(10);
}

CCreditManager::~CCreditManager() = default;

s32 CCreditManager::GetLanguageIndex() const
{
    if (m_LanguageOverride >= 0)
    {
        return m_LanguageOverride;
    }
    const CGame* game = CGame::GetInstance();
    return game != nullptr ? game->GetLanguageIndex() : 0;
}

bool CCreditManager::UsesLanguageFont() const
{
    return NeedsLanguageFont(GetLanguageIndex());
}

bool CCreditManager::LoadCredits(const char* path)
{
    std::unique_ptr<CKFile> file(KFileOpen(path, eRead, KFILE_FLAG_QUIET));
    if (!file)
    {
        // A failed load also empties the lists, so credits from an earlier load do not stay
        // behind.
        ReadCredits(nullptr);
        return false;
    }
    CKXmlNodeLite root;
    const bool loaded = root.Load(file.get());
    ReadCredits(loaded ? &root : nullptr);
    return loaded;
}

void CCreditManager::ReadCredits(const CKXmlNode* root)
{
    m_Lines.clear();
    m_Fonts.clear();
    CKTextManager* text = CKTextManager::GetInstance();
    for (const CKXmlNode* node = root != nullptr ? root->GetChild("font") : nullptr; node != nullptr;
         node = node->GetNextSiblingSameName())
    {
        if (m_Fonts.size() >= MAX_FONTS)
        {
            KTrace(0, KDebug::eTypeWarning, "credits: more than %u fonts, the rest is left out\n", MAX_FONTS);
            break;
        }
        char name[TEXT_BUFFER] = {};
        node->GetAttributeText("name", name, sizeof name);
        // Pushed even when the id is 0, so that a font_id keeps counting the font elements in file
        // order.
        m_Fonts.push_back(FontOf(text, name, node->GetAttributeInt("size", 0)));
    }
    for (const CKXmlNode* node = root != nullptr ? root->GetChild("credit") : nullptr; node != nullptr;
         node = node->GetNextSiblingSameName())
    {
        // The limit keeps the u8 indices in range: the last line is at most 254, and the first
        // visible index, one past it, at most 255.
        if (m_Lines.size() >= MAX_LINES)
        {
            KTrace(0, KDebug::eTypeWarning, "credits: more than %u lines, the rest is left out\n", MAX_LINES);
            break;
        }
        SCreditLine line;
        const u32 id = node->GetAttributeHex("id", 0);
        // A non-zero id takes precedence over str. When its text is not found the line stays empty
        // but still takes its turn and its wait.
        if (id != 0)
        {
            CKStrUTF8 localised;
            if (text != nullptr && text->GetText(localised, id, 0))
            {
                line.m_Text = localised.GetText();
            }
        }
        else
        {
            char literal[TEXT_BUFFER] = {};
            node->GetAttributeText("str", literal, sizeof literal);
            line.m_Text = literal;
        }
        const s32 wait = node->GetAttributeInt("time_to_wait", 0);
        // A negative wait becomes 0; cast directly, -1 would hold up the next line for about 49
        // days.
        line.m_TimeToWait = wait > 0 ? u32(wait) : 0;
        const s32 font = node->GetAttributeInt("font_id", 0);
        // At most MAX_FONTS fonts are stored, so this index is always outside the list and selects
        // the default font.
        line.m_FontIndex = font >= 0 ? u32(font) : MAX_FONTS;
        m_Lines.push_back(line);
    }
    m_LastShown = 0;
    m_FirstVisible = 0;
    m_Running = 0;
    ResetStyle();
    // The language font is fetched only here, while GetLineFont tests the language on each call,
    // so a language change calls for a new read.
    m_LanguageFont = UsesLanguageFont() ? FontOf(text, LANGUAGE_FONT, LANGUAGE_FONT_SIZE) : 0;
}

void CCreditManager::ResetStyle()
{
    const f32 scale = GetScreenScale();
    m_Style.m_HorizontalAlign = CKTextStyle::ALIGN_CENTRE;
    m_Style.m_VerticalAlign = CKTextStyle::ALIGN_MIDDLE;
    m_Style.m_BoxWidth = BOX_WIDTH * scale;
    m_Style.m_BoxHeight = BOX_HEIGHT * scale;
    m_Style.m_ScaleX = m_Style.m_ScaleY = scale;
}

void CCreditManager::Start()
{
    if (m_Lines.empty())
    {
        return;
    }
    m_Running = 1;
    // Update also comes through here to repeat the run, so every line must lose the position, age
    // and fade of the previous pass.
    for (SCreditLine& line : m_Lines)
    {
        line.m_X = START_X;
        line.m_Y = START_Y;
        line.m_FadingIn = 0;
        line.m_FadingOut = 0;
        line.m_FadeTime = 0;
        line.m_Age = 0;
    }
    m_Elapsed = 0;
    // A line's wait runs from its own start to the start of the next line.
    m_Wait = m_Lines[0].m_TimeToWait;
    m_Lines[0].m_FadingIn = 1;
    m_LastShown = 0;
    m_FirstVisible = 0;
    ResetStyle();
}

void CCreditManager::Update(u32 elapsedMs)
{
    if (m_Running == 0 || m_Lines.empty())
    {
        return;
    }
    // The range is empty while the newest line has already faded out and the next has not started.
    for (u32 i = m_FirstVisible; i <= m_LastShown && i < m_Lines.size(); ++i)
    {
        SCreditLine& line = m_Lines[i];
        if (line.m_FadingIn != 0)
        {
            line.m_FadeTime += elapsedMs;
            // With 16 ms frames the 63rd brings 1008, which is cut to 1000 and ends the fade.
            if (line.m_FadeTime > FADE_TIME)
            {
                line.m_FadingIn = 0;
                line.m_FadeTime = FADE_TIME;
            }
        }
        if (line.m_FadingOut != 0)
        {
            line.m_FadeTime += elapsedMs;
            if (line.m_FadeTime > FADE_TIME)
            {
                line.m_FadingOut = 0;
                line.m_FadeTime = FADE_TIME;
                // Lines start in order and rise at one speed, so they also leave in order and one
                // index is enough to drop them.
                m_FirstVisible = u8(i + 1);
            }
        }
        // From the line's age, so that frame sizes do not add up rounding.
        line.m_Age += elapsedMs;
        // 1000 ms puts a line at about 560.8; it reaches FADE_OUT_Y after about 5760 ms.
        line.m_Y = f32(f64(START_Y) - f64(line.m_Age) * f64(SPEED));
        // The index test excludes a line whose fade-out ended just above; it is still over the
        // limit and would otherwise begin fading again.
        if (line.m_FadingOut == 0 && line.m_Y < FADE_OUT_Y && i >= m_FirstVisible)
        {
            line.m_FadingOut = 1;
            // Both fades share m_FadeTime, so a fade-in still under way must end here.
            line.m_FadingIn = 0;
            line.m_FadeTime = 0;
        }
    }
    m_Elapsed += elapsedMs;
    if (m_Elapsed <= m_Wait)
    {
        return;
    }
    // The last line's wait has to pass too before the run restarts. m_Finished stays set from then
    // on, so it tells that one run has completed, not that the credits stopped.
    if (m_LastShown + 1u >= m_Lines.size())
    {
        m_Finished = 1;
        Start();
        return;
    }
    ++m_LastShown;
    m_Lines[m_LastShown].m_FadingIn = 1;
    // The surplus is not carried over: a wait of 1500 with 16 ms frames ends at 1504, and the next
    // count starts from 0.
    m_Elapsed = 0;
    m_Wait = m_Lines[m_LastShown].m_TimeToWait;
}

u32 CCreditManager::GetLineAlpha(const SCreditLine& line)
{
    // Half-way, at 500 ms, this is 127 after integer division: alpha 127 when fading in, 128 when
    // fading out.
    const u32 faded = 255 * std::min(line.m_FadeTime, FADE_TIME) / FADE_TIME;
    if (line.m_FadingIn != 0)
    {
        return faded;
    }
    if (line.m_FadingOut != 0)
    {
        return 255 - faded;
    }
    return 255;
}

u32 CCreditManager::GetLineFont(u32 index) const
{
    // The language font replaces every line's own font, whatever font_id the file gives.
    if (UsesLanguageFont())
    {
        return m_LanguageFont;
    }
    const u32 font = index < m_Lines.size() ? m_Lines[index].m_FontIndex : MAX_FONTS;
    if (font < m_Fonts.size())
    {
        return m_Fonts[font];
    }
    const CKTextManager* text = CKTextManager::GetInstance();
    return text != nullptr ? const_cast<CKTextManager*>(text)->GetDefaultFontId() : 0;
}

void CCreditManager::Draw()
{
    CKTextManager* text = CKTextManager::GetInstance();
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (m_Running == 0 || text == nullptr || display == nullptr)
    {
        return;
    }
    // The early return stands before this call, so Begin2D and End2D stay paired.
    display->Begin2D();
    for (u32 i = m_FirstVisible; i <= m_LastShown && i < m_Lines.size(); ++i)
    {
        const SCreditLine& line = m_Lines[i];
        ResetStyle();
        m_Style.m_FontId = GetLineFont(i);
        // Alpha goes in the top byte over white: 127 gives 0x7FFFFFFF.
        m_Style.m_Colour = (GetLineAlpha(line) << 24) | 0x00FFFFFFu;
        const CKVector2 at = VirtualToScreen(CKVector2(line.m_X, line.m_Y));
        CKTextRect drawn;
        text->DrawText(&drawn, line.m_Text.c_str(), &m_Style, at.x, at.y);
    }
    display->End2D();
}

} // namespace game
