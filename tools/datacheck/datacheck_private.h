// The data check's parts: the run folder seen through the engine's file
// layer, the contexts names are looked up in, and the check itself, whose
// sections (catalogue and levels, models, audio, menus and texts) live in
// files of their own.
#pragma once

#include "datacheck/datacheck.h"

#include "jx_core/xml/jx_xml_lite.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CKPackage;

namespace JxDataCheck
{

// The run folder as the game sees it: the current folder and data root are
// the run folder for the object's life and the game's packages are mounted
// in the game's order, so every lookup goes through the engine's file layer.
class CFiles
{
public:
    CFiles() = default;
    ~CFiles();
    CFiles(const CFiles&) = delete;
    CFiles& operator=(const CFiles&) = delete;

    bool Open(const std::string& runFolder, std::string* error);

    bool Exists(const std::string& path) const;
    // The files (not the folders) of a folder, packages first.
    std::vector<std::string> ListFiles(const std::string& folder) const;
    std::vector<std::string> ListFolders(const std::string& folder) const;
    bool Read(const std::string& path, std::vector<u8>* bytes) const;
    // A compiled XML document; null when it is missing or does not read.
    std::unique_ptr<CKXmlNodeLite> LoadXml(const std::string& path) const;
    // Whether a file exists once the package "bank" is mounted at folder,
    // as the sound bank mounts its .msb.
    bool ExistsInPackage(const std::string& bank, const std::string& folder, const std::vector<std::string>& paths,
                         std::vector<bool>* found) const;
    // Whether both packages of a downloadable pack were found.
    bool IsPackPresent(s32 pack) const;

private:
    std::string m_Previous;
    std::vector<CKPackage*> m_Packages;
    bool m_Packs[2] = {false, false};
};

// The text of an attribute of a compiled element ("" when missing).
std::string Attribute(const CKXmlNode& node, const char* name);
// Lower-cased ASCII.
std::string LowerText(const std::string& text);
// The file name without folder and extension, as the texture and effect
// keys are made.
std::string KeyBaseName(const std::string& path);
// The path without its last extension.
std::string StripExtension(const std::string& path);
// The four-character code of a text, as the game packs it.
u32 FourCCOf(const std::string& text);
std::string FourCCText(u32 code);
std::string HexText(u32 value);

// Where a name is looked up: the texture and effect folders that are loaded
// and the sound bank of the theme, for one level or for the menus.
struct SContext
{
    std::string m_Label; // "level A demo_beat", "menus"
    char m_Theme = 0;
    std::string m_Map; // "themes/theme_A/maps/demo_beat/" for a level
    std::vector<std::string> m_TextureFolders;
    std::vector<std::string> m_EffectFolders;
    std::vector<std::string> m_Banks;
};

// An asset of a level list: its id, class, its settings as the class reads
// them (its description's defaults under the instance's own) and the actor
// component that gives its model.
struct SAsset
{
    std::string m_Id;
    std::string m_Type;
    std::map<std::string, std::string> m_Settings;
    std::string m_ModelFile;
    std::string m_AnimFile;
    bool m_HasModel = false;
};

// A model as its loader reads it: the actor, its geometry bank and its
// animations, and the names a caller may ask of it.
struct SModel
{
    bool m_Found = false;
    std::string m_Actor;                                        // <stem>.kwo
    std::set<u32> m_Nodes;                                      // node names, case folded
    std::set<u32> m_Animations;                                 // animation names, case folded
    std::vector<std::pair<std::string, u32>> m_Textures;        // (material, texture key)
    std::vector<std::pair<std::string, std::string>> m_Effects; // (material, effect)
};

class CCheck
{
public:
    CCheck(CFiles& files, const SOptions& options, SResult& result);
    void Run();

    // ---- the report ----
    void Missing(const std::string& file, const std::string& reference, const std::string& why);
    void Counted() { ++m_Result.m_References; }
    std::string NameOf(u32 hash) const;

