// The audio configuration document: what each element and attribute sets and
// how it is clamped, which preset block is chosen, the millibel conversions,
// presets reaching the reverb, and the plain stereo pan.
#include "tests/support/sound_world_fixture.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "xmlc/xmlc.h"

#include <cmath>

using namespace JxSoundTest;

namespace
{
// Adds the path from XML text to the sound world: a test opens the world, calls Load with a
// document and then reads the world's values back.
class SoundConfig : public CSoundWorldFixture
{
protected:
    // Compiles the text as the game's ".xmc" and hands its root to the world.
    bool Load(const std::string& xml)
    {
        std::vector<u8> bytes;
        std::string error;
        // These checks are EXPECT and not ASSERT because ASSERT cannot be used in a function that
        // returns a value. A document that does not compile is reported here and the function goes
        // on; the result is LoadConfig's answer alone.
        EXPECT_TRUE(XmlcCompile(xml.data(), xml.size(), bytes, error)) << error;
        CKMemoryFile file;
        EXPECT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "config.xmc"));
        EXPECT_TRUE(m_Root.Load(&file));
        return m_World->LoadConfig(&m_Root);
    }

    // Filled anew by every Load. The listener test loads twice, so the second document has to
    // replace the first.
    CKXmlNodeLite m_Root;
};

// The attribute text is pasted directly behind the element name and must begin with a space, as in
// " platform='ps3'". An empty string leaves the attribute out.
std::string Reverbs(const std::string& platformAttribute, const std::string& children)
{
    return "<reverbs" + platformAttribute + ">" + children + "</reverbs>";
}
} // namespace

TEST_F(SoundConfig, EachKeySetsItsValueWithinItsLimits)
{
    struct SCase
    {
        const char* m_Xml;
        // A lambda without captures converts to this plain function pointer, so each row can carry
        // its own getter. Rows whose element has no attribute, such as <volume/>, expect the
        // default value.
        f32 (*m_Read)(const CKSoundWorld&);
        f32 m_Expected;
    } cases[] = {
        {"<volume master='0.25'/>", [](const CKSoundWorld& w) { return w.GetMasterVolume(); }, 0.25f},
        {"<volume master='2.0'/>", [](const CKSoundWorld& w) { return w.GetMasterVolume(); }, 1.0f},
        {"<volume master='-1'/>", [](const CKSoundWorld& w) { return w.GetMasterVolume(); }, 0.0f},
        {"<volume voice='0.3'/>", [](const CKSoundWorld& w) { return w.GetVoiceVolume(); }, 0.3f},
        {"<volume/>", [](const CKSoundWorld& w) { return w.GetVoiceVolume(); }, 1.0f},
        {"<attenuation min='3'/>", [](const CKSoundWorld& w) { return w.GetAttenuationMin(); }, 3.0f},
        {"<attenuation min='-2'/>", [](const CKSoundWorld& w) { return w.GetAttenuationMin(); }, 0.0f},
        {"<attenuation scale='40'/>", [](const CKSoundWorld& w) { return w.GetAttenuationScale(); }, 40.0f},
        {"<attenuation scale='0.5'/>", [](const CKSoundWorld& w) { return w.GetAttenuationScale(); }, 1.0f},
        {"<bleeding front='0.2'/>", [](const CKSoundWorld& w) { return w.GetBleedFront(); }, 0.2f},
        {"<bleeding front='1.5'/>", [](const CKSoundWorld& w) { return w.GetBleedFront(); }, 1.0f},
        {"<bleeding rear='-0.2'/>", [](const CKSoundWorld& w) { return w.GetBleedRear(); }, 0.0f},
        {"<bleeding lfe='0.9'/>", [](const CKSoundWorld& w) { return w.GetBleedLFE(); }, 0.9f},
        {"<bleeding/>", [](const CKSoundWorld& w) { return w.GetBleedRear(); }, 0.4f},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Xml);
        ASSERT_TRUE(Open());
        ASSERT_TRUE(Load(std::string("<audio>") + c.m_Xml + "</audio>"));
        EXPECT_FLOAT_EQ(c.m_Read(*m_World), c.m_Expected);
    }
}

