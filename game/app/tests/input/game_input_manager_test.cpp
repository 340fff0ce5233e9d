// The game's input actions over scripted devices: down, pressed and released
// on the keyboard and pads 0 and 4 with the device used last, the stick
// fall-backs, the rumble mix and its handles, rebinding, the `keyboard`
// block of "config.xml" (read, merged, written through a rename) and the key
// names of both layouts.
#include "jx_app/config/game_config.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/save/game_save_object.h"

#include "jx_core/xml/jx_xml_raw.h"
#include "test_common/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// Runs the game's input manager on controllers whose keys and sticks the tests set by hand. A test
// sets m_Held or a stick through m_Devices, and the manager's Update has the scripted devices turn
// held flags into key values, from which it answers actions, edges and the device used last. A key
// change therefore shows only after an Update, while a stick counts as soon as it is set. Rumble
// goes the other way: the tests read the strengths the manager leaves on pad 0. The binding file
// tests extend the same fixture with a temporary folder.
constexpr u32 PAD_KEYS = 32;

class CScriptedPad : public CKPadController
{
public:
    CScriptedPad()
    {
        InitKeys(PAD_KEYS, PAD_KEYS);
        for (u32 id = 0; id < PAD_KEYS; ++id)
            BindKey(id, id);
    }
    u32 GetPadKind() const override { return 2; }
    void Update(u32 elapsed) override
    {
        for (u32 id = 0; id < PAD_KEYS; ++id)
            UpdateKey(id, elapsed, m_Held[id] ? 1.0f : 0.0f);
    }
    void SetLeft(f32 x, f32 y) { m_Left = {x, y}; }
    void SetRight(f32 x, f32 y) { m_Right = {x, y}; }
    bool m_Held[PAD_KEYS] = {};
};

// Only ids 29 to 118 are added and updated, so a flag set elsewhere in m_Held reaches no key. Both
// loops must cover the same range.
class CScriptedKeyboard : public CKKeyboardController
{
public:
    CScriptedKeyboard()
    {
        for (u32 id = 29; id <= 118; ++id)
            AddKey(s32(id), id);
    }
    void Update(u32 elapsed) override
    {
        for (u32 id = 29; id <= 118; ++id)
            UpdateKey(id, elapsed, m_Held[id] ? 1.0f : 0.0f);
    }
    bool m_Held[128] = {};
};

class CScriptedMouse : public CKMouseController
{
public:
    SKStick GetPosition() const override { return m_Position; }
    SKStick m_Position;
};

class CScriptedInput : public CKInput
{
public:
    CScriptedInput()
    {
        for (CScriptedPad& pad : m_Pads)
            pad.SetConnected(true);
    }
    CKController* GetController(u32 index, u32 kind) const override
    {
        // The interface method is const but hands out writable controllers, so the cast is needed
        // to return this object's own members.
        auto* self = const_cast<CScriptedInput*>(this);
        if (kind == KCONTROLLER_PAD && index < 8)
            return &self->m_Pads[index];
        if (kind == KCONTROLLER_KEYBOARD && index == 0)
            return &self->m_Keyboard;
        if (kind == KCONTROLLER_MOUSE && index == 0)
            return &self->m_Mouse;
        return nullptr;
    }
    void Update(u32 elapsed) override
    {
        for (CScriptedPad& pad : m_Pads)
            pad.Update(elapsed);
        m_Keyboard.Update(elapsed);
    }
    CScriptedPad m_Pads[8];
    CScriptedKeyboard m_Keyboard;
    CScriptedMouse m_Mouse;
};

class InputManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto input = std::make_unique<CScriptedInput>();
        // Taken before the move, since input is empty afterwards. The manager owns the devices, so
        // m_Devices must not be used once m_Manager is gone.
        m_Devices = input.get();
        m_Manager = std::make_unique<game::CInputManager>(std::move(input));
    }
    // The layout override lives outside the manager, so a forced layout would leak into later
    // tests unless it is taken back here.
    void TearDown() override { game::SetFrenchKeyboardLayoutOverride(-1); }

    std::unique_ptr<game::CInputManager> m_Manager;
    CScriptedInput* m_Devices = nullptr;
};

