// A scene text written under a test's data root as the packages' build
// writes it: the model's ".kwo" and ".geo" when it has an actor, its ".ani"
// when it has animations.
#pragma once

#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace test_objects
{

template <class TRoot>
::testing::AssertionResult WriteObjectTestScene(TRoot& root, const std::string& text, const std::string& out)
{
    JxScene::SScene scene;
    std::string error;
    if (!JxScene::ParseScene(text, &scene, &error))
    {
        return ::testing::AssertionFailure() << out << ": " << error;
    }
    if (text.find("<actor ") != std::string::npos)
    {
        root.Write(out + ".kwo", JxScene::WriteKwo(scene));
        root.Write(out + ".geo", JxScene::WriteGeo(scene));
    }
    if (text.find("<animation ") != std::string::npos)
    {
        root.Write(out + ".ani", JxScene::WriteAni(scene));
    }
    return ::testing::AssertionSuccess();
}

} // namespace test_objects
