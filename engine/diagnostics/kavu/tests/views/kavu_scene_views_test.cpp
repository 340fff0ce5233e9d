// The actor and entity views on the headless display: opened by the
// plug-in's SHOW ACTOR and SHOW ENTITY lines, drawn through the recording
// painter over a small scene.
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"
#include "jx_diagnostics_kavu/views/jx_kavu_scene_views.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/database/kavu_database.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/world/kavu_scene.h"
#include "tests/support/debug_ui_recorder.h"
#include "tests/support/kavu_view_test.h"
#include "tests/support/world_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

using Texts = std::vector<std::string>;

// Each test types a command line at the plug-in, draws the window it opens and compares the
// recorded texts and the display's highlight. The stage is one actor, "hero", holding one entity,
// "Body Part"; the capitals and the blank in that name matter to the lookups by name.
class KavuSceneViews : public kavuviewtest::CViewTest<640, 360>
{
protected:
    void SetUp() override
    {
        CViewTest::SetUp();
        m_Actor = CreateEmptyActor("hero");
        m_Entity = new CEntity();
        m_Entity->SetName("Body Part");
        m_Actor->AddNode(m_Entity);
        // The highlights live in the display and not in a view, so they are cleared before each
        // test as well as after it. A null highlight in a test then means that the command did not
        // set it.
        s_Display->SetHighlightedActor(nullptr);
        s_Display->SetHighlightedEntity(nullptr);
    }
    void TearDown() override
    {
        // The windows go while the manager, the actor and the entity still exist. m_Entity is not
        // deleted here, because an added node goes with its actor. The highlights are cleared last
        // so that the display keeps no pointer to the deleted pair.
        m_Manager->m_Desktop.DeleteWindows();
        delete m_Actor;
        m_Manager.reset();
        s_Display->SetHighlightedActor(nullptr);
        s_Display->SetHighlightedEntity(nullptr);
    }
    // Returns a window only when the desktop's list has grown, so a line that opens nothing gives
    // null even if older windows are there. The line itself must be accepted in both cases.
    CKDebugUIWindow* Open(const char* line)
    {
        const size_t before = m_Manager->m_Desktop.m_Windows.size();
        EXPECT_TRUE(m_Plugin.ExecuteCommand(line));
        return m_Manager->m_Desktop.m_Windows.size() > before ? m_Manager->m_Desktop.m_Windows.back() : nullptr;
    }
    Texts Drawn(CKDebugUIWindow* window)
    {
        // The painter collects across draws; without clearing it, a text from an earlier draw
        // could satisfy a check on this one. The log stays filled afterwards for PlaceOf to read.
        m_Painter.Clear();
        m_Painter.m_DrawnTexts.clear();
        window->Draw(&m_Painter);
        return m_Painter.Texts();
    }
    // "x,y" of the first drawing of a text, as logged; empty when not drawn.
    std::string PlaceOf(const std::string& text) const
    {
        // The comma after the text is part of the match, so a text that is only the beginning of a
        // longer one does not count.
        const std::string head = "DrawTextScaled(" + text + ",";
        for (const std::string& call : m_Painter.m_Log)
        {
            if (call.compare(0, head.size(), head) != 0)
                continue;
            const std::string rest = call.substr(head.size());
            // The second comma ends the pair: from "144,40,..." the first comma is at 3, the
            // search from 4 finds the next at 6, and six characters give "144,40".
            const size_t second = rest.find(',', rest.find(',') + 1);
            return rest.substr(0, second);
        }
        return "";
    }
    static bool Has(const Texts& texts, const std::string& text)
    {
        // Compares whole strings, so the padding before a colon and a blank at the end of a line
        // count too.
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    CDebugPlugin m_Plugin;
    uitest::CRecordingPainter m_Painter;
    CActor* m_Actor = nullptr;
    // Belongs to m_Actor once added. A test that deletes it has to take it out of the actor first,
    // or the actor's deletion in TearDown would meet it again.
    CEntity* m_Entity = nullptr;
};

} // namespace