// Each case follows one key bound to jump through four frames: pressed, still held, released,
// idle. The keyboard keys 105 and 51 are jump's defaults; pads 0 and 4 both answer with key 13.
TEST_F(InputManager, ActionsFollowEachDeviceAndRememberTheOneUsedLast)
{
    struct SCase
    {
        const char* m_Device;
        bool* (*m_Key)(CScriptedInput&);
        bool m_Keyboard;
    } cases[] = {
        {"keyboard Up", [](CScriptedInput& d) { return &d.m_Keyboard.m_Held[105]; }, true},
        {"keyboard W", [](CScriptedInput& d) { return &d.m_Keyboard.m_Held[51]; }, true},
        {"pad 0 A", [](CScriptedInput& d) { return &d.m_Pads[0].m_Held[13]; }, false},
        {"pad 4 A", [](CScriptedInput& d) { return &d.m_Pads[4].m_Held[13]; }, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Device);
        // The other device was used before, so the flag has to move.
        m_Devices->m_Keyboard.m_Held[108] = !c.m_Keyboard;
        // In a keyboard case pad 0 is pressed here and the flag turns false; in a pad case key
        // 108, move_right by default, is held instead and it turns true.
        m_Devices->m_Pads[0].m_Held[13] = c.m_Keyboard;
        m_Manager->Update(16);
        EXPECT_EQ(!c.m_Keyboard, m_Manager->IsKeyboardUsedLast());
        // Released and stepped once more, so that the jump edge of pad 0 is used up before the
        // press under test.
        m_Devices->m_Keyboard.m_Held[108] = false;
        m_Devices->m_Pads[0].m_Held[13] = false;
        m_Manager->Update(16);

        bool* key = c.m_Key(*m_Devices);
        *key = true;
        m_Manager->Update(16);
        EXPECT_TRUE(m_Manager->IsActionDown(game::eActionJump));
        EXPECT_TRUE(m_Manager->WasActionPressed(game::eActionJump));
        EXPECT_FALSE(m_Manager->WasJumpReleased());
        EXPECT_EQ(c.m_Keyboard, m_Manager->IsKeyboardUsedLast());
        EXPECT_FALSE(m_Manager->IsActionDown(game::eActionDash));

        m_Manager->Update(16);
        EXPECT_TRUE(m_Manager->IsActionDown(game::eActionJump));
        EXPECT_FALSE(m_Manager->WasActionPressed(game::eActionJump));

        *key = false;
        m_Manager->Update(16);
        EXPECT_FALSE(m_Manager->IsActionDown(game::eActionJump));
        EXPECT_TRUE(m_Manager->WasJumpReleased());
        m_Manager->Update(16);
        EXPECT_FALSE(m_Manager->WasJumpReleased());
    }
    EXPECT_FALSE(m_Manager->IsActionDown(game::ACTION_COUNT));
    EXPECT_FALSE(m_Manager->WasActionPressed(1000));
}

