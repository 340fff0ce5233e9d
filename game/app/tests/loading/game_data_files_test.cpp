// The game's own data as the build writes it into the run folder, read
// through the names the code asks for: the save icon at each image quality,
// the achievement pop-up's frame and icons in the common texture folder the
// game loads as a dictionary, the credits' localised lines and the save
// warning the platform reads through the game's text lookup, the menu
// background's animations the menu state loads and plays.
#include "jx_app/achievements/game_achievements.h"
#include "jx_app/credits/game_credits.h"
#include "jx_app/loading/game_data.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/platform/game_platform_hooks.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_file_pack.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_platform/system/jx_platform_seams.h"
#include "jx_platform/system/jx_platform_ui.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/animation/kavu_channel_animation.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_transformer_keys.h"
#include "ui/text/jx_text_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <strings.h>

namespace
{

class GameDataFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot("Z:" JX_RUN_DIR "/");
        m_Packages = CKPackageManager::Create();
        m_Data = m_Packages->Mount("data.jxp", 0, "./");
        ASSERT_NE(nullptr, m_Data);
    }
    void TearDown() override
    {
        KPlatformUtility::SetTextLookup(nullptr);
        if (m_Data != nullptr)
            m_Packages->Unmount(m_Data);
        delete m_Packages;
        KSetDataRoot(m_PreviousRoot.c_str());
    }
    static std::set<std::string> FilesOf(const char* folder)
    {
        CKFileList list;
        KFileFindFiles(folder, &list);
        std::set<std::string> names;
        for (const CKFileListEntry* entry = list.m_Head; entry != nullptr; entry = entry->m_Next)
            names.insert(entry->m_Name);
        return names;
    }

    std::string m_PreviousRoot;
    CKPackageManager* m_Packages = nullptr;
    CKPackage* m_Data = nullptr;
};

TEST_F(GameDataFiles, TexturesThePlatformUiAndThePopupAskForAreInThePackage)
{
    for (s32 quality : {0, 1, 2})
    {
        const std::string icon = std::string(game::SaveIconFolder(quality)) + "/icon_save.jxt";
        EXPECT_TRUE(KFileExists(icon.c_str())) << icon;
    }
    // Quality 2's texture dictionary is the folder the pop-up's names come from.
    const std::set<std::string> common = FilesOf("common/textures");
    EXPECT_EQ(1u, common.count(std::string(game::CAchievementPopup::FRAME_TEXTURE) + ".jxt"));
    for (u32 number = 1; number <= game::ACHIEVEMENT_COUNT; ++number)
        EXPECT_EQ(1u, common.count(game::AchievementIconName(number) + ".jxt")) << number;
}

TEST_F(GameDataFiles, CreditsAndTheSaveWarningReadTheirTextsInEachLanguage)
{
    struct SCase
    {
        const char* m_Code;
        const char* m_LastLine;
    } cases[] = {{"en", "Thank you for playing"}, {"fr", "Merci d'avoir jou\xC3\xA9"}};
    for (const SCase& c : cases)
    {
        std::unique_ptr<CKTextManager> text(new CKTextManager());
        char path[64];
        game::LocalizationPathOf(c.m_Code, path, sizeof path);
        ASSERT_NE(0u, text->LoadTextFile(path)) << path;
        game::InstallPlatformTextLookup();
        CKStrUTF8 warning;
        KPlatformUtility::CPlatformTexts().GetText(6, warning);
        EXPECT_NE(std::string::npos, std::string(warning.GetText()).find("_button_save_")) << c.m_Code;

        game::CCreditManager credits;
        ASSERT_TRUE(credits.LoadCredits()) << c.m_Code;
        ASSERT_GT(credits.GetLineCount(), 3u);
        // Every line has a text: the literal ones and those named by id.
        for (u32 i = 0; i < credits.GetLineCount(); ++i)
            EXPECT_FALSE(credits.GetLine(i).m_Text.empty()) << c.m_Code << " line " << i;
        // The last line names a text id and carries a literal too: the id wins.
        EXPECT_EQ(c.m_LastLine, credits.GetLine(credits.GetLineCount() - 1).m_Text);
    }
    // Without a text manager the lookup answers nothing.
    CKStrUTF8 none;
    KPlatformUtility::CPlatformTexts().GetText(6, none);
    EXPECT_STREQ("", none.GetText());
}

// The camera glides the menu plays: the names it looks up in the files it
// loads, each moving the camera node over 2000 ms, and the two mirrored (a
// reversal at time t goes on from 2000 - t of the other one).
TEST_F(GameDataFiles, MenuCameraGlidesAreMirroredMovesOfTheCameraNode)
{
    Kavu::CAnimationKeyBufferManager buffers(64, 16);
    Kavu::CAnimationDataManager data(16, 16);
    Kavu::CResourceBank bank(64);
    for (const char* file : game::CMenuState::CAMERA_ANIM_FILES)
        EXPECT_TRUE(Kavu::LoadAnimationResources(file, nullptr, 0, &bank)) << file;
    auto find = [&](const char* name) { return data.Get(data.GetKey(name, Kavu::CLASS_TAG_ANIMATION_DATA)); };
    EXPECT_NE(nullptr, find("loop"));

    Kavu::CAnimationKeyBufferBase* glides[2] = {};
    for (u32 i = 0; i < 2; ++i)
    {
        const char* name = game::CMenuState::CAMERA_ANIM_NAMES[i + 1];
        Kavu::CAnimationData* glide = find(name);
        ASSERT_NE(nullptr, glide) << name;
        EXPECT_EQ(2000, glide->GetLength()) << name;
        ASSERT_EQ(1u, glide->GetChannelSet().GetNodeCount()) << name;
        const Kavu::CNodeAnimation* channel = glide->GetChannelSet().GetNode(0);
        EXPECT_EQ(KCRC32StringNoCase(game::CMenuState::CAMERA_NODE), channel->GetTarget()) << name;
        glides[i] = buffers.Get(channel->GetKeyBuffer());
        ASSERT_NE(nullptr, glides[i]) << name;
    }
    auto x = [](Kavu::CAnimationKeyBufferBase* keys, s32 t)
    {
        u32 cached = 0;
        CKVector3 p;
        keys->Sample(t, cached, true)->GetPosition(p);
        return p.x;
    };
    const f32 step = 16.0f / 1023.0f; // packed positions within the moves' box
    EXPECT_LT(x(glides[0], 0) + 1.0f, x(glides[0], 1000));
    EXPECT_LT(x(glides[0], 1000) + 1.0f, x(glides[0], 2000));
    for (s32 t : {0, 500, 1000, 1500, 2000})
        EXPECT_NEAR(x(glides[0], t), x(glides[1], 2000 - t), 2.0f * step) << t;
    bank.ReleaseAll();
}

} // namespace