TEST_F(SoundConfig, ListenerHeightReplacesTheGivenHeightOnlyWithItsElement)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Load("<audio/>"));
    Tick(16, CKVector3(0, 0, 1), CKVector3(1, 0, 0), CKVector3(1, 2, 3));
    EXPECT_EQ(m_World->GetListenerPosition(), CKVector3(1, 2, 3));
    ASSERT_TRUE(Load("<audio><listener pos_y='7.5'/></audio>"));
    // The height from the document takes effect when the listener is next placed, so a Tick comes
    // before the check. It replaces y and leaves x and z: (1, 2, 3) becomes (1, 7.5, 3).
    Tick(16, CKVector3(0, 0, 1), CKVector3(1, 0, 0), CKVector3(1, 2, 3));
    EXPECT_EQ(m_World->GetListenerPosition(), CKVector3(1, 7.5f, 3));
}

TEST_F(SoundConfig, NothingIsReadWithoutADevice)
{
    ASSERT_FALSE(Open(1));
    // The document itself is valid and passes the checks inside Load; the false comes from the
    // world without a device. The volume stays at 1.0 and does not become 0.1.
    EXPECT_FALSE(Load("<audio><volume master='0.1'/></audio>"));
    EXPECT_FLOAT_EQ(m_World->GetMasterVolume(), 1.0f);
}

TEST_F(SoundConfig, ThePresetBlockOfThisPlatformIsChosen)
{
    // The decay times serve as labels: 2, 3 or 4 in slot 0 tells which block was read, and 1.3 is
    // the slot's own value when none was.
    const std::string decay2 = "<reverb decay_time='2'/>";
    const std::string decay3 = "<reverb decay_time='3'/>";
    const std::string decay4 = "<reverb decay_time='4'/>";
    struct SCase
    {
        const char* m_Name;
        std::string m_Blocks;
        // A block for this platform wins whether it stands before or after one without a platform,
        // and capitals do not matter. Among blocks without a platform the last one wins, and
        // platform='' counts as none. Blocks for other platforms are skipped even when there is
        // nothing else.
        f32 m_Decay; // slot 0 afterwards
    } cases[] = {
        {"capitals_before_no_platform", Reverbs(" platform='XAUDIO2'", decay2) + Reverbs("", decay3), 2.0f},
        {"no_platform_then_ours", Reverbs("", decay3) + Reverbs(" platform='xaudio2'", decay2), 2.0f},
        {"last_without_platform", Reverbs("", decay3) + Reverbs(" platform=''", decay4), 4.0f},
        {"other_platforms_only",
         Reverbs(" platform='ps3'", decay2) + Reverbs(" platform='a_platform_name_too_long'", decay3), 1.3f},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        ASSERT_TRUE(Open());
        ASSERT_TRUE(Load("<audio>" + c.m_Blocks + "</audio>"));
        EXPECT_FLOAT_EQ(m_World->GetReverbPreset(0)->m_DecayTime, c.m_Decay);
    }
}