// Controller n reads pad n first and pad n + 4 when its own sticks are at rest; a deflected left
// or right stick will do.
TEST_F(InputManager, SticksFallBackToPadsFourAndFive)
{
    m_Devices->m_Pads[4].SetLeft(0.0f, 0.5f);
    m_Devices->m_Pads[5].SetRight(-0.25f, 0.0f);
    m_Devices->m_Keyboard.m_Held[105] = true;
    m_Manager->Update(16);
    ASSERT_TRUE(m_Manager->IsKeyboardUsedLast());

    SKStick first = m_Manager->GetStickOfFirstController();
    EXPECT_FLOAT_EQ(0.5f, first.m_Y);
    // Reading a deflected stick is itself enough to clear the keyboard flag; no Update ran in
    // between.
    EXPECT_FALSE(m_Manager->IsKeyboardUsedLast());

    m_Devices->m_Pads[0].SetLeft(0.75f, 0.0f);
    first = m_Manager->GetStickOfFirstController();
    EXPECT_FLOAT_EQ(0.75f, first.m_X);
    // Pad 4 still holds y 0.5, so the 0 here shows that the two pads are not added together.
    EXPECT_FLOAT_EQ(0.0f, first.m_Y);

    EXPECT_FLOAT_EQ(-0.25f, m_Manager->GetStickOfSecondController().m_X);
    m_Devices->m_Pads[1].SetRight(0.0f, -1.0f);
    EXPECT_FLOAT_EQ(-1.0f, m_Manager->GetStickOfSecondController().m_Y);

    // A fall-back pad that is not connected reads nothing.
    m_Devices->m_Pads[6].SetLeft(1.0f, 0.0f);
    m_Devices->m_Pads[6].SetConnected(false);
    EXPECT_FLOAT_EQ(0.0f, m_Manager->GetStickOfController(2).m_X);
    // Only pads 0-3 have a fall-back; others are not read.
    m_Devices->m_Pads[4].SetLeft(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, m_Manager->GetStickOfController(4).m_X);
}

// StartVibration takes a duration and the strengths of motors 0 and 1, and returns the slot's
// index plus one, which leaves 0 free to mean refused. Each motor gets the sum of the running
// slots, capped at 1: 0.5 + 0.5 + 0.5 = 1.5 becomes 1.0, while motor 1 gets 0.25.
TEST_F(InputManager, RumblesAreSummedClampedAndExpire)
{
    CScriptedPad& pad = m_Devices->m_Pads[0];
    EXPECT_EQ(1u, m_Manager->StartVibration(100, 0.5f, 0.0f));
    EXPECT_EQ(2u, m_Manager->StartVibration(200, 0.5f, 0.25f));
    EXPECT_EQ(3u, m_Manager->StartVibration(300, 0.5f, 0.0f));
    EXPECT_FLOAT_EQ(1.0f, pad.GetMotorStrength(0));
    EXPECT_FLOAT_EQ(0.25f, pad.GetMotorStrength(1));

    m_Manager->Update(150); // the first has run out
    // Two requests of 0.5 remain, with 50 and 150 left, so the sum is still 1.0, this time without
    // the cap.
    EXPECT_FLOAT_EQ(1.0f, pad.GetMotorStrength(0));
    EXPECT_EQ(0u, m_Manager->GetRumbleSlot(0, 0).m_Duration);
    m_Manager->StopVibration(0, 2);
    EXPECT_FLOAT_EQ(0.5f, pad.GetMotorStrength(0));
    EXPECT_FLOAT_EQ(0.0f, pad.GetMotorStrength(1));
    // The freed slots are taken first again.
    EXPECT_EQ(1u, m_Manager->StartVibration(1000, 0.125f, 0.0f));
    EXPECT_FLOAT_EQ(0.625f, pad.GetMotorStrength(0));

    // Pausing silences the motors but keeps the slots: an Update in between must not switch them
    // on again, and resuming restores the same 0.625.
    m_Manager->PausePadVibration();
    EXPECT_FLOAT_EQ(0.0f, pad.GetMotorStrength(0));
    m_Manager->Update(16);
    EXPECT_FLOAT_EQ(0.0f, pad.GetMotorStrength(0));
    m_Manager->ResumePadVibration();
    EXPECT_FLOAT_EQ(0.625f, pad.GetMotorStrength(0));

    m_Manager->Update(1000);
    EXPECT_FLOAT_EQ(0.0f, pad.GetMotorStrength(0));
    // Handle 0 and handles past the slots stop nothing.
    EXPECT_EQ(1u, m_Manager->StartVibration(1000, 0.25f, 0.0f));
    m_Manager->StopVibration(0, 0);
    m_Manager->StopVibration(0, 11);
    // Handles count per pad, so stopping handle 1 on pad 7 must not touch the request with the
    // same handle on pad 0.
    m_Manager->StopVibration(7, 1);
    EXPECT_FLOAT_EQ(0.25f, pad.GetMotorStrength(0));
}

