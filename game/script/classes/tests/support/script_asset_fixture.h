// Script-class tests over level objects: the game's classes in a script
// state, a live asset manager (with the global settings its assets read) and
// the push of a native object as an instance of a bound class.
#pragma once

#include "tests/support/script_classes_fixture.h"

#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_core/math/jx_math_vector.h"

namespace ScriptClassesTest
{

class ScriptAssets : public ScriptClasses
{
protected:
    void SetUp() override
    {
        ScriptClasses::SetUp();
        game::CGlobalSettings::DestroyInstance();
        new game::CGlobalSettings();
        game::CAssetFactory::GetInstance()->Clear();
        m_Manager = std::make_unique<game::CAssetManager>();
    }
    void TearDown() override
    {
        m_Manager.reset();
        game::CAssetFactory::GetInstance()->Clear();
        game::CGlobalSettings::DestroyInstance();
        ScriptClasses::TearDown();
    }

    template <class T> T* Create(const char* className, u32 assetId = 0)
    {
        game::CAsset* asset = m_Manager->CreateAsset(className, CKVector3(), CKQuaternion(), true);
        EXPECT_NE(asset, nullptr) << className;
        if (asset != nullptr)
        {
            asset->SetAssetId(assetId);
        }
        return static_cast<T*>(asset);
    }
    // The global name = the object as an instance of the bound class T.
    template <class T> void Push(const char* name, const void* object)
    {
        lua_State* L = m_State->GetLuaState();
        KScript::LuaBinding<T>::PushAddress(L, const_cast<void*>(object));
        lua_setglobal(L, name);
    }

    std::unique_ptr<game::CAssetManager> m_Manager;
};

} // namespace ScriptClassesTest