    // ---- names of one kind, in a context ----
    void CheckTexture(const SContext& context, const std::string& file, const std::string& reference,
                      const std::string& name);
    bool TextureKeyResolves(const SContext& context, u32 key);
    const SModel& CheckModel(const SContext& context, const std::string& file, const std::string& reference,
                             const std::string& path, const std::string& descriptionPath);
    void CheckAnimation(const SModel& model, const std::string& modelPath, const std::string& file,
                        const std::string& reference, const std::string& name);
    void CheckEffect(const SContext& context, const std::string& file, const std::string& reference,
                     const std::string& name);
    // The game plays any id as an effect of the loaded banks first, else as a
    // stream: a sound code may also be a stream (streamToo), and a music code
    // an effect of the context's banks.
    void CheckSound(const SContext& context, const std::string& file, const std::string& reference,
                    const std::string& code, bool streamToo = false);
    void CheckMusic(const SContext& context, const std::string& file, const std::string& reference,
                    const std::string& code);
    // True when a category of one of the context's banks has the sound; the
    // banks' names, for a message.
    bool InBanks(const SContext& context, u32 id, std::string* banks) const;
    void CheckText(const std::string& file, const std::string& reference, u32 id);
    void CheckFont(const std::string& file, const std::string& reference, const std::string& name);
    void CheckFile(const std::string& file, const std::string& reference, const std::string& what,
                   const std::string& path);

    // ---- contexts ----
    SContext MenuContext() const;
    SContext LevelContext(char theme, const std::string& level) const;

private:
    // sections
    void CheckCatalogue();
    void CheckLevel(char theme, const std::string& level);
    void ReadAssets(const std::string& file, std::vector<SAsset>* assets);
    void CheckAsset(const SContext& context, const std::string& file, const SAsset& asset,
                    std::map<std::string, const SModel*>* models);
    void CheckSetting(const SContext& context, const std::string& file, const SAsset& asset, const SModel* model,
                      const std::string& name, const std::string& value);
    void CheckSequences(const SContext& context, const std::string& file, const std::vector<SAsset>& assets,
                        const std::map<std::string, const SModel*>& models, std::set<std::string>* sequences);
    void CheckScript(const SContext& context, const std::string& file, const std::set<std::string>& sequences);
    void ReadDescriptions();
    void ReadSettings(const CKXmlNode* settings, std::map<std::string, std::string>* out, u32 depth) const;
    void CheckDescriptions();
    void ReadAudio();
    void CheckAudio();
    void ReadTexts();
    void ReadFonts();
    void CheckMenus();
    void CheckMovie(const SContext& context, const std::string& file);
    void CheckCredits();
    void ReadNames();

    // models
    void ReadModel(const std::string& path, const std::string& descriptionPath, SModel* model,
                   std::vector<SProblem>* problems);
    void ReadAnimationDescription(const std::string& path, SModel* model, std::vector<SProblem>* problems);
    const std::set<u32>& TextureKeys(const std::string& folder);

    CFiles& m_Files;
    const SOptions& m_Options;
    SResult& m_Result;
    std::set<std::string> m_Reported;
    std::map<u32, std::string> m_Names;
    std::map<std::string, std::set<u32>> m_FolderTextures;
    std::map<std::string, std::set<u32>> m_FolderEffects;
    std::map<std::string, SModel> m_Models;
    std::map<std::string, std::vector<SProblem>> m_ModelProblems;

    // descriptions: class -> its description document's element
    std::vector<std::unique_ptr<CKXmlNodeLite>> m_DescriptionDocuments;
    std::map<std::string, const CKXmlNode*> m_Descriptions;
    std::map<std::string, std::string> m_DescriptionFiles;
    std::map<std::string, const CKXmlNode*> m_SettingBlocks;

    // audio: category -> sound codes; bank -> categories; stream ids; voices
    std::map<std::string, std::set<u32>> m_Categories;
    std::map<std::string, std::vector<std::string>> m_BankCategories;
    std::set<u32> m_Streams;
    bool m_AudioRead = false;

    // texts: language file -> ids (and its id mask)
    std::map<std::string, std::pair<u32, std::set<u32>>> m_Texts;
    // fonts: family and alias names, case folded
    std::set<u32> m_Fonts;
};

} // namespace JxDataCheck