TEST_F(InputManager, FullSlotsAndVibrationOffGiveHandleZero)
{
    for (u32 i = 1; i <= game::CInputManager::RUMBLE_SLOTS; ++i)
        ASSERT_EQ(i, m_Manager->StartVibration(1000, 0.0f, 0.1f));
    EXPECT_EQ(0u, m_Manager->StartVibration(1000, 0.0f, 0.1f));
    EXPECT_FLOAT_EQ(1.0f, m_Devices->m_Pads[0].GetMotorStrength(1));
    // Stopping with a refused request's handle leaves the others running.
    m_Manager->StopVibration(0, 0);
    EXPECT_EQ(1000u, m_Manager->GetRumbleSlot(0, 0).m_Duration);

    // Lets every slot run out first, so that the 0 returned below comes from the setting and not
    // from full slots.
    m_Manager->Update(1000);
    // The object is never passed to the manager, yet its vibration setting decides the next
    // request, so it has to stay alive until the checks are done.
    game::CDefaultSaveObject save(4096);
    save.SetUseVibrations(false);
    EXPECT_EQ(0u, m_Manager->StartVibration(1000, 1.0f, 1.0f));
    EXPECT_EQ(0u, m_Manager->GetRumbleSlot(0, 0).m_Duration);
    EXPECT_FLOAT_EQ(0.0f, m_Devices->m_Pads[0].GetMotorStrength(0));
}

