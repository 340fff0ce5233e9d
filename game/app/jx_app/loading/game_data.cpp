/*
 * Loads the game's shared data in one fixed sequence and supplies the text helpers that go with
 * it. LoadGameData drives the sequence: effects, key bindings, audio and assets come first, then
 * physics and textures, then the script state, texts, fonts, save object and credits. Singletons
 * are created only when none exists yet, and later steps reach them through GetInstance. Once the
 * texts are loaded, a callback on the text manager turns action names into key glyph markup.
 * Access to the text manager while loading is made under its lock.
 */
#include "jx_app/loading/game_data.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/credits/game_credits.h"
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "jx_app/game/game_services.h"
#include "jx_app/hud/game_hud_notifications.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/particles/game_particles.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_platform/system/jx_platform_seams.h"
#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "ui/text/jx_text_manager.h"

#include <atomic>
#include <cstring>

namespace game
{
namespace
{

struct SLanguage
{
    const char* m_Code;
    s32 m_Index;
};

// Searched from the top with an exact, case-sensitive comparison; the index stored beside the code
// is what the game keeps, not the position in the table.
const SLanguage kLanguages[] = {
    {"en", 0}, {"fr", 1},  {"de", 2},  {"es", 3},  {"it", 4},  {"pt", 5},  {"nl", 6},  {"sv", 7},  {"no", 8},
    {"da", 9}, {"fi", 10}, {"hu", 11}, {"cz", 12}, {"po", 13}, {"gr", 14}, {"ru", 15}, {"br", 16},
};

// The position in this table plus FIRST_TAGGED_ACTION is the action number given to the glyph
// source: "JUMP" is 7, "PULSE" at position 5 is 12, "TUNE_UP" is 16. Reordering or inserting names
// therefore changes the keys shown.
const char* const kActionTags[] = {"JUMP",  "DASH", "SLAM", "MOVE_LEFT", "MOVE_RIGHT",
                                   "PULSE", "HELP", "ABS",  "TUNE_DOWN", "TUNE_UP"};
constexpr s32 FIRST_TAGGED_ACTION = 7;

// Atomic, so the source can be installed on one thread while another is building markup.
std::atomic<FKeyGlyph> g_KeyGlyph{nullptr};

// Only 0 and 1 select reduced folders; any other value, negative ones included, gets the full
// textures.
const char* TextureFolder(s32 quality, bool particles)
{
    switch (quality)
    {
    case 0:
        return particles ? "common/vfx/low_textures" : "common/low_textures";
    case 1:
        return particles ? "common/vfx/medium_textures" : "common/medium_textures";
    default:
        return particles ? "common/vfx/textures" : "common/textures";
    }
}

// The effect records make their shaders on the device, which belongs to the
// render thread: the folder is loaded there, in the order of this thread's
// commands.
class CLoadEffectFolderCommand final : public Kavu::CRenderCommand
{
public:
    CLoadEffectFolderCommand(Kavu::CMaterialEffectManager* manager, const char* folder)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_RESOURCE), m_Manager(manager)
    {
        // The name is copied because the command runs later on another thread, when the caller's
        // string may be gone. The manager is held by pointer only and must live until then.
        KStrFormatN(m_Folder, sizeof m_Folder, "%s", folder);
    }
    void Execute() override { m_Manager->LoadEffectFolder(m_Folder); }
    const char* GetName() const override { return "CLoadEffectFolderCommand"; }

private:
    Kavu::CMaterialEffectManager* m_Manager;
    char m_Folder[KFILE_MAX_PATH];
};

} // namespace

s32 LanguageIndexOfCode(char* code)
{
    if (std::strcmp(code, "pl") == 0)
    {
        // The replacement has the same length, so it fits into the caller's buffer.
        std::strcpy(code, "po");
        return 13;
    }
    for (const SLanguage& language : kLanguages)
    {
        if (std::strcmp(language.m_Code, code) == 0)
        {
            return language.m_Index;
        }
    }
    // The unknown code itself is left as it was, so a path built from it still carries that code
    // although the index is 0.
    return 0;
}