TEST_F(KavuSceneViews, ActorViewFindsTheActorWithoutRegardToCase)
{
    CKDebugUIWindow* view = Open("KAVU SHOW ACTOR HERO");
    ASSERT_NE(view, nullptr);
    // The title repeats the name as typed, while the highlight below proves that it led to the
    // actor called "hero".
    EXPECT_EQ(std::string(view->GetTitle()), "Kavu Actor: HERO");
    EXPECT_EQ(s_Display->GetHighlightedActor(), m_Actor) << "opening highlights the actor";
    const Texts texts = Drawn(view);
    EXPECT_TRUE(Has(texts, "Actor Group : default")) << "a new actor is in the default group";
    EXPECT_TRUE(Has(texts, "Num Entities : 1"));
    EXPECT_TRUE(Has(texts, "Num Nodes    : 2")) << "the root and the entity";
    EXPECT_TRUE(Has(texts, "Position     : 0.000 0.000 0.000 "));

    // An unknown name still opens a window; only its contents tell that the lookup failed, and
    // none of the actor's counts may appear.
    CKDebugUIWindow* missing = Open("KAVU SHOW ACTOR nobody");
    ASSERT_NE(missing, nullptr);
    const Texts missingTexts = Drawn(missing);
    EXPECT_TRUE(Has(missingTexts, "Actor not found in the scene"));
    EXPECT_FALSE(Has(missingTexts, "Num Entities : 1"));
}

TEST_F(KavuSceneViews, EntityLinesNeedTwoQuotedNamesReadWhole)
{
    EXPECT_EQ(Open("KAVU SHOW ENTITY hero Body"), nullptr) << "no quotes: nothing opens";
    EXPECT_EQ(Open("KAVU SHOW ENTITY \"hero\" Body"), nullptr) << "one quoted name: nothing opens";
    EXPECT_EQ(Open("KAVU SHOW ENTITY \"hero\" \"Body"), nullptr) << "an open quote: nothing opens";

    auto* view = dynamic_cast<CDebugViewEntityWindow*>(Open("KAVU SHOW ENTITY \"hero\" \"body part\""));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetActorName(), "hero");
    // The view keeps the names as they were typed, in small letters here, and does not take over
    // the entity's own spelling.
    EXPECT_STREQ(view->GetText(), "body part");
    EXPECT_EQ(s_Display->GetHighlightedEntity(), m_Entity) << "the entity is found without regard to case";
    EXPECT_EQ(s_Display->GetHighlightedActor(), nullptr);

    // With the command, the first name and the quotes the line comes to 326 characters, so neither
    // the whole line nor the name alone would fit in 256 bytes.
    const std::string longName(300, 'n');
    const std::string line = "KAVU SHOW ENTITY \"hero\" \"" + longName + "\"";
    auto* longView = dynamic_cast<CDebugViewEntityWindow*>(Open(line.c_str()));
    ASSERT_NE(longView, nullptr);
    EXPECT_EQ(std::string(longView->GetText()), longName) << "a name past 255 characters is kept whole";
    EXPECT_EQ(Drawn(longView).back(), "Entity not found in the scene");
}

TEST_F(KavuSceneViews, EntityViewListsTheRenderFlagsBitByBit)
{
    // 0x40 is a bit without a name. User3 is bit 26 and User8 is bit 31, so the numbers and the
    // bits are both five apart.
    EXPECT_STREQ(GetRenderFlagName(0x40), "Unknown");
    EXPECT_STREQ(GetRenderFlagName(0x80000000u), "User8");
    EXPECT_STREQ(GetRenderFlagName(0x4000000), "User3");

    auto* view = dynamic_cast<CDebugViewEntityWindow*>(Open("KAVU SHOW ENTITY \"hero\" \"Body Part\""));
    ASSERT_NE(view, nullptr);
    Texts texts = Drawn(view);
    EXPECT_TRUE(Has(texts, "Actor          : hero"));
    EXPECT_TRUE(Has(texts, "Type           : CEntity"));
    EXPECT_FALSE(Has(texts, "CRenderFlags    : ")) << "no geometry key: nothing below the box";

    m_Entity->SetGeometry(0x7E57);
    // 0x4081 has bits 0, 7 and 14 set and 0x80000040 has bits 6 and 31. The names are expected
    // from the lowest bit up, and a bit without a name still takes its place in the list.
    const u32 masks[] = {0x4081u, 0x80000040u};
    const Texts names[] = {{"Default", "CastShadows", "ReceiveLighting"}, {"Unknown", "User8"}};
    for (u32 i = 0; i < 2; ++i)
    {
        // All bits are cleared first, or the three flags of the first round would still be listed
        // in the second.
        m_Entity->ClearRenderFlag(0xFFFFFFFFu);
        m_Entity->SetRenderFlag(masks[i]);
        ASSERT_EQ(m_Entity->GetRenderFlag() & masks[i], masks[i]);
        texts = Drawn(view);
        const auto labelText = std::find(texts.begin(), texts.end(), "CRenderFlags    : ");
        ASSERT_NE(labelText, texts.end());
        // Makes sure that enough texts follow the label, since the range built on the next line
        // would otherwise run past the end of the list.
        ASSERT_GE(size_t(texts.end() - labelText), names[i].size() + 1);
        EXPECT_EQ(Texts(labelText + 1, labelText + 1 + names[i].size()), names[i]);
        // The first name on the label's line, the others below it at x 144.
        const std::string label = PlaceOf("CRenderFlags    : ");
        // The label stands at x 10, so what follows the third character is its y: "10,40" would
        // put the first name at "144,40". The assertion also stops an empty place before substr(3)
        // could throw on it.
        ASSERT_EQ(label.substr(0, 3), "10,");
        EXPECT_EQ(PlaceOf(names[i][0]), "144," + label.substr(3));
        EXPECT_NE(PlaceOf(names[i][1]), "144," + label.substr(3));
        EXPECT_EQ(PlaceOf(names[i][1]).substr(0, 4), "144,");
    }
    EXPECT_FALSE(Has(texts, "GeometryType   : CGeometryMesh")) << "a key the geometry manager lacks";
}