TEST_F(SoundConfig, ReverbPresetsAreReadIntoTheFirstFourSlotsAndClamped)
{
    ASSERT_TRUE(Open());
    std::string children;
    // Makes six children with room 0.1 to 0.6. The search for "<reverb" from position 1 below
    // finds the second of them, so the first is dropped and the handwritten element takes its
    // place; six are still loaded.
    for (int i = 0; i < 6; ++i)
        children += "<reverb room='0." + std::to_string(i + 1) + "'/>";
    ASSERT_TRUE(
        Load("<audio>" +
             Reverbs(" platform='xaudio2'", "<reverb decay_time='0' early_reflectionPattern_left='-1' density='250' "
                                            "hf_reference='5' reflections_delay='0.2'/>" +
                                                children.substr(children.find("<reverb", 1))) +
             "</audio>"));
    const CKSoundReverbPreset* p = m_World->GetReverbPreset(0);
    // A decay time of 0 is raised to 0.1, density 250 is cut to 100 and the reference of 5 is
    // raised to 20, while the delay of 0.2 lies within its limits and passes unchanged. The
    // pattern of -1 comes out as 5, not as 0.
    EXPECT_FLOAT_EQ(p->m_DecayTime, 0.1f);
    EXPECT_EQ(p->m_EarlyReflectionPatternLeft, 5u);
    EXPECT_FLOAT_EQ(p->m_Density, 100.0f);
    EXPECT_FLOAT_EQ(p->m_HFReference, 20.0f);
    EXPECT_FLOAT_EQ(p->m_ReflectionsDelay, 0.2f);
    // Fields the element leaves out keep the slot's value, except these
    // constants.
    EXPECT_FLOAT_EQ(p->m_Room, 0.5f);
    EXPECT_FLOAT_EQ(p->m_RoomLF, 0.5f);
    // This is the gain that KSoundMillibelsToGain gives for -10000, the lowest level, so the
    // preset's dry part is as good as silent.
    EXPECT_FLOAT_EQ(p->m_Dry, 0.00001f);
    EXPECT_FLOAT_EQ(p->m_EarlyReflectionScalar, 100.0f);
    EXPECT_EQ(p->m_EarlyReflectionPatternRight, 1u);
    // Slots 1 to 3 take the next three children; the fifth and sixth find no slot.
    for (s32 slot = 1; slot < 4; ++slot)
        EXPECT_FLOAT_EQ(m_World->GetReverbPreset(slot)->m_Room, 0.1f * f32(slot + 1)) << slot;
}

TEST_F(SoundConfig, EchoPresetsAreStoredAndClamped)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Load("<audio><echos><echo delay='5000' feedback='0.25'/><echo delay='0' wet_dry_mix='3'/>"
                     "</echos></audio>"));
    // The delay is held between 1 and 2000, so 5000 becomes 2000 and 0 becomes 1. The mix of 3 is
    // cut to 1, and the first element, which has no mix, leaves 0.5. Slot 2 has no element and
    // shows the untouched delay of 500.
    EXPECT_FLOAT_EQ(m_World->GetEchoPreset(0)->m_Delay, 2000.0f);
    EXPECT_FLOAT_EQ(m_World->GetEchoPreset(0)->m_Feedback, 0.25f);
    EXPECT_FLOAT_EQ(m_World->GetEchoPreset(0)->m_WetDryMix, 0.5f);
    EXPECT_FLOAT_EQ(m_World->GetEchoPreset(1)->m_Delay, 1.0f);
    EXPECT_FLOAT_EQ(m_World->GetEchoPreset(1)->m_WetDryMix, 1.0f);
    EXPECT_FLOAT_EQ(m_World->GetEchoPreset(2)->m_Delay, 500.0f);
}