void SetKeyGlyphSource(FKeyGlyph source)
{
    g_KeyGlyph.store(source);
}

void ButtonGlyphMarkup(const char* tag, char* out, u32 outSize)
{
    if (outSize == 0)
    {
        return;
    }
    // Emptied before the search, so a null or unmatched tag leaves an empty string and not old
    // contents.
    out[0] = 0;
    if (tag == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < sizeof kActionTags / sizeof kActionTags[0]; ++i)
    {
        const size_t length = std::strlen(kActionTags[i]);
        if (std::strncmp(tag, kActionTags[i], length) != 0)
        {
            continue;
        }
        // What follows the name decides the match: nothing gives the large glyph, "_SMALL" the
        // small one, and any other ending, as in "JUMPING", moves on to the next name.
        const char* rest = tag + length;
        const bool small = std::strcmp(rest, "_SMALL") == 0;
        if (rest[0] != 0 && !small)
        {
            continue;
        }
        char glyph[64] = {};
        if (FKeyGlyph source = g_KeyGlyph.load())
        {
            source(FIRST_TAGGED_ACTION + s32(i), glyph, sizeof glyph);
        }
        char text[256];
        KStrFormatN(text, sizeof text, "<font face=\"buttons_pc\" size=\"%d\">%s</font>", small ? 15 : 30, glyph);
        KStrFormatN(out, outSize, "%s", text);
        return;
    }
}

namespace
{
FAssetDataLoader s_AssetDataLoader = nullptr;

class CGameTextLookup final : public KPlatformUtility::ITextLookup
{
public:
    bool GetText(u32 id, CKStrUTF8& out) const override
    {
        CKTextManager* text = CKTextManager::GetInstance();
        if (text == nullptr)
        {
            out.AssignUTF8("");
            return false;
        }
        return text->GetText(out, id, 0);
    }
};

// The text manager's markup of action names ("%(JUMP)") as key glyphs.
void ButtonGlyphVariable(u32, s32, const CKStrUTF8& name, CKStrUTF8& out)
{
    char text[256];
    ButtonGlyphMarkup(name.GetText(), text, sizeof text);
    out.AssignUTF8(text);
}
} // namespace

void InstallPlatformTextLookup()
{
    // Static because the platform is given its address and may use it long after this function
    // returns.
    static CGameTextLookup s_Lookup;
    KPlatformUtility::SetTextLookup(&s_Lookup);
}

void LocalizationPathOf(const char* code, char* out, u32 outSize)
{
    KStrFormatN(out, outSize, "common/localization/%s.lng", code != nullptr ? code : "");
}

void CGame::LoadLocalization()
{
    // Has to come before the path is built, since it may rewrite the code: "pl" becomes "po", and
    // the file loaded is then "common/localization/po.lng".
    m_LanguageIndex = LanguageIndexOfCode(m_LanguageCode);
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return;
    }
    char path[KFILE_MAX_PATH];
    LocalizationPathOf(m_LanguageCode, path, sizeof path);
    KSystem::CMutexScope lock(text->GetLock());
    m_Localization = text->LoadTextFile(path);
}

void CGame::LoadFonts()
{
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return;
    }
    KSystem::CMutexScope lock(text->GetLock());
    // The key caps are bitmap fonts; the first font made is the default one.
    CKTextFontStyle caps;
    caps.m_CharsetFlags = 1;
    for (const auto& font : {std::make_pair("buttons", 30), std::make_pair("buttons_pc", 60)})
    {
        const u32 id = text->LoadFont(font.first, font.second, &caps);
        // A font that fails to load has id 0 and is passed over, so if "buttons" fails,
        // "buttons_pc" becomes the default. A default that is already set is kept.
        if (text->GetDefaultFontId() == 0 && id != 0)
        {
            text->SetDefaultFontId(id);
        }
    }
    text->LoadFontFile(TITLE_FONT, nullptr);
    text->LoadFont(TITLE_FONT, 30, nullptr);
    // Only the id of size 70 is kept. The loading screen's tip asks for this same font and size.
    m_PopupFont = text->LoadFont(TITLE_FONT, 70, nullptr);
}

