// The equalizer's models, their animations and layer tables written under a
// test world's root as the packages' build writes them: the equalizer, its
// platforms, levers, wheels and highlights, the bands' levels and the
// highlights' moves.
#pragma once

#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_objects
{

// "surface/equalizer/", under the scenes' folder and the package data.
constexpr const char* EQUALIZER_MODEL_FOLDER = "surface/equalizer/";

// The name goes in without its extension and may carry a subfolder: "anims/layer1_0" reads
// scenesDir + "/surface/equalizer/anims/layer1_0.xml".
inline std::string EqualizerSceneText(const std::string& scenesDir, const std::string& name)
{
    return ReadObjectTestFile(scenesDir + "/" + EQUALIZER_MODEL_FOLDER + name + ".xml");
}

// TWorld needs an m_Root here, and WriteEqualizerModels also calls its WriteCompiled. The name
// keeps its subfolder, so a source under anims/ lands under anims/ in the world too.
template <class TWorld>
::testing::AssertionResult WriteEqualizerModel(TWorld& world, const std::string& name, const std::string& text)
{
    return WriteObjectTestScene(world.m_Root, text, std::string("common/assets/") + EQUALIZER_MODEL_FOLDER + name);
}

// Writes models, then animations, then layer tables, and returns at the first failure; what was
// written before it stays under the world's root.
template <class TWorld>
::testing::AssertionResult WriteEqualizerModels(TWorld& world, const std::string& scenesDir,
                                                const std::string& packageDataDir)
{
    for (const char* model :
         {"equalizer", "equalizer_cluster", "equalizer_button", "wheel", "highlight_L", "highlight_M", "highlight_R"})
    {
        const ::testing::AssertionResult written =
            WriteEqualizerModel(world, model, EqualizerSceneText(scenesDir, model));
        if (!written)
        {
            return written;
        }
    }
    // Names are built to match the source files: bands count from 1 and levels from 0, so layer1_0
    // to layer3_3 give 12, and an in and an out for each highlight side bring the list to 18.
    std::vector<std::string> anims;
    for (int band = 1; band <= 3; ++band)
    {
        for (int level = 0; level < 4; ++level)
        {
            anims.push_back("layer" + std::to_string(band) + "_" + std::to_string(level));
        }
    }
    for (const char* side : {"L", "M", "R"})
    {
        anims.push_back(std::string("highlight_") + side + "_in");
        anims.push_back(std::string("highlight_") + side + "_out");
    }
    for (const std::string& anim : anims)
    {
        const ::testing::AssertionResult written =
            WriteEqualizerModel(world, "anims/" + anim, EqualizerSceneText(scenesDir, "anims/" + anim));
        if (!written)
        {
            return written;
        }
    }
    // Tables come from the package data, not the scenes' folder, and only these four models get
    // one here.
    for (const char* table : {"equalizer", "highlight_L", "highlight_M", "highlight_R"})
    {
        const std::string rel = std::string("common/assets/") + EQUALIZER_MODEL_FOLDER + table;
        const std::string text = ReadObjectTestFile(packageDataDir + "/" + rel + ".xml");
        // A missing table and an empty one both stop the setup, with the table's relative path in
        // the failure message.
        if (text.empty())
        {
            return ::testing::AssertionFailure() << rel << ".xml";
        }
        // The relative path stays the same as in the package data; only the extension changes,
        // from .xml to .xmc.
        world.WriteCompiled(rel + ".xmc", text);
    }
    return ::testing::AssertionSuccess();
}

} // namespace test_objects