TEST(SoundMillibels, ConversionsClampSilenceToTheLowestLevel)
{
    struct SCase
    {
        f32 m_Gain;
        // The level is 2000 * log10(gain), held between -10000 and 0. Gain 0.5 gives -602.06 and
        // so -602. Gain 0.999 gives -0.87 and becomes 0, since the fraction is cut off and not
        // rounded. Zero, negative and NaN gains have no usable logarithm and go to the lowest
        // level, as does 1e-30, which would be -60000.
        s32 m_Millibels;
    } cases[] = {
        {1.0f, 0},      {0.5f, -602},       {0.0f, -10000},          {-0.5f, -10000},  {2.0f, 0},
        {0.25f, -1204}, {0.00001f, -10000}, {std::nanf(""), -10000}, {1e-30f, -10000}, {0.999f, 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(KSoundGainToMillibels(c.m_Gain), c.m_Millibels) << c.m_Gain;
    EXPECT_FLOAT_EQ(KSoundMillibelsToGain(0), 1.0f);
    // The way back is 10 to the power of level / 2000. The fraction lost at -602 makes it 0.50003,
    // hence the tolerance. A level above 0, such as 500, is held at gain 1.
    EXPECT_NEAR(KSoundMillibelsToGain(-602), 0.5f, 0.001f);
    EXPECT_FLOAT_EQ(KSoundMillibelsToGain(-10000), 0.00001f);
    EXPECT_FLOAT_EQ(KSoundMillibelsToGain(500), 1.0f);
}

TEST_F(SoundConfig, PresetsFromTheFileDriveTheReverb)
{
    // The tail after a short burst on a reverb send: silent with every level
    // of the preset at zero, ringing with them at full.
    auto tail = [this](const char* levels)
    {
        EXPECT_TRUE(Open());
        EXPECT_TRUE(Load(std::string("<audio><reverbs><reverb ") + levels + "/></reverbs></audio>"));
        m_World->EnableEffects(true);
        // Slot 0 is the one the single <reverb> element fills. The sound names no slot of its own,
        // so without this default the preset would not shape what is heard.
        m_World->SetDefaultReverbSlot(0);
        CKSoundData* data = LoadWav("burst.wav", Constant(480, 16384));
        EXPECT_NE(m_World->PlaySoundData(data, 1.0f, false), 0u);
        Tick(10);
        // This output is thrown away so that the burst itself does not count; the energy is summed
        // over the 48000 values after it.
        Pull(960);
        std::vector<f32> out = Pull(48000);
        f64 energy = 0;
        for (f32 v : out)
            energy += f64(v) * v;
        return energy;
    };
    // The same burst is played both times, so the difference comes from the preset alone. The two
    // limits lie a factor of a million apart, which leaves room for small changes in the reverb's
    // output.
    EXPECT_LT(tail("room='0' reflections='0' reverb='0'"), 1e-6);
    EXPECT_GT(tail("room='1' reflections='1' reverb='1' decay_time='2'"), 1.0);
}

TEST_F(SoundConfig, StereoPanFollowsTheListener)
{
    ASSERT_TRUE(Open());
    // Side +z, front +x; the cross vector (side × front) is ignored.
    Tick(16, CKVector3(0, 0, 1), CKVector3(1, 0, 0), CKVector3(10, 0, 0));
    // Taken from the world rather than written out, so the case below follows whatever direction
    // the world has derived from side and front.
    const CKVector3 cross = m_World->GetListenerCross();
    struct SCase
    {
        const char* m_Name;
        CKVector3 m_Offset;
        // With s the part of the unit direction along the side vector, left is 0.4 * (1 - s) and
        // right 0.4 * (1 + s), which together make the gain of 0.8. The diagonal has s = 0.707 and
        // gives about 0.117 and 0.683. Front and behind both have s = 0 and sound alike. At the
        // listener there is no direction to normalize, and the pan must fall back to the centre.
        f32 m_Left, m_Right;
    } cases[] = {
        {"front", CKVector3(5, 0, 0), 0.4f, 0.4f},
        {"side", CKVector3(0, 0, 5), 0.0f, 0.8f},
        {"other_side", CKVector3(0, 0, -5), 0.8f, 0.0f},
        {"behind", CKVector3(-5, 0, 0), 0.4f, 0.4f},
        {"at_the_listener", CKVector3(0, 0, 0), 0.4f, 0.4f},
        {"along_the_cross_vector_only", cross * 3.0f, 0.4f, 0.4f},
        {"front_side_diagonal", CKVector3(1, 0, 1), 0.4f * (1 - std::sqrt(0.5f)), 0.4f * (1 + std::sqrt(0.5f))},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // No pan gives -1, so an output that ComputeStereoPan leaves unset fails the check.
        f32 left = -1, right = -1;
        // The position is absolute while the pan depends on the offset from the listener, who
        // stands at x = 10. Without subtracting the listener's position, the side case would come
        // out near the centre.
        m_World->ComputeStereoPan(CKVector3(10, 0, 0) + c.m_Offset, 0.8f, left, right);
        EXPECT_NEAR(left, c.m_Left, 1e-5f);
        EXPECT_NEAR(right, c.m_Right, 1e-5f);
    }
}