void CGame::InitPhysics()
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    if (physics == nullptr)
    {
        physics = new CPhysicManager();
    }
    // Init also runs on a manager that already existed; a failure is reported as fatal.
    if (!physics->Init())
    {
        ReportFatalError(eFatalPhysics);
    }
}

void CGame::InitResourcePaths()
{
    // Everything this thread queued so far has run before the folders load.
    while (!IsLoadingStopRequested() && !m_Services->IsLoadingRingEmpty())
    {
        // Polls about once a millisecond. A stop request ends the wait as well, and the rest of
        // the method then still runs.
        m_Services->Sleep(1);
    }
    Kavu::CTextureDictionaryManager* dictionaries = Kavu::CTextureDictionaryManager::GetInstance();
    CGameSettings* settings = CGameSettings::GetInstance();
    // Without settings the quality is 2, which TextureFolder maps to the full textures.
    const s32 quality = settings != nullptr ? settings->GetImageQuality() : 2;
    if (dictionaries != nullptr)
    {
        m_TextureDictionaries[0] = dictionaries->Load(TextureFolder(quality, false));
        m_TextureDictionaries[1] = dictionaries->Load(TextureFolder(quality, true));
    }
    if (C3DResourceManager::GetInstance() == nullptr)
    {
        new C3DResourceManager();
    }
    if (m_Particles)
    {
        m_Particles->LoadCommonEffects();
    }
}

void SetAssetDataLoader(FAssetDataLoader loader)
{
    s_AssetDataLoader = loader;
}

void CGame::LoadGameData()
{
    if (m_Display != nullptr && m_Display->GetEffectManager() != nullptr)
    {
        // This only queues the work. InitResourcePaths later waits for the ring to empty, so
        // unless a stop is requested the effects are loaded before the texture folders.
        Kavu::SubmitRenderCommand<CLoadEffectFolderCommand>(m_Display->GetEffectManager(), "common/shaders");
    }
    if (CInputManager* input = CInputManager::GetInstance())
    {
        input->LoadKeyBindings();
    }
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->LoadConfig();
    }
    if (s_AssetDataLoader != nullptr)
    {
        s_AssetDataLoader();
    }
    InitPhysics();
    InitResourcePaths();
    // Sorted before the script state is made and before init.lua runs in it.
    KScript::SortClassRegistrars();
    m_ScriptState = new KScript::CScriptState(KMemory::GetCurrentAllocator());
    // The script is optional: when the file does not open, the block is skipped. An opened file
    // belongs to this code, which has to close and delete it.
    if (CKFile* script = KFileOpen("menus/flash/init.lua", eRead, KFILE_FLAG_QUIET))
    {
        // A script that fails to run is no error here.
        m_ScriptState->RunFile(script);
        script->Close();
        delete script;
    }
    if (CDefaultLuaInterface::GetInstance() == nullptr)
    {
        new CDefaultLuaInterface();
    }
    if (CKTextManager::GetInstance() == nullptr)
    {
        // The pointer is not kept, so the constructor has to register the object: the block that
        // sets the variable callback uses GetInstance without a null check.
        new CKTextManager();
    }
    LoadLocalization();
    InstallPlatformTextLookup();
    LoadFonts();
    {
        CKTextManager* text = CKTextManager::GetInstance();
        KSystem::CMutexScope lock(text->GetLock());
        text->SetVariableCallback(&ButtonGlyphVariable);
    }
    if (CDefaultSaveObject::GetInstance() == nullptr)
    {
        new CDefaultSaveObject();
    }
    // Also applies to a save object that existed before, so values set in it earlier do not
    // survive this point.
    CDefaultSaveObject::GetInstance()->ResetToDefaults();
    if (CHudNotificationManager::GetInstance() == nullptr)
    {
        new CHudNotificationManager();
    }
    if (CCreditManager::GetInstance() == nullptr)
    {
        new CCreditManager();
    }
    CCreditManager::GetInstance()->LoadCredits();
    // Set last, so a load still under way does not count as loaded.
    m_DataLoaded = true;
}

} // namespace game
