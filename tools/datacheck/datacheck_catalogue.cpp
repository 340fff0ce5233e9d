// The theme catalogue and every level it lists, as the game settings and the
// level state read them: the level's lists of assets (each with its class's
// description under its own settings), its scene, its cut-scenes and its
// script; and the asset descriptions themselves.
#include "datacheck/datacheck_private.h"

#include "jx_core/names/jx_crc32.h"

#include <cstring>
#include <regex>
#include <set>

namespace JxDataCheck
{

namespace
{

// Paths here are relative. CFiles::Open makes the run folder current and sets the data root to
// "./", so it has to succeed before a path in this file can resolve.
constexpr const char* kThemeList = "themes/theme_list.xmc";
constexpr const char* kDescriptionFolder = "common/assets/descriptions";
constexpr const char* kCommonSequences = "themes/common/rtc_sequences.xmc";
constexpr const char* kDefaultScene = "themes/default_level.kwo";
// Bounds two walks: the nesting of description folders and the chain of default settings. It stops
// a settings block that names itself, directly or through others, from recursing for ever.
constexpr u32 kMaxDescriptionDepth = 8;

bool StartsWith(const std::string& text, const char* start)
{
    // A text shorter than the start compares unequal rather than failing, because compare clamps
    // the length to what the text holds.
    return text.compare(0, std::strlen(start), start) == 0;
}

// Keeps empty parts: "a;;b" gives "a", "" and "b", a trailing separator gives a last empty part,
// and an empty text gives one empty part. Callers have to cope with empty cells.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from))
    {
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

// "M<volume>_<side>": a mixing volume's loop, which the cursor resolves at
// run time instead of a sound code.
bool IsMixingCode(const std::string& value)
{
    // "M1_L" passes and "M0_L" does not, as volumes run from 1 to 9. The fourth character, the
    // side, may be anything.
    return value.size() == 4 && value[0] == 'M' && value[1] >= '1' && value[1] <= '9' && value[2] == '_';
}

// The settings the classes read as sound codes; other "id_" settings are
// indices ("id_dae", "id_speaker").
bool IsSoundSetting(const std::string& name)
{
    // Sound settings that the two naming patterns below do not catch. The set is built once, on
    // the first call.
    static const std::set<std::string> kOthers = {"ambient_id", "id_ambient", "id_pulse", "id_1", "id_2"};
    // "sound_id_2" and "id_sfx_hit" are sound codes; "id_dae" is not, since it has the "id_" start
    // but no "sfx" in it.
    return StartsWith(name, "sound_id") || (StartsWith(name, "id_") && name.find("sfx") != std::string::npos) ||
           kOthers.count(name) != 0;
}

// Returns the first actor component in document order, or null when there is none. The node still
// belongs to the asset's document, so it must not be used after that document is freed.
const CKXmlNode* ActorComponent(const CKXmlNode& asset)
{
    for (const CKXmlNode* c = asset.GetChild("component"); c != nullptr; c = c->GetNextSiblingSameName())
    {
        if (Attribute(*c, "type") == "CComponentActor")
        {
            return c;
        }
    }
    return nullptr;
}

} // namespace

// ---- descriptions ----------------------------------------------------------------------------

// A settings block as the asset reads it: its default block's settings
// (named by "default_settings", a named block or a class's), then its own.
void CCheck::ReadSettings(const CKXmlNode* settings, std::map<std::string, std::string>* out, u32 depth) const
{
    if (settings == nullptr || depth > kMaxDescriptionDepth)
    {
        return;
    }
    // The parent's settings are written first, so that the block's own values overwrite them in
    // the same map. If the parent sets speed to 1 and the block sets it to 2, the result is 2; a
    // setting only the parent has is kept.
    const std::string parent = Attribute(*settings, "default_settings");
    if (!parent.empty())
    {
        auto block = m_SettingBlocks.find(parent);
        auto description = m_Descriptions.find(parent);
        // A named block wins over a class of the same name. A parent found in neither map adds
        // nothing and is not reported here.
        if (block != m_SettingBlocks.end())
        {
            ReadSettings(block->second, out, depth + 1);
        }
        else if (description != m_Descriptions.end())
        {
            ReadSettings(description->second->GetChild("settings"), out, depth + 1);
        }
    }
    // Assignment, not insertion: a setting named twice in one block keeps its last value, and
    // values left in the map by an earlier call are replaced. ReadAssets relies on this to lay an
    // asset's settings over its class's.
    for (const CKXmlNode* s = settings->GetChild("setting"); s != nullptr; s = s->GetNextSiblingSameName())
    {
        (*out)[Attribute(*s, "name")] = Attribute(*s, "value");
    }
}

// Fills the class and settings block maps that ReadSettings, ReadAssets and CheckDescriptions look
// names up in, so it has to run before them. A file that does not load is reported and the walk
// goes on.
void CCheck::ReadDescriptions()
{
    // Folders still to visit, each with its depth, taken from the back. The explicit stack
    // replaces recursion; the root has depth 0 and folders at depth 8 are dropped unread.
    std::vector<std::pair<std::string, u32>> folders{{kDescriptionFolder, 0}};
    while (!folders.empty())
    {
        const auto folder = folders.back();
        folders.pop_back();
        if (folder.second >= kMaxDescriptionDepth)
        {
            continue;
        }
        for (const std::string& sub : m_Files.ListFolders(folder.first))
        {
            folders.push_back({folder.first + "/" + sub, folder.second + 1});
        }
        for (const std::string& name : m_Files.ListFiles(folder.first))
        {
            // The length test comes first because name.size() - 4 would wrap round for a name
            // shorter than the extension.
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xmc") != 0)
            {
                continue;
            }
            const std::string path = folder.first + "/" + name;
            std::unique_ptr<CKXmlNodeLite> document = m_Files.LoadXml(path);
            if (document == nullptr)
            {
                Missing(path, "the descriptions", "the file does not read");
                continue;
            }
            ++m_Result.m_Files;
            for (const CKXmlNode* a = document->GetChild("asset"); a != nullptr; a = a->GetNextSibling("asset"))
            {
                const std::string type = Attribute(*a, "type");
                if (!type.empty())
                {
                    // When two files describe the same type, the one read last wins, in both maps,
                    // so the file named in a report is the one whose description is used.
                    m_Descriptions[type] = a;
                    m_DescriptionFiles[type] = path;
                }
            }
            for (const CKXmlNode* b = document->GetChild("settings"); b != nullptr; b = b->GetNextSibling("settings"))
            {
                if (!Attribute(*b, "name").empty())
                {
                    m_SettingBlocks[Attribute(*b, "name")] = b;
                }
            }
            // The maps above hold plain pointers into this document, so it has to live as long as
            // they do. Moving the unique_ptr hands over ownership without moving the nodes, and
            // growth of the vector does not move them either.
            m_DescriptionDocuments.push_back(std::move(document));
        }
    }
}

// Runs each class through CheckAsset as if it were an asset with no settings of its own.
// ReadDescriptions must have filled m_Descriptions first, otherwise the loop has nothing to do.
void CCheck::CheckDescriptions()
{
    // A class no level places is still shipped: its names resolve in the
    // folders of any theme.
    SContext any;
    any.m_Label = "any level";
    any.m_TextureFolders = {"common/textures", "common/vfx/textures"};
    any.m_EffectFolders = {"common/vfx/pyro"};
    any.m_Banks = {"MENU"};
    for (const std::string& theme : m_Files.ListFolders("themes"))
    {
        // Accepts "theme_" plus exactly one character, which is then read as theme[6]: "theme_3"
        // adds its texture and effect folders and the bank "THEME3". Other folders, such as
        // "themes/common", are passed over.
        if (StartsWith(theme, "theme_") && theme.size() == 7)
        {
            any.m_TextureFolders.push_back("themes/" + theme + "/textures");
            any.m_EffectFolders.push_back("themes/" + theme + "/vfx");
            any.m_Banks.push_back(std::string("THEME") + theme[6]);
        }
    }
    for (const auto& description : m_Descriptions)
    {
        SAsset asset;
        asset.m_Type = description.first;
        // A class has no asset ID; this marker takes its place in the reports, where CheckAsset
        // prints it before the type.
        asset.m_Id = "(description)";
        ReadSettings(description.second->GetChild("settings"), &asset.m_Settings, 0);
        if (const CKXmlNode* actor = ActorComponent(*description.second))
        {
            asset.m_ModelFile = Attribute(*actor, "filename");
            asset.m_AnimFile = Attribute(*actor, "animfilename");
            asset.m_HasModel = !asset.m_ModelFile.empty();
        }
        // CheckAsset needs somewhere to record the models it finds, but no cut-scene follows here
        // to look them up. A new map for each class also keeps the shared "(description)" ID from
        // mixing their models.
        std::map<std::string, const SModel*> models;
        CheckAsset(any, m_DescriptionFiles[description.first], asset, &models);
    }
}

// ---- the catalogue ---------------------------------------------------------------------------

void CCheck::CheckCatalogue()
{
    // The catalogue drives the level checks: without it no level can be found, so the failure is
    // reported once and the method ends.
    std::unique_ptr<CKXmlNodeLite> themes = m_Files.LoadXml(kThemeList);
    if (themes == nullptr)
    {
        Missing(kThemeList, "the theme catalogue", "the file is missing or does not read");
        return;
    }
    ++m_Result.m_Files;
    for (const CKXmlNode* t = themes->GetChild("theme"); t != nullptr; t = t->GetNextSiblingSameName())
    {
        const std::string id = Attribute(*t, "id");
        // Themes of a pack that is not mounted are skipped, not reported, since their files are
        // not expected in the run folder. A downloadable theme without a "dlc_id" gets -1, which
        // IsPackPresent answers with false, so it is skipped as well.
        if (t->GetAttributeBool("is_dlc", false) && !m_Files.IsPackPresent(t->GetAttributeInt("dlc_id", -1)))
        {
            continue;
        }
        // The folder name and the level's theme are both taken from id[0] below, so an empty id
        // cannot be followed.
        if (id.empty())
        {
            continue;
        }
        CheckText(kThemeList, "theme " + id + " title", t->GetAttributeHex("title", 0));
        // Only the first character of the id counts: id "2" leads to
        // "themes/theme_2/level_list.xmc".
        const std::string list = std::string("themes/theme_") + id[0] + "/level_list.xmc";
        std::unique_ptr<CKXmlNodeLite> levels = m_Files.LoadXml(list);
        if (levels == nullptr)
        {
            Missing(kThemeList, "theme " + id, "level list " + list + " not found");
            continue;
        }
        ++m_Result.m_Files;
        // Level names already checked in this theme. A level listed twice has both its titles
        // checked, but its files only once, so its problems are not reported twice.
        std::set<std::string> seen;
        for (const CKXmlNode* l = levels->GetChild("level"); l != nullptr; l = l->GetNextSiblingSameName())
        {
            const std::string name = Attribute(*l, "name");
            CheckText(list, "level " + name + " title", l->GetAttributeHex("title", 0));
            if (seen.insert(name).second)
            {
                CheckLevel(id[0], name);
            }
        }
    }
}

// Appends one SAsset for each asset in the list, with settings and model files already resolved
// against its class. A list that does not load adds nothing and is not reported, which lets
// CheckLevel ask for lists a map may not have.
void CCheck::ReadAssets(const std::string& file, std::vector<SAsset>* assets)
{
    std::unique_ptr<CKXmlNodeLite> list = m_Files.LoadXml(file);
    if (list == nullptr)
    {
        return;
    }
    ++m_Result.m_Files;
    for (const CKXmlNode* a = list->GetChild("asset"); a != nullptr; a = a->GetNextSibling("asset"))
    {
        SAsset asset;
        asset.m_Type = Attribute(*a, "type");
        asset.m_Id = Attribute(*a, "ID");
        auto description = m_Descriptions.find(asset.m_Type);
        // The asset's own actor component is preferred, and the class's is used only when the
        // asset has none. The choice is for the whole component: an own component without an
        // "animfilename" does not borrow the class's.
        const CKXmlNode* actor = ActorComponent(*a);
        if (description != m_Descriptions.end())
        {
            ReadSettings(description->second->GetChild("settings"), &asset.m_Settings, 0);
            actor = actor != nullptr ? actor : ActorComponent(*description->second);
        }
        // Has to come after the class's settings were read into the same map, so that the placed
        // asset overrides its class. If the class has sound_id "A" and the asset sets "B", "B" is
        // what gets checked.
        ReadSettings(a->GetChild("settings"), &asset.m_Settings, 0);
        if (actor != nullptr)
        {
            asset.m_ModelFile = Attribute(*actor, "filename");
            asset.m_AnimFile = Attribute(*actor, "animfilename");
            // An actor component without a "filename" counts as no model, so CheckAsset does not
            // try to load an empty path.
            asset.m_HasModel = !asset.m_ModelFile.empty();
        }
        assets->push_back(std::move(asset));
    }
}

// The steps build on each other: reading the lists gives the assets, checking them fills the
// models, the cut-scenes need both and collect the sequence names, and the script is checked
// against those names. Changing the order would leave a later step with empty input.
void CCheck::CheckLevel(char theme, const std::string& level)
{
    const SContext context = LevelContext(theme, level);
    const std::string objects = context.m_Map + "level.xmc";
    // The object list is the one file a map must have. Without it the level is reported once,
    // against the level list that named it, and nothing else of the level is checked.
    if (!m_Files.Exists(objects))
    {
        Missing(std::string("themes/theme_") + theme + "/level_list.xmc", "level " + level,
                "object list " + objects + " not found");
        return;
    }
    std::vector<SAsset> assets;
    // The same assets are kept twice: grouped by file, so a report can name the list an asset came
    // from, and in one flat list for the cut-scenes, which refer to assets by ID whatever list
    // they are in.
    std::map<std::string, std::vector<SAsset>> byFile;
    for (const char* list : {"level.xmc", "physics.xmc", "cameras.xmc", "sound.xmc", "additional_time.xmc"})
    {
        // The index creates an entry even for a list that is absent; it stays empty and the loops
        // below simply find no assets in it.
        ReadAssets(context.m_Map + list, &byFile[context.m_Map + list]);
        assets.insert(assets.end(), byFile[context.m_Map + list].begin(), byFile[context.m_Map + list].end());
    }
    // Asset ID to loaded model, shared by all the lists of the level, since a sequence may animate
    // an asset from any of them. The map holds pointers and does not own the models.
    std::map<std::string, const SModel*> models;
    for (const auto& file : byFile)
    {
        for (const SAsset& asset : file.second)
        {
            CheckAsset(context, file.first, asset, &models);
        }
    }
    // The level's scene, or the default one where the map has none.
    const std::string scene = context.m_Map + "level.kwo";
    // A map without its own scene is not an error; the default scene is checked in its place. The
    // music road's scene below has no such substitute and is checked only where it exists.
    const bool own = m_Files.Exists(scene);
    CheckModel(context, objects, "the level's scene", own ? scene : kDefaultScene, "");
    if (m_Files.Exists(context.m_Map + "music_road_visuel.kwo"))
    {
        CheckModel(context, objects, "the music road's scene", context.m_Map + "music_road_visuel.kwo", "");
    }
    // Both calls below add to this one set, so a script may start a sequence from the map's file
    // or from the common one.
    std::set<std::string> sequences;
    CheckSequences(context, context.m_Map + "rtc_sequences.xmc", assets, models, &sequences);
    CheckSequences(context, kCommonSequences, assets, models, &sequences);
    if (m_Files.Exists(context.m_Map + "script.lua"))
    {
        CheckScript(context, context.m_Map + "script.lua", sequences);
    }
}

// ---- assets and their settings ---------------------------------------------------------------

void CCheck::CheckAsset(const SContext& context, const std::string& file, const SAsset& asset,
                        std::map<std::string, const SModel*>* models)
{
    const std::string where = "asset " + asset.m_Id + " " + asset.m_Type;
    const SModel* model = nullptr;
    if (asset.m_HasModel)
    {
        // The model's description sits beside the animation file under the same name:
        // "hero/run.dae" gives "hero/run.xmc". Without an animation file the empty string is
        // passed.
        const std::string description = asset.m_AnimFile.empty() ? "" : StripExtension(asset.m_AnimFile) + ".xmc";
        // The address of the returned reference is kept in the models map and used later by
        // CheckSequences, so CheckModel has to return a model that outlives this call.
        model = &CheckModel(context, file, where + ", its actor component", asset.m_ModelFile, description);
        (*models)[asset.m_Id] = model;
    }
    // A model the class loads from a setting takes the place of the actor's.
    static const std::map<std::string, std::string> kModelSettings = {
        {"CAssetActivableDae|dae_path", "common/assets/"},         {"CAssetMusicRoad|dae_path", "common/assets/"},
        {"CAssetFxActivable|dae_anim_path", "common/assets/"},     {"CAssetDummyActor|dae_path", ""},
        {"CAssetSoundPathSystem|universe_1_sound_path_actor", ""},
    };
    // Settles the model before a single setting is checked. The settings are sorted by name, so
    // "dae_anim_idle" comes before "dae_path"; in one loop the animation would be looked up in the
    // actor's model instead of the one the setting loads.
    for (const auto& setting : asset.m_Settings)
    {
        // The key joins class and setting, because the same setting may be rooted differently: for
        // CAssetMusicRoad a dae_path of "road/a.dae" becomes "common/assets/road/a.dae", while for
        // CAssetDummyActor the value is used as it stands.
        auto rule = kModelSettings.find(asset.m_Type + "|" + setting.first);
        if (rule != kModelSettings.end() && !setting.second.empty())
        {
            const std::string path = rule->second + setting.second;
            model = &CheckModel(context, file, where + ", setting " + setting.first, path, "");
            (*models)[asset.m_Id] = model;
        }
    }
    for (const auto& setting : asset.m_Settings)
    {
        CheckSetting(context, file, asset, model, setting.first, setting.second);
    }
}

void CCheck::CheckSetting(const SContext& context, const std::string& file, const SAsset& asset, const SModel* model,
                          const std::string& name, const std::string& value)
{
    // Chooses the check by the setting's name; the first matching branch takes it, and a name that
    // matches none is ignored. Empty values have nothing to resolve and return early.
    const std::string where = "asset " + asset.m_Id + " " + asset.m_Type + ", setting " + name;
    if (value.empty())
    {
        return;
    }
    if (IsSoundSetting(name))
    {
        // Mixing codes are left out because they are not sound codes and CheckSound would have
        // nothing to look up for them.
        if (!IsMixingCode(value))
        {
            CheckSound(context, file, where, value);
        }
    }
    else if (name == "sfxs")
    {
        // The value is a list of cells, each with the code after a bar: "0|A;3|B" checks "A" and
        // "B". A cell without a bar, including the empty one after a trailing semicolon, is
        // skipped.
        for (const std::string& cell : Split(value, ';'))
        {
            const size_t bar = cell.find('|');
            if (bar != std::string::npos)
            {
                CheckSound(context, file, where, cell.substr(bar + 1));
            }
        }
    }
    else if (name == "music_id")
    {
        CheckMusic(context, file, where, value);
    }
    else if (name == "fx_name" || name == "name_fx")
    {
        CheckEffect(context, file, where, value);
    }
    else if (name == "background" || StartsWith(name, "background_layer"))
    {
        CheckTexture(context, file, where, value);
    }
    else if (name == "video_file_name" || name == "first_loop_video_file_name" ||
             name == "transition_video_file_name" || name == "second_loop_video_file_name")
    {
        // The setting holds a bare name: "sky" in theme 2 stands for
        // "themes/theme_2/video/sky.ogv".
        CheckFile(file, where, "video", std::string("themes/theme_") + context.m_Theme + "/video/" + value + ".ogv");
    }
    else if (name == "movie_name")
    {
        // One setting stands for two files, and both must exist: "intro.swf" is checked as
        // "menus/flash/intro_xbox.swf" and "menus/flash/intro_pc.swf".
        for (const char* suffix : {"_xbox.swf", "_pc.swf"})
        {
            const std::string movie = "menus/flash/" + StripExtension(value) + suffix;
            CheckFile(file, where, "movie", movie);
            // CheckFile deals with a movie that is absent; only one that exists can have its
            // contents checked.
            if (m_Files.Exists(movie))
            {
                CheckMovie(context, movie);
            }
        }
    }
    else if ((name == "dae_anim_idle" || name == "dae_anim_attack" || name == "second_anim_name" ||
              name == "start_with_anim") &&
             model != nullptr)
    {
        // Reached only with a model, since an animation name means nothing without one. An asset
        // whose class loads no model has these settings passed over.
        CheckAnimation(*model, asset.m_ModelFile, file, where, value);
    }
}

// ---- cut-scenes and scripts ------------------------------------------------------------------

void CCheck::CheckSequences(const SContext& context, const std::string& file, const std::vector<SAsset>& assets,
                            const std::map<std::string, const SModel*>& models, std::set<std::string>* sequences)
{
    // A file that does not load is not reported, as a map need not have cut-scenes of its own. The
    // same method serves the map's file and the common one, with the level's assets and models
    // both times.
    std::unique_ptr<CKXmlNodeLite> root = m_Files.LoadXml(file);
    if (root == nullptr)
    {
        return;
    }
    ++m_Result.m_Files;
    for (const CKXmlNode* s = root->GetChild("sequence"); s != nullptr; s = s->GetNextSiblingSameName())
    {
        const std::string sequence = Attribute(*s, "name");
        sequences->insert(sequence);
        // Aliases belong to one sequence, so the map is rebuilt for each; the same alias may stand
        // for another asset in the next sequence.
        std::map<std::string, std::string> aliases; // alias -> asset id
        for (const CKXmlNode* a = s->GetChild("asset"); a != nullptr; a = a->GetNextSiblingSameName())
        {
            aliases[Attribute(*a, "name")] = Attribute(*a, "id");
        }
        for (const CKXmlNode* t = s->GetChild("track"); t != nullptr; t = t->GetNextSiblingSameName())
        {
            for (const CKXmlNode* a = t->GetChild("action"); a != nullptr; a = a->GetNextSiblingSameName())
            {
                const std::string type = Attribute(*a, "type");
                const std::string where = "sequence " + sequence + ", " + type + " action";
                if (type == "sound")
                {
                    CheckSound(context, file, where, Attribute(*a, "sound_id"));
                }
                else if (type == "fx")
                {
                    CheckEffect(context, file, where, Attribute(*a, "name_fx"));
                }
                else if (type == "dialog")
                {
                    for (const char* key :
                         {"text_to_draw", "text_name_to_draw", "text_fade_to_draw", "text_fade_name_to_draw"})
                    {
                        // Only the text attributes that are present are checked. The presence test
                        // reads the attribute as text, because the hexadecimal reading gives 0
                        // both for an absent attribute and for a written zero.
                        if (!Attribute(*a, key).empty())
                        {
                            CheckText(file, where + " " + key, a->GetAttributeHex(key, 0));
                        }
                    }
                    CheckTexture(context, file, where + " sprite_frame", Attribute(*a, "sprite_frame"));
                    // The tick's sprite matters only when one of the two flags shows it; otherwise
                    // an unused or empty "sprite_tick" would be checked for nothing.
                    if (a->GetAttributeBool("show_tick", false) || a->GetAttributeBool("show_fade_tick", false))
                    {
                        CheckTexture(context, file, where + " sprite_tick", Attribute(*a, "sprite_tick"));
                    }
                    CheckSound(context, file, where + " id_sfx", Attribute(*a, "id_sfx"));
                }
                else if (type == "animation")
                {
                    // Goes from alias to asset ID to model: an action on "hero", where "hero" has
                    // id "42", uses models["42"]. If either step finds nothing, the action is
                    // passed over without a report.
                    auto alias = aliases.find(Attribute(*a, "asset"));
                    auto model = alias != aliases.end() ? models.find(alias->second) : models.end();
                    std::string path;
                    for (const SAsset& asset : assets)
                    {
                        // Finds the model file to name in a report. The current path is kept
                        // unless the asset matches, so with a repeated ID the last asset in the
                        // list gives the path.
                        path = alias != aliases.end() && asset.m_Id == alias->second ? asset.m_ModelFile : path;
                    }
                    if (model != models.end())
                    {
                        CheckAnimation(*model->second, path, file, where, Attribute(*a, "anim_name"));
                    }
                }
            }
        }
    }
}

// Searches the script as plain text and does not run or parse it. Only names written as literals
// in the call can be checked; a name held in a variable does not match the pattern. The sequences
// must already hold the names from both cut-scene files.
void CCheck::CheckScript(const SContext& context, const std::string& file, const std::set<std::string>& sequences)
{
    std::vector<u8> bytes;
    if (!m_Files.Read(file, &bytes))
    {
        return;
    }
    ++m_Result.m_Files;
    const std::string text(bytes.begin(), bytes.end());
    // Calls whose first argument, a literal, is a name of the data.
    static const std::regex call("[:.]([A-Za-z]+)\\s*\\(\\s*\"([^\"]*)\"(\\s*,\\s*\"([^\"]*)\")?");
    // Group 1 is the method, group 2 the first literal and group 4 an optional second one: in
    // x:StartCrossFade("A", "B") they are "StartCrossFade", "A" and "B". The iterators point into
    // the text, so it has to stay alive and unchanged during the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
    {
        const std::string method = (*it)[1].str();
        const std::string first = (*it)[2].str();
        // Empty when the call has no second argument or when that argument is not a literal,
        // because an unmatched group reads as an empty string.
        const std::string second = (*it)[4].str();
        const std::string where = method + "(\"" + first + "\")";
        if (method == "StartTransitionLua" || method == "StartTransitionWithTempoLua")
        {
            CheckMusic(context, file, where, first);
            CheckSound(context, file, where + " transition", second, true);
        }
        else if (method == "StartCrossFade")
        {
            CheckMusic(context, file, where, first);
        }
        else if (method == "PlaySound" || method == "AddAmbientSound" || method == "PlaySoundOneShotOnTempo" ||
                 method == "PlaySoundOnTempo")
        {
            CheckSound(context, file, where, first);
        }
        else if (method == "PlayFxOneShot")
        {
            CheckEffect(context, file, where, first);
        }
        else if (method == "Play")
        {
            // The lookup is made here against the set and not by one of the shared checks, so this
            // branch does its own counting and reporting.
            Counted();
            if (sequences.count(first) == 0)
            {
                Missing(file, where, "cut-scene \"" + first + "\" is in neither the map's nor the common sequences");
            }
        }
    }
}

} // namespace JxDataCheck