TEST(KavuPickSegment, TheCentreUnprojectsAtClipDepthsZeroAndAlmostOne)
{
    CKVector3 nearPoint, farPoint;
    ASSERT_TRUE(CDebugViewEntityPickWindow::CentreSegment(CKMatrix4(), CKMatrix4(), &nearPoint, &farPoint));
    EXPECT_EQ(nearPoint, CKVector3(0, 0, 0));
    EXPECT_NEAR(farPoint.z, 0.999f, 1e-6f);
    // A view moved 5 along x and a projection that halves z: the points are
    // back in the world.
    CKMatrix4 view;
    // The offset sits in the fourth row of the matrix. Undoing a shift of -5 brings the centre
    // point to x = 5 in the world.
    view(3, 0) = -5.0f;
    CKMatrix4 projection;
    projection(2, 2) = 0.5f;
    ASSERT_TRUE(CDebugViewEntityPickWindow::CentreSegment(view, projection, &nearPoint, &farPoint));
    EXPECT_NEAR(nearPoint.x, 5.0f, 1e-5f);
    // The far clip depth 0.999 divided by the z scale 0.5 gives 1.998.
    EXPECT_NEAR(farPoint.z, 1.998f, 1e-5f);
    CKMatrix4 flat;
    // A z scale of zero makes the matrix singular, so there is no way back from clip space and the
    // call has to report failure.
    flat(2, 2) = 0.0f;
    EXPECT_FALSE(CDebugViewEntityPickWindow::CentreSegment(CKMatrix4(), flat, &nearPoint, &farPoint))
        << "a projection without an inverse";
}

