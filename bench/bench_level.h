// A level for the benchmarks: a temporary data root with a theme list of
// one theme, its level list (placeholder levels up to the index, then
// "bench") and the level's object list compiled from text; the level's
// services answering a fixed frame time, fresh global settings, a save
// object past its first launch, the game settings on that level, the
// physics, and the level entered and loaded. The destructor undoes all of
// it in the reverse order, the data root included. Classes the list names
// must be linked (or registered) before.
#pragma once

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "jx_core/file/jx_file.h"
#include "xmlc/xmlc.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace JxBench
{

// The temporary data root, the game's for its lifetime.
class CBenchDataRoot
{
public:
    explicit CBenchDataRoot(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        m_Folder = mkdtemp(pattern.data());
        m_Previous = KGetDataRoot();
        KSetDataRoot(("Z:" + m_Folder + "/").c_str());
    }
    ~CBenchDataRoot()
    {
        game::CGlobalSettings::DestroyInstance();
        KSetDataRoot(m_Previous.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    CBenchDataRoot(const CBenchDataRoot&) = delete;
    CBenchDataRoot& operator=(const CBenchDataRoot&) = delete;

    // The text compiled as the game's data file at path.
    void WriteCompiled(const std::string& path, const std::string& text) const
    {
        std::vector<u8> bytes;
        std::string error;
        XmlcCompile(text.data(), text.size(), bytes, error);
        std::filesystem::create_directories(std::filesystem::path(m_Folder + "/" + path).parent_path());
        std::ofstream(m_Folder + "/" + path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The files of a built folder (a model with its animations) copied to
    // path.
    void CopyFolder(const std::string& from, const std::string& path) const
    {
        std::filesystem::create_directories(m_Folder + "/" + path);
        std::filesystem::copy(from, m_Folder + "/" + path,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::string m_Folder;
    std::string m_Previous;
};

// Component descriptions from text, registered with the asset factory the
// way the game loads its description folder (through a data root of their
// own, gone again when this returns).
inline void RegisterBenchDescriptions(const char* prefix, const std::string& text)
{
    CBenchDataRoot root(prefix);
    root.WriteCompiled("common/assets/descriptions/bench.xmc", text);
    game::CAssetFactory::GetInstance()->LoadDescriptionFolder("common/assets/descriptions");
}

class CBenchLevel
{
public:
    // prepare writes what else the level reads (models) before it loads.
    CBenchLevel(const char* prefix, char theme, s32 index, const std::string& list, double frameSeconds,
                const std::function<void(const CBenchDataRoot&)>& prepare = {})
        : m_Root(prefix), m_Services(frameSeconds)
    {
        if (prepare)
            prepare(m_Root);
        const std::string letter(1, theme);
        m_Root.WriteCompiled("themes/theme_list.xmc",
                             "<theme_list><theme id=\"" + letter + "\" title=\"1\"/></theme_list>");
        std::string levels = "<level_list>";
        for (s32 i = 0; i < index; ++i)
            levels += "<level name=\"first\" title=\"1\"/>";
        m_Root.WriteCompiled("themes/theme_" + letter + "/level_list.xmc",
                             levels + "<level name=\"bench\" title=\"1\"/></level_list>");
        m_Root.WriteCompiled("themes/theme_" + letter + "/maps/bench/level.xmc", list);
        game::SetLevelServices(&m_Services);
        game::CGlobalSettings::DestroyInstance();
        new game::CGlobalSettings();
        m_Save = std::make_unique<game::CDefaultSaveObject>();
        m_Save->SetFirstLaunch(false);
        m_Settings = std::make_unique<game::CGameSettings>();
        m_Settings->LoadThemeList();
        m_Settings->SetThemeLetter(theme);
        m_Settings->m_CurrentLevel = index;
        m_Physics = std::make_unique<game::CPhysicManager>();
        m_Physics->Init();
        m_Level = std::make_unique<game::CLevel>();
        m_Level->Enter();
        m_Level->OnLoaded();
    }
    ~CBenchLevel()
    {
        game::SetLevelServices(nullptr);
        m_Level.reset();
        m_Physics.reset();
        m_Settings.reset();
        m_Save.reset();
    }
    CBenchLevel(const CBenchLevel&) = delete;
    CBenchLevel& operator=(const CBenchLevel&) = delete;

    game::CLevel& Level() const { return *m_Level; }
    game::CPhysicManager& Physics() const { return *m_Physics; }

private:
    class CServices : public game::CLevelServices
    {
    public:
        explicit CServices(double frameSeconds) : m_FrameSeconds(frameSeconds) {}
        double ReadFrameSeconds() override { return m_FrameSeconds; }

    private:
        double m_FrameSeconds;
    };

    CBenchDataRoot m_Root;
    CServices m_Services;
    std::unique_ptr<game::CDefaultSaveObject> m_Save;
    std::unique_ptr<game::CGameSettings> m_Settings;
    std::unique_ptr<game::CPhysicManager> m_Physics;
    std::unique_ptr<game::CLevel> m_Level;
};

} // namespace JxBench
