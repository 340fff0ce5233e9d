/*
 * Parses a tab-separated text compiled into the program into schema rows and registers their
 * identifiers with the platform's achievement manager, whose index is the game's number less one.
 * An unlock goes to that manager, is read back, and is then queued through CGame as a pop-up. The
 * pop-up runs on one countdown: Update advances it and the queue, GetAlpha derives the fade from
 * it, and Draw paints the number being shown. Layout has to run before Draw, as it sets the
 * positions and fetches the frame texture.
 */
#include "jx_app/achievements/game_achievements.h"

#include "jx_app/game/game.h"

#include "host/steam/host_steam.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "jx_platform/system/jx_achievements.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "ui/text/jx_text_manager.h"

#include <cstdio>
#include <deque>
#include <string>

namespace game
{
namespace
{

const char* const kSchemaText =
#include "game_achievement_schema.inc"
    ;

// The rows point into m_Texts. A deque's push_back leaves its existing elements where they are; a
// vector would relocate the strings as it grows and leave the earlier pointers dangling.
struct SSchema
{
    std::deque<std::string> m_Texts; // stable storage of the rows' fields
    std::vector<JxHost::Steam::SchemaEntry> m_Entries;
};

const SSchema& Schema()
{
    // Parsed once, on the first call. The object then lasts until the program ends, so identifiers
    // handed out from it can be kept.
    static const SSchema s_Schema = []
    {
        SSchema schema;
        const std::string text = kSchemaText;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            // A last line without a newline runs to the end of the text; start then lies past the
            // size and the loop ends.
            end = end == std::string::npos ? text.size() : end;
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty() || line[0] == '#')
            {
                continue;
            }
            const size_t a = line.find('\t');
            // A row needs two tabs. When the first is absent b becomes npos as well, so one test
            // covers both cases. A skipped line takes no index: the order of the accepted rows
            // alone decides which number an achievement has.
            const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
            if (b == std::string::npos)
            {
                continue;
            }
            schema.m_Texts.push_back(line.substr(0, a));
            const char* id = schema.m_Texts.back().c_str();
            schema.m_Texts.push_back(line.substr(a + 1, b - a - 1));
            const char* name = schema.m_Texts.back().c_str();
            // The third field runs to the end of the line, further tabs included.
            schema.m_Texts.push_back(line.substr(b + 1));
            schema.m_Entries.push_back({id, name, schema.m_Texts.back().c_str()});
        }
        return schema;
    }();
    return s_Schema;
}

KPlatformUtility::CAchievementManager* Manager()
{
    return KPlatformUtility::CAchievementManager::GetInstance();
}

bool IsValidNumber(s32 number)
{
    // Callers test this before computing number - 1, which for 0 would wrap to a huge unsigned
    // index.
    return number >= 1 && number <= s32(ACHIEVEMENT_COUNT);
}

} // namespace

const char* GetAchievementId(u32 index)
{
    const std::vector<JxHost::Steam::SchemaEntry>& entries = Schema().m_Entries;
    return index < entries.size() ? entries[index].m_ApiName : "";
}

const std::vector<JxHost::Steam::SchemaEntry>& GetAchievementSchema()
{
    return Schema().m_Entries;
}

bool RegisterAchievements()
{
    // The cast gives null both when there is no manager and when it is of another type.
    auto* manager = dynamic_cast<KPlatformUtilitySteam::CAchievementManager*>(Manager());
    if (manager == nullptr)
    {
        return false;
    }
    for (u32 index = 0; index < ACHIEVEMENT_COUNT; ++index)
    {
        // The index registered here must equal number - 1, which the unlock and the query pass
        // later.
        manager->Register(GetAchievementId(index), s32(index));
    }
    manager->Init(0, 0);
    return true;
}

bool IsAchievementUnlocked(s32 number)
{
    const KPlatformUtility::CAchievementManager* manager = Manager();
    return IsValidNumber(number) && manager != nullptr && manager->IsUnlocked(u32(number - 1), 0);
}

bool UnlockAchievement(s32 number)
{
    KPlatformUtility::CAchievementManager* manager = Manager();
    if (!IsValidNumber(number) || manager == nullptr || manager->IsUnlocked(u32(number - 1), 0))
    {
        return false;
    }
    manager->Unlock(u32(number - 1), 0);
    // Read back, because the manager may not have taken the unlock. In that case no pop-up is
    // queued, and a later call can try again.
    if (!manager->IsUnlocked(u32(number - 1), 0))
    {
        return false;
    }
    // The statistics client drew no notice of its own: the game's pop-up
    // shows the unlock.
    if (CGame* game = CGame::GetInstance())
    {
        game->QueueAchievementPopup(u32(number));
    }
    return true;
}

