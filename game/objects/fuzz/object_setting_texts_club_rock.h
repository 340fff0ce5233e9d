// The club rock corner's cases of the object setting texts fuzz target:
// arbitrary "sfxs" texts with arbitrary path vertices, rocker model names and
// entity lists, and asset references, given to the classes' Init through a
// level the case writes (C1, so the snake pools exist), then beats, pulses
// and frames. The program that includes it links the level's test support
// (test_assets::CLevelWorld) and the level objects.
//
// Input: byte 0 the body length, byte 1 the speaker, byte 2 the figure
// index, bytes 3..10 four path vertices (signed, in quarter cells), the rest
// texts separated by '\n': sfxs, attack name, idle name, first entities,
// second entities, a reference.
#pragma once

#include "jx_objects/club_rock/game_club_rock_objects.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/record/game_asset_player.h"

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace club_rock_fuzz
{

// Printable text for an XML attribute (other bytes dropped).
inline std::string AttributeText(const std::string& raw)
{
    std::string out;
    for (const char c : raw)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        // The five-way test escapes the four characters that could end the attribute or open a
        // tag, so the parser gives them back to the setting as they were. A text of a"b goes in as
        // a&quot;b, while newlines, control bytes and bytes from 0x7F up are left out.
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (u >= 0x20 && u < 0x7F)
            out += c;
    }
    return out;
}

// Only the value is escaped, so name and type must be plain literals.
inline std::string Setting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + AttributeText(value) + "\"/>";
}

// Settings and path go in as ready markup without escaping: settings must come from Setting, and
// path must be a complete element, since it lands beside the settings block and not inside it.
inline std::string Asset(const char* type, const char* id, int x, const std::string& settings,
                         const std::string& path = "")
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x
        << "\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\"><settings>" << settings << "</settings>" << path << "</asset>";
    return out.str();
}

} // namespace club_rock_fuzz