// With one key bound, a different key becomes the secondary; with both bound, the new key becomes
// the primary and the secondary is cleared. The key is taken from other actions, and a secondary
// left alone moves up: slam 106/47 losing 106 ends as 47/0. As exceptions, absorb and pulse may
// share a key and action 17 keeps its own. An applied call returns the primary from before it: in
// the alias row 107 comes back although the primary is now 106.
TEST_F(InputManager, RebindingRules)
{
    struct SCase
    {
        const char* m_What;
        u32 m_Action, m_Key;
        u32 m_Returned;
        u32 m_Primary, m_Secondary;                    // of the action afterwards
        u32 m_Other, m_OtherPrimary, m_OtherSecondary; // another action afterwards
    } cases[] = {
        {"both set: the secondary goes", game::eActionJump, 105, 105, 105, 0, game::eActionSlam, 106, 47},
        {"Space to ABSORB clears DASH only", game::eActionAbsorb, 87, 87, 87, 0, game::eActionDash, 0, 0},
        {"ABSORB keeps its share with PULSE", game::eActionAbsorb, 95, 87, 87, 95, game::eActionPulse, 95, 90},
        {"the arrow alias 8 is Down", game::eActionMoveLeft, 8, 107, 106, 0, game::eActionSlam, 47, 0},
        {"a key taken from JUMP", game::eActionHelp, 51, 97, 97, 51, game::eActionJump, 105, 0},
        {"action 17 keeps its keys", game::eActionDash, 95, 87, 87, 95, 17, 95, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        m_Manager->SetDefaultKeys();
        EXPECT_EQ(c.m_Returned, m_Manager->BindKey(c.m_Action, c.m_Key, 1));
        EXPECT_EQ(c.m_Primary, m_Manager->GetKey(c.m_Action, false));
        EXPECT_EQ(c.m_Secondary, m_Manager->GetKey(c.m_Action, true));
        EXPECT_EQ(c.m_OtherPrimary, m_Manager->GetKey(c.m_Other, false));
        EXPECT_EQ(c.m_OtherSecondary, m_Manager->GetKey(c.m_Other, true));
    }
    m_Manager->SetDefaultKeys();
    EXPECT_TRUE(m_Manager->AreAllKeysAssigned());
    m_Manager->BindKey(game::eActionAbsorb, 87, 1);
    EXPECT_FALSE(m_Manager->AreAllKeysAssigned()); // DASH lost Space
    // Without the apply flag nothing changes; the alias is still resolved.
    EXPECT_EQ(105u, m_Manager->BindKey(game::eActionHelp, 7, 0));
    EXPECT_EQ(97u, m_Manager->GetKey(game::eActionHelp, false));
    // Actions and keys outside the tables are refused.
    EXPECT_EQ(0u, m_Manager->BindKey(game::ACTION_COUNT, 30, 1));
    // An unknown action returns 0, while an unknown key for a known action returns that action's
    // unchanged primary.
    EXPECT_EQ(97u, m_Manager->BindKey(game::eActionHelp, 500, 1));
    EXPECT_EQ(97u, m_Manager->GetKey(game::eActionHelp, false));
    EXPECT_EQ(0u, m_Manager->GetKey(game::eActionHelp, true));
}

// Letters are numbered in order from 29, so M, the thirteenth, is 41. Their glyphs are lower case,
// while capitals stand for other keys: "M" is the Down arrow and "m" the letter, so a change of
// case would show the wrong key. Ids without a name, such as 0 and 115, give an empty string and
// not null.
TEST_F(InputManager, NamesAndGlyphsOfBothLayouts)
{
    struct SCase
    {
        u32 m_Key;
        const char *m_Name, *m_Glyph, *m_FrenchName, *m_FrenchGlyph;
    } cases[] = {
        {29, "A", "a", "Q", "q"},
        {45, "Q", "q", "A", "a"},
        {41, "M", "m", ",", ","},
        {51, "W", "w", "Z", "z"},
        {54, "Z", "z", "W", "w"},
        {30, "B", "b", "B", "b"},
        {5, "Left", "L", "Left", "L"},
        {106, "Down", "M", "Down", "M"},
        {13, "Return", "W", "Return", "W"},
        {57, "2", "2", "2", "2"},
        {67, "Numpad 2", "2", "Numpad 2", "2"},
        {87, "Space", "X", "Space", "X"},
        {91, "Left Control", "Q", "Left Control", "Q"},
        {113, "Divide", "Divide", "Divide", "Divide"},
        {117, ",", ",", ";", ";"},
        {118, "Semi Colon", "Semi Colon", "M", "m"},
        {120, "Mouse Btn 2", "Mouse Btn 2", "Mouse Btn 2", "Mouse Btn 2"},
        {0, "", "", "", ""},
        {115, "", "", "", ""},
    };
    for (const SCase& c : cases)
    {
        EXPECT_STREQ(c.m_Name, game::KeyDisplayName(c.m_Key, false)) << c.m_Key;
        EXPECT_STREQ(c.m_Glyph, game::KeyGlyph(c.m_Key, false)) << c.m_Key;
        EXPECT_STREQ(c.m_FrenchName, game::KeyDisplayName(c.m_Key, true)) << c.m_Key;
        EXPECT_STREQ(c.m_FrenchGlyph, game::KeyGlyph(c.m_Key, true)) << c.m_Key;
    }
    // The manager asks the layout answer for the bound key.
    m_Manager->BindKey(game::eActionHelp, 29, 1);
    // 1 forces the French layout and 0 the other one. Key 29 is asked for as help's secondary,
    // since 97 already holds the primary place.
    game::SetFrenchKeyboardLayoutOverride(1);
    EXPECT_EQ("Q", m_Manager->GetKeyDisplayName(game::eActionHelp, true));
    EXPECT_EQ("q", m_Manager->GetKeyGlyph(game::eActionHelp, true));
    game::SetFrenchKeyboardLayoutOverride(0);
    EXPECT_EQ("A", m_Manager->GetKeyDisplayName(game::eActionHelp, true));
    EXPECT_EQ("Tab", m_Manager->GetKeyDisplayName(game::eActionHelp, false));
    EXPECT_EQ("error", m_Manager->GetKeyDisplayName(game::ACTION_COUNT, false));
    EXPECT_EQ("error", m_Manager->GetKeyGlyph(game::ACTION_COUNT, false));
}

class KeyBindingsFile : public InputManager
{
protected:
    void SetUp() override
    {
        InputManager::SetUp();
        m_Folder = JxTestSupport::MakeTempFolder("jx_game_keys");
        m_Path = m_Folder + "/config.xml";
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_Folder);
        InputManager::TearDown();
    }
    std::string Engine() const { return "Z:" + m_Path; }
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the manager reads it; binary mode keeps line ends as given.
    void Write(const std::string& text) const { std::ofstream(m_Path, std::ios::binary) << text; }
    std::string Text() const
    {
        std::ifstream in(m_Path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The (id, code, sec_code, name) of each `key` of the file, in order.
    std::vector<std::string> Keys() const
    {
        CKXmlNodeRaw root;
        // A fatal ASSERT returns without a value, which a function returning a vector does not
        // allow, so this check has to be an EXPECT.
        EXPECT_TRUE(game::LoadConfigDocument(Engine().c_str(), &root));
        std::vector<std::string> keys;
        const CKXmlNode* keyboard = root.GetChild("keyboard");
        for (const CKXmlNode* k = keyboard ? keyboard->GetChild("key") : nullptr; k; k = k->GetNextSiblingSameName())
        {
            char name[32] = {};
            k->GetAttributeText("name", name, sizeof name);
            keys.push_back(std::to_string(k->GetAttributeInt("id", -1)) + " " +
                           std::to_string(k->GetAttributeInt("code", -1)) + " " +
                           std::to_string(k->GetAttributeInt("sec_code", -1)) + " " + name);
        }
        return keys;
    }

    std::string m_Folder, m_Path;
};

// The entries are applied over the default keys of a new manager. A bad entry is skipped on its
// own, like the one without an id, and the load as a whole still succeeds.
TEST_F(KeyBindingsFile, EntriesAreCheckedAndSecondariesMoveUp)
{
    Write("<config><keyboard>"
          "<key id=\"7\" code=\"0\" sec_code=\"51\"/>"
          "<key id=\"8\" code=\"30\"/>"
          "<key id=\"9\" code=\"-4\" sec_code=\"200\"/>"
          "<key id=\"18\" code=\"31\"/>"
          "<key code=\"32\"/>"
          "<key id=\"10\" code=\"999999\" sec_code=\"0\"/>"
          "<key id=\"16\" code=\"0\" sec_code=\"0\"/>"
          "</keyboard></config>");
    ASSERT_TRUE(m_Manager->LoadKeyBindings(Engine().c_str()));
    const struct
    {
        u32 m_Action, m_Primary, m_Secondary;
    } expected[] = {
        {7, 51, 0},   // code 0 clears, then the secondary moves up
        {8, 30, 0},   // a missing sec_code keeps the old one
        {9, 106, 47}, // negative and unknown codes are ignored
        {10, 107, 0}, // an unknown code keeps the primary, sec_code 0 clears
        {16, 0, 0},   // both cleared
        {17, 95, 0},  // id 18 belongs to no action
        {15, 45, 66}, // untouched
    };
    for (const auto& e : expected)
    {
        EXPECT_EQ(e.m_Primary, m_Manager->GetKey(e.m_Action, false)) << e.m_Action;
        EXPECT_EQ(e.m_Secondary, m_Manager->GetKey(e.m_Action, true)) << e.m_Action;
    }

    // A file that is missing or does not parse leaves the bindings.
    m_Manager->SetDefaultKeys();
    // The text breaks off inside a tag, so parsing fails; jump must then keep 105 from the
    // defaults set just above.
    Write("<config><keyboard><key id=\"7\"");
    EXPECT_FALSE(m_Manager->LoadKeyBindings(Engine().c_str()));
    EXPECT_FALSE(m_Manager->LoadKeyBindings("Z:/nonexistent/folder/config.xml"));
    EXPECT_EQ(105u, m_Manager->GetKey(game::eActionJump, false));
}

// Saving matches entries by id: codes are replaced in place, order and names such as x7 stay, and
// id 3 is left alone. Only 15 is missing from the file, so it is appended with its built-in name.
// Action 17 is not written although it has key 95.
TEST_F(KeyBindingsFile, SaveUpdatesPresentIdsAndAppendsTheMissingOnes)
{
    std::string text = "<config>\n\t<video width=\"800\" height=\"600\"/>\n\t<keyboard>\n";
    for (u32 id : {7, 8, 9, 10, 11, 12, 13, 14, 16})
        text += "\t\t<key name=\"x" + std::to_string(id) + "\" id=\"" + std::to_string(id) +
                "\" code=\"1\" sec_code=\"1\"/>\n";
    text += "\t\t<key name=\"other\" id=\"3\" code=\"77\" sec_code=\"78\"/>\n\t</keyboard>\n</config>\n";
    Write(text);
    // Dash has only 87, so 30 becomes its secondary and must show up as "8 87 30".
    m_Manager->BindKey(game::eActionDash, 30, 1);
    ASSERT_TRUE(m_Manager->SaveKeyBindings(Engine().c_str()));
    const std::vector<std::string> expected = {
        "7 105 51 x7", "8 87 30 x8",  "9 106 47 x9",  "10 107 29 x10", "11 108 32 x11",      "12 95 90 x12",
        "13 97 0 x13", "14 87 0 x14", "16 33 67 x16", "3 77 78 other", "15 45 66 tune_down",
    };
    EXPECT_EQ(expected, Keys());
    EXPECT_NE(std::string::npos, Text().find("width=\"800\""));
}

TEST_F(KeyBindingsFile, SaveMakesAMissingBlockAndReplacesTheFileWhole)
{
    Write("<config><lng value=\"fr\"/></config>");
    // A second name of the old file: a rewrite in place would show through it.
    const std::string link = m_Folder + "/old.xml";
    // A hard link shares the file's data; renaming a new file over config.xml moves only that name
    // and leaves old.xml with the old text.
    std::filesystem::create_hard_link(m_Path, link);
    ASSERT_TRUE(m_Manager->SaveKeyBindings(Engine().c_str()));
    // A new block gets ten entries with the default keys in the writer's own order, which puts 16
    // ahead of 15.
    const std::vector<std::string> expected = {
        "7 105 51 jump",  "8 87 0 dash",  "9 106 47 slam",  "10 107 29 move_left", "11 108 32 move_right",
        "12 95 90 pulse", "13 97 0 help", "14 87 0 absorb", "16 33 67 tune_up",    "15 45 66 tune_down",
    };
    EXPECT_EQ(expected, Keys());
    std::ifstream old(link, std::ios::binary);
    std::stringstream s;
    s << old.rdbuf();
    EXPECT_EQ("<config><lng value=\"fr\"/></config>", s.str());
    // Nothing but the two names is left in the folder.
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(m_Folder), std::filesystem::directory_iterator()));

    // Without a file nothing is written.
    std::filesystem::remove(m_Path);
    // Saving merges into an existing document, so a caller cannot count on it to create
    // config.xml.
    EXPECT_FALSE(m_Manager->SaveKeyBindings(Engine().c_str()));
    EXPECT_FALSE(std::filesystem::exists(m_Path));
}

} // namespace