std::string AchievementIconName(u32 number)
{
    // Number 7 gives "achievement_07". Even a ten-digit number needs only 23 bytes with its
    // terminator.
    char name[32];
    std::snprintf(name, sizeof name, "achievement_%02u", number);
    return name;
}

// ---- pop-up -------------------------------------------------------------------------

CAchievementPopup::~CAchievementPopup()
{
    m_Frame.Release();
    m_Icon.Release();
}

bool CAchievementPopup::Queue(u32 number)
{
    if (!IsValidNumber(s32(number)))
    {
        return false;
    }
    // The number on screen stays in the queue until its time is up, so it counts towards the
    // limit.
    if (m_Queue.size() >= MAX_QUEUED)
    {
        KTrace(0, KDebug::eTypeWarning, "achievements: %u pop-ups queued, achievement %u is not shown\n", MAX_QUEUED,
               number);
        return false;
    }
    m_Queue.push_back(number);
    return true;
}

void CAchievementPopup::Update(u32 elapsedMs)
{
    // The elapsed time of this same call is already taken off the new pop-up: a first update of 16
    // ms leaves 3984.
    if (m_Timer == 0 && !m_Queue.empty())
    {
        m_Timer = SHOW_TIME;
        m_Shown = m_Queue.front();
    }
    if (m_Timer == 0)
    {
        return;
    }
    m_Timer = m_Timer > elapsedMs ? m_Timer - elapsedMs : 0;
    // The finished number leaves the queue only now. The next one starts at the following Update,
    // and time left over is not carried across.
    if (m_Timer == 0 && !m_Queue.empty())
    {
        m_Queue.erase(m_Queue.begin());
        m_Shown = 0;
    }
}

u32 CAchievementPopup::GetAlpha() const
{
    if (m_Timer == 0)
    {
        return 0;
    }
    const u32 elapsed = SHOW_TIME - m_Timer;
    if (elapsed < FADE_TIME)
    {
        // Fading in: at timer 3850, 150 ms have elapsed, giving 255 * 150 / 300 = 127.
        return 255 * elapsed / FADE_TIME;
    }
    if (m_Timer < FADE_TIME)
    {
        // Fading out: with 100 ms left the result is 85.
        return 255 * m_Timer / FADE_TIME;
    }
    return 255;
}

void CAchievementPopup::Layout(f32 backBufferWidth)
{
    // For a width of 1280 the frame's centre is at x 640 and the icon's at 490.
    m_FrameCentre = CKVector2(backBufferWidth / 2, 64);
    m_IconCentre = CKVector2(backBufferWidth / 2 - 150, 64);
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->GetTextureHandle(FRAME_TEXTURE, &m_Frame);
    }
}

void CAchievementPopup::Draw(u32 font)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (m_Timer == 0 || m_Shown == 0 || display == nullptr)
    {
        return;
    }
    // Alpha goes into the top byte over white, so the sprites and the text fade together; alpha
    // 127 gives 0x7FFFFFFF.
    const u32 colour = (GetAlpha() << 24) | 0x00FFFFFFu;
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    // The icon is loaded only when the number changes. m_IconNumber starts at 0, which m_Shown
    // cannot be here, so the first pop-up loads its own.
    if (m_IconNumber != m_Shown && textures != nullptr)
    {
        textures->LoadTexture(AchievementIconName(m_Shown).c_str(), &m_Icon);
        m_IconNumber = m_Shown;
    }
    display->Begin2D();
    Kavu::CSprite2D frame;
    frame.SetTexture(m_Frame);
    frame.SetSize(512, 128);
    frame.SetPosition(m_FrameCentre);
    frame.SetColour(colour);
    frame.SetBlendingMode(1);
    display->DrawSprite(frame);
    Kavu::CSprite2D icon;
    icon.SetTexture(m_Icon);
    icon.SetSize(64, 64);
    icon.SetPosition(m_IconCentre);
    icon.SetColour(colour);
    icon.SetBlendingMode(1);
    display->DrawSprite(icon);
    CKStrUTF8 name;
    const KPlatformUtility::CAchievementManager* manager = Manager();
    CKTextManager* text = CKTextManager::GetInstance();
    // m_Shown was tested against 0 above, so the index cannot wrap.
    if (manager != nullptr && text != nullptr && manager->GetName(m_Shown - 1, name))
    {
        CKTextStyle style;
        style.m_FontId = font;
        style.m_Colour = colour;
        style.m_ScaleX = style.m_ScaleY = 0.4f;
        style.m_BoxWidth = 350;
        style.m_BoxHeight = 200;
        style.m_HorizontalAlign = CKTextStyle::ALIGN_LEFT;
        style.m_VerticalAlign = CKTextStyle::ALIGN_MIDDLE;
        CKTextRect drawn;
        text->DrawText(&drawn, name.GetText(), &style, f32(display->GetWidth()) / 2 + 75, 64);
    }
    display->End2D();
}

} // namespace game