// Builds one level from the input, runs it for three simulated seconds and tears it down. No
// result is compared, so a failure shows only as a crash, a hang or a sanitizer report.
inline void FuzzClubRockSettings(const u8* data, size_t size)
{
    using namespace club_rock_fuzz;
    // The 11 bytes are the fixed header. An input of exactly that size still runs, with all six
    // texts empty.
    if (data == nullptr || size < 11)
    {
        return;
    }
    std::vector<std::string> texts(6);
    size_t piece = 0;
    // A newline closes the current text, so "a", two newlines and "b" give "a", an empty text and
    // "b". The sixth newline ends the loop and drops the rest; texts that never start stay empty.
    for (size_t i = 11; i < size && piece < texts.size(); ++i)
    {
        if (data[i] == '\n')
        {
            ++piece;
            continue;
        }
        texts[piece] += char(data[i]);
    }
    std::ostringstream path;
    path << "<path><mesh2D>";
    int px = 0;
    int pz = 0;
    for (int v = 0; v < 4; ++v)
    {
        // Multiplying before dividing keeps the quarter steps, and the division truncates towards
        // zero: byte 4 gives 10, byte 1 gives 2, byte -1 gives -2 and byte -128 gives -320.
        const int x = int(static_cast<signed char>(data[3 + 2 * v])) * 10 / 4;
        const int z = int(static_cast<signed char>(data[4 + 2 * v])) * 10 / 4;
        path << "<shape><vertex x=\"" << px << "\" y=\"" << pz << "\"/><vertex x=\"" << x << "\" y=\"" << z
             << "\"/></shape>";
        // The next segment starts where this one ended, so the four shapes form one connected line
        // from (0, 0).
        px = x;
        pz = z;
    }
    path << "</mesh2D></path>";
    const std::string every = "true;true;true;true;true;true;true;true;true;true;true;true;true;true;true;true";
    // The texts are shared between objects: the sixth serves as the reference in three of them and
    // also as the integer text of time_first_fx, so one input tries both readings. The figure
    // index spans -20 (byte 0) to 745 (byte 255), which includes negative values. The IDs given
    // here are the ones looked up after loading.
    const std::string objects =
        Asset("CAssetSnakeSystem", "10:10", 10,
              Setting("tempo", "string", every) + Setting("nb_square", "int", std::to_string(int(data[0]))) +
                  Setting("active_at_start", "bool", "true") + Setting("faster", "bool", "true") +
                  Setting("sfxs", "string", texts[0]),
              path.str()) +
        Asset("CAssetRockerOneshot", "20:20", 20,
              Setting("dae_anim_attack", "string", texts[1]) + Setting("dae_anim_idle", "string", texts[2])) +
        Asset("CAssetTwoRockersOneshot", "21:21", 22,
              Setting("dae_anim_attack", "string", texts[1]) + Setting("entity_first_rocker", "string", texts[3]) +
                  Setting("time_first_fx", "int", texts[5])) +
        Asset("CAssetThreeRockersOneshot", "22:22", 24,
              Setting("entity_first_rocker", "string", texts[3]) +
                  Setting("entity_second_rocker", "string", texts[4])) +
        Asset("CAssetRockPropulsor", "30:30", 30,
              Setting("tempo", "string", every) + Setting("guitarist", "asset", texts[5]) +
                  Setting("id_speaker", "int", std::to_string(int(data[1])))) +
        Asset("CAssetBailerStepSequencer", "40:40", 40, Setting("snake_to_activate", "asset", texts[5])) +
        Asset("CAssetStepSequencer", "41:41", 42,
              Setting("index", "int", std::to_string(int(data[2]) * 3 - 20)) + Setting("bailer", "asset", texts[5]) +
                  Setting("id_sfx", "string", texts[0]));

    game::LinkPlayerClass();
    game::LinkObjectClasses();
    test_assets::CLevelWorld world{{{'C', {"c0", "rock"}}}};
    // The constant 0.01 s matches the 10 ms passed to each Update below, so runs of the same input
    // are repeatable.
    world.m_Services.m_FrameSource = [] { return 0.01; };
    // The player starts at x -50, well away from the objects, which start at x 10.
    world.WriteCompiled(test_assets::CLevelWorld::MapFile('C', "rock", "level.xmc"),
                        "<level><asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"-50\" pos_y=\"0\" "
                        "pos_z=\"1\" rot_w=\"1\"/>" +
                            objects + "</level>");
    // Index 1 is the second map in the world's list, "rock", the one just written.
    world.Select('C', 1);
    auto level = std::make_unique<game::CLevel>();
    level->Enter();
    if (!level->IsLoaded())
    {
        world.m_Services.m_FrameSource = nullptr;
        return;
    }
    level->OnLoaded();
    game::CAssetManager* manager = level->GetAssetManager();
    // An ID that is not found must be tolerated, so each use below tests the pointer first.
    auto find = [manager](const char* id) { return manager->FindByNetworkId(game::ParseAssetId(id), 0); };
    for (const char* id : {"20:20", "21:21", "22:22"})
    {
        if (auto* rocker = game::AssetAs<game::CAssetActivable>(find(id)))
        {
            rocker->Activate();
        }
    }
    if (auto* figure = game::AssetAs<game::CAssetStepSequencer>(find("41:41")))
    {
        figure->OnPulse();
    }
    // Only the other asset is filled in; the points and the rest of the contact stay zero.
    game::CContactInfo touch{};
    touch.m_OtherAsset = level->GetPlayer();
    for (u32 frame = 0; frame < 300; ++frame)
    {
        level->Update(10);
        level->PostUpdate(10);
        // Touches come at frames 0, 50, 100, 150, 200 and 250. The rockers are looked up again
        // each time, so no pointer is held across updates.
        if (frame % 50 == 0)
        {
            for (const char* id : {"20:20", "21:21", "22:22"})
            {
                if (game::CAsset* rocker = find(id))
                {
                    rocker->NotifyTriggerEnter(touch);
                }
            }
        }
    }
    // The level is destroyed while the world and its frame source still exist, and only then is
    // the source cleared.
    level.reset();
    world.m_Services.m_FrameSource = nullptr;
}