TEST_F(KavuSceneViews, PickNamesTheEntityAtTheScreensCentreAndKeepsItsTarget)
{
    CScene* scene = CScene::GetInstance();
    ASSERT_NE(scene, nullptr);
    // The test installs its own database and destroys it at the end, so the scene must not already
    // have one.
    ASSERT_EQ(scene->GetDatabase(), nullptr);
    auto* pick = dynamic_cast<CDebugViewEntityPickWindow*>(Open("KAVU SHOW PICK"));
    ASSERT_NE(pick, nullptr);
    EXPECT_STREQ(pick->GetTitle(), "Pick Entity");
    m_Painter.Clear();
    pick->Draw(&m_Painter);
    EXPECT_TRUE(m_Painter.m_Log.empty()) << "no spatial database: not even the window";

    // The crate stands nearer, beside the centre ray; the lid of a second
    // crate lies further along it.
    CActor* crate = CreateEmptyActor("crate");
    auto* lid = new CEntity();
    lid->SetName("lid");
    crate->AddNode(lid);
    auto* side = new CEntity();
    side->SetName("side");
    crate->AddNode(side);
    std::vector<std::unique_ptr<CEntityRenderData>> data;
    // The boxes reach 1 to each side of their centre. The database gets plain pointers while data
    // owns the objects; they stay valid as the vector grows, because only the unique_ptrs move.
    // The order of the calls fixes the indices: data[0] belongs to Body Part.
    auto place = [&data](CEntity* entity, const CKVector3& centre)
    {
        data.push_back(std::make_unique<CEntityRenderData>(entity));
        data.back()->m_WorldBox.m_Centre = centre;
        data.back()->m_WorldBox.m_HalfSize = CKVector3(1, 1, 1);
        data.back()->m_Shown = 1;
        return data.back().get();
    };
    auto* database = new CDatabaseDefault();
    scene->SetDatabase(database);
    ASSERT_EQ(scene->GetRenderDatabase(), database);
    // Seen from the origin along z, Body Part covers z 11 to 13 and the lid 29 to 31. The side box
    // starts at z 5 but spans x 5 to 7, so the centre ray misses it.
    ASSERT_TRUE(database->Insert(place(m_Entity, CKVector3(0, 0, 12))));
    ASSERT_TRUE(database->Insert(place(lid, CKVector3(0, 0, 30))));
    ASSERT_TRUE(database->Insert(place(side, CKVector3(6, 0, 6))));

    CCamera camera;
    s_Display->SetCamera(&camera);
    Drawn(pick);
    EXPECT_STREQ(pick->GetTitle(), "Pick Entity") << "the hit is read at the next draw";
    Texts texts = Drawn(pick);
    EXPECT_STREQ(pick->GetTitle(), "Picked entity : Body Part");
    EXPECT_STREQ(pick->GetActorName(), "hero");
    EXPECT_EQ(pick->GetShownEntity(), m_Entity);
    EXPECT_EQ(s_Display->GetHighlightedEntity(), m_Entity);
    EXPECT_TRUE(Has(texts, "Actor          : hero"));

    // Without a camera, and with nothing on the ray, the target stays.
    s_Display->SetCamera(nullptr);
    // Two draws follow each change, because a cast made in one draw is answered in the next.
    Drawn(pick);
    Drawn(pick);
    EXPECT_STREQ(pick->GetTitle(), "Picked entity : Body Part");
    s_Display->SetCamera(&camera);
    // From x 50, y 50 the ray passes all three boxes, which lie within x -1 to 7 and y -1 to 1.
    camera.SetPosition(CKVector3(50, 50, 0));
    Drawn(pick);
    Drawn(pick);
    EXPECT_STREQ(pick->GetTitle(), "Picked entity : Body Part");
    EXPECT_EQ(pick->GetShownEntity(), m_Entity);

    // Hidden nearer entity: the next one along the ray.
    camera.SetPosition(CKVector3(0, 0, 0));
    data[0]->m_Shown = 0;
    Drawn(pick);
    texts = Drawn(pick);
    EXPECT_STREQ(pick->GetTitle(), "Picked entity : lid");
    EXPECT_STREQ(pick->GetActorName(), "crate");
    EXPECT_EQ(s_Display->GetHighlightedEntity(), lid);

    // Through a ring the cast waits for the render side; a hit whose entity
    // is gone by the next draw is left alone.
    data[0]->m_Shown = 1;
    {
        // While the ring exists, render commands wait until Drain runs them and returns their
        // names. Two draws leave just one ray cast in it, so a pending cast holds back another.
        KavuTest::CSceneCommandRing ring;
        Drawn(pick);
        EXPECT_TRUE(pick->IsCastPending());
        Drawn(pick);
        EXPECT_STREQ(pick->GetTitle(), "Picked entity : lid") << "no answer yet";
        EXPECT_EQ(ring.Drain(), (std::vector<std::string>{"CDebugPickRenderCommandRayCast"}));
        // The drained cast has already hit Body Part. The render data leaves the database and the
        // node leaves the actor before the entity is deleted, and the null pointer marks it as
        // gone.
        database->Remove(data[0].get());
        m_Actor->RemoveNode(m_Entity);
        delete m_Entity;
        m_Entity = nullptr;
        Drawn(pick);
        EXPECT_STREQ(pick->GetTitle(), "Picked entity : lid") << "the hit's entity is no longer in the scene";
        // A view closed while its cast is queued.
        ASSERT_TRUE(m_Plugin.ExecuteCommand("KAVU SHOW PICK"));
        auto* closing = dynamic_cast<CDebugViewEntityPickWindow*>(m_Manager->m_Desktop.m_Windows.back());
        ASSERT_NE(closing, nullptr);
        closing->Draw(&m_Painter);
        EXPECT_TRUE(closing->IsCastPending());
        // Both pick windows are gone after this, so neither pointer may be used again. The drain
        // that follows runs the queued cast without its view, while the database still exists.
        m_Manager->m_Desktop.DeleteWindows();
        ring.Drain();
    }
    // The camera is a local, so the display has to let go of it before the test ends. Then the
    // database goes before the render data it points to, and the render data before the crate's
    // entities.
    s_Display->SetCamera(nullptr);
    scene->DestroyDatabase();
    data.clear();
    delete crate;
}
