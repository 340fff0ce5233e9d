// The movers' frame on their own, over a real Box2D world and the frame
// the asset manager runs (body to node, step, node to body): a kinematic
// body that is on is stepped onto the target once, anything else is placed.
#include "jx_objects/mixing/game_beat_travel.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{

using namespace game;

constexpr u32 kMoverFrameMs = 10;

class MoverStep : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no mover is built without a
    // world.
    void SetUp() override { ASSERT_TRUE(m_Physics.Init()); }

    // A mover at `at` with the physic component of `xml` (none when empty).
    CAsset& Mover(const CKVector3& at, const std::string& xml)
    {
        // Held by pointer, so the reference returned for one mover stays valid when the vector
        // grows for the next.
        m_Movers.push_back(std::make_unique<CAsset>());
        CAsset& mover = *m_Movers.back();
        mover.SetPosition(at);
        if (!xml.empty())
        {
            std::string text(xml);
            // Lets the tests write their XML without escapes. Every single quote is replaced, so a
            // value cannot contain one.
            std::replace(text.begin(), text.end(), '\'', '"');
            CKXmlNodeRaw root;
            // EXPECT and not ASSERT, because ASSERT returns without a value and this function
            // returns a reference.
            EXPECT_TRUE(root.Parse(CKStrUTF8(text.c_str())));
            CComponentPhysic* physic = mover.AddComponent<CComponentPhysic>();
            mover.SetPhysic(physic);
            physic->Load(&root);
            physic->PostLoad();
        }
        mover.SyncPhysicBody();
        return mover;
    }
    // The rest of the manager's frame once the movers have moved.
    void FinishFrame(CAsset& mover, u32 dtMs)
    {
        // The two syncs serve the two kinds of move. A placed node hands its position to the body
        // before the step; a stepped body reaches the target during the step, and the second sync
        // brings the node after it.
        mover.SyncPhysicBody();
        m_Physics.Step(dtMs);
        mover.SyncPhysicBody();
    }

    // Declared before m_Movers and so destroyed after them: the world outlives the assets whose
    // bodies are in it.
    CPhysicManager m_Physics;
    std::vector<std::unique_ptr<CAsset>> m_Movers;
};

TEST_F(MoverStep, AKinematicBodyIsSteppedOntoTheTargetOnceAndAnythingElseIsPlaced)
{
    const std::string kinematic = "<component><mode name='m' attached_mode='master_3d'>"
                                  "<shape name='b' type='box' size_x='2' size_z='0.25' is_static='true'/>"
                                  "</mode></component>";
    // The same shape without the attached mode gives a static body, which has to be placed.
    const std::string fixed = "<component><mode name='m'>"
                              "<shape name='b' type='box' size_x='2' size_z='0.25' is_static='true'/>"
                              "</mode></component>";
    const std::string off = "<component enabled='false'><mode name='m' attached_mode='master_3d'>"
                            "<shape name='b' type='box' size_x='2' size_z='0.25' is_static='true'/>"
                            "</mode></component>";
    const CKVector3 from(1.0f, 0.0f, 5.0f);
    // Its length is 0.5, and in a 10 ms frame it asks for a velocity of (30, 40).
    const CKVector3 shortMove(0.3f, 0.0f, 0.4f);
    // Just over half of a Box2D step's cap.
    const CKVector3 longMove(0.0f, 0.0f, 0.5f * b2_maxTranslation + 0.01f);
    const struct
    {
        const char* m_Name;
        // A reference may be bound to the temporary empty string of the last row, because brace
        // initialisation of an aggregate keeps it alive as long as the array.
        const std::string& m_Physic;
        CKVector3 m_Move;
        u32 m_DtMs;
        bool m_Place;
        bool m_Stepped;
    } rows[] = {
        {"kinematic, a short move", kinematic, shortMove, kMoverFrameMs, false, true},
        {"kinematic, at rest", kinematic, CKVector3(), kMoverFrameMs, false, true},
        {"kinematic, longer than half the cap", kinematic, longMove, kMoverFrameMs, false, false},
        {"kinematic, an arrival placed", kinematic, shortMove, kMoverFrameMs, true, false},
        {"kinematic, a frame of no time", kinematic, shortMove, 0, false, false},
        {"kinematic, switched off", off, shortMove, kMoverFrameMs, false, false},
        {"static", fixed, shortMove, kMoverFrameMs, false, false},
        {"no body", std::string(), shortMove, kMoverFrameMs, false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        // Movers of earlier rows stay in the world. They do not disturb this one, since Box2D
        // makes no contact between two bodies when neither is dynamic.
        CAsset& mover = Mover(from, row.m_Physic);
        const CKVector3 to = from + row.m_Move;
        const CKVector2 velocity = StepMover(mover, from, to, row.m_DtMs, row.m_Place);
        // The division runs only for stepped rows, so the row with a frame of 0 ms never divides
        // by zero. The row at rest counts as stepped with a velocity of zero.
        const CKVector2 expected =
            row.m_Stepped ? CKVector2(row.m_Move.x, row.m_Move.z) * (1000.0f / f32(row.m_DtMs)) : CKVector2();
        EXPECT_NEAR(velocity.x, expected.x, 1e-4f);
        EXPECT_NEAR(velocity.y, expected.y, 1e-4f);
        if (const CComponentPhysic* physic = mover.GetPhysic(); physic != nullptr && physic->GetMainBody())
        {
            // A placed body must have no velocity, or the step would carry it beyond the target it
            // already stands on.
            EXPECT_NEAR(physic->GetMainBody()->GetLinearVelocity().y, expected.y, 1e-4f) << "the body's velocity";
        }
        const CKVector3 before = mover.GetWorldPosition();
        EXPECT_NEAR(before.z, row.m_Stepped ? from.z : to.z, 1e-5f) << "a stepped node waits for the step";
        FinishFrame(mover, row.m_DtMs);
        const CKVector3 after = mover.GetWorldPosition();
        EXPECT_NEAR(after.x, to.x, 1e-4f) << "on the target, not past it";
        EXPECT_NEAR(after.z, to.z, 1e-4f) << "on the target, not past it";
    }
}

TEST_F(MoverStep, AStoppedMoverStaysWhereItArrived)
{
    CAsset& mover =
        Mover(CKVector3(0.0f, 0.0f, 2.0f), "<component><mode name='m' attached_mode='master_3d'>"
                                           "<shape name='b' type='box' is_static='true'/></mode></component>");
    CKVector3 at = mover.GetWorldPosition();
    const CKVector3 target = at + CKVector3(0.0f, 0.0f, 0.9f);
    for (int frame = 0; frame < 3; ++frame)
    {
        // The first frame moves from 2 to 2.9, the later ones aim at the spot already reached. A
        // kinematic body keeps its velocity until told otherwise, so without a new zero the 90
        // units a second would add 0.9 in each further frame.
        const CKVector3 next = frame == 0 ? target : at;
        StepMover(mover, at, next, kMoverFrameMs);
        FinishFrame(mover, kMoverFrameMs);
        // Read back from the node and not set to the target, so that a drift would build up and
        // show in the final check.
        at = mover.GetWorldPosition();
    }
    EXPECT_NEAR(at.z, target.z, 1e-4f) << "no drift after the arrival";
}

} // namespace
