// The seed corpus of the scene_records fuzz target: node trees and buffer
// blocks written by the scene classes themselves, after a control byte (see
// fuzz/scene_records.cpp). JX_WRITE_SCENE_CORPUS=1 rewrites the files.
#include "tests/support/buffer_test_support.h"
#include "tests/support/scene_test_support.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_node.h"

#include "test_common/seed_corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Each seed is one control byte followed by a stream that the scene classes write: TreeSeed saves
// a small node tree, BufferSeed a counted run of buffer records, and WithControl joins byte and
// stream. The corpus test builds the whole list in a child process and compares it with the files
// on disk, or writes them. The load test cuts the control byte off again and feeds the rest to the
// loaders.
constexpr u8 kBufferBlock = 1, kSceneSwapped = 2;

void DestroyRegressTree(CNode* node)
{
    while (node->GetChildCount() != 0)
    {
        CNode* child = node->GetChild(node->GetChildCount() - 1);
        // Detaching first lowers the child count, which ends the loop, and leaves no link to a
        // child that is about to be deleted.
        child->Detach(false);
        DestroyRegressTree(child);
    }
    delete node;
}

Bytes WithControl(u8 control, const Bytes& body)
{
    Bytes b(body.size() + 1);
    b[0] = control;
    std::copy(body.begin(), body.end(), b.begin() + 1);
    return b;
}

Bytes TreeSeed(bool swapped)
{
    CRootNode root;
    root.SetName("root");
    CNode body, arm;
    CCameraEx camera;
    body.SetName("Body");
    body.SetFileName("actors/hero/body");
    body.SetPropertyString("CastShadows");
    body.GetBaseTransformer().SetPosition(CKVector3(1, 2, 3));
    arm.SetName("Arm");
    camera.SetName("Camera");
    EXPECT_TRUE(body.SetParent(&root, false));
    EXPECT_TRUE(arm.SetParent(&body, false));
    EXPECT_TRUE(camera.SetParent(&root, false));
    SMemoryStream out(swapped);
    EXPECT_TRUE(root.SaveTree(&out.m_File));
    // The nodes are locals, destroyed in reverse order of declaration, so the links are cut while
    // every node still exists. Arm hangs under body, hence the second call.
    root.DetachAllChildren();
    body.DetachAllChildren();
    return WithControl(swapped ? kSceneSwapped : 0, out.GetBytes());
}

Bytes BufferSeed(bool swapped, bool unusual)
{
    CHardwareBufferManager manager;
    std::vector<std::unique_ptr<CHardwareBufferBase>> buffers;
    for (u32 tag : kBufferTags)
        buffers.emplace_back(MakeBuffer(tag, 3, tag & 0xFF));
    SMemoryStream out(swapped);
    // The count goes ahead of the records, so it must include the two extra ones written below.
    u32 records = u32(buffers.size()) + (unusual ? 2 : 0);
    EXPECT_TRUE(KStreamWriteU32(&out.m_File, records));
    for (auto& b : buffers)
        EXPECT_TRUE(manager.SaveBufferRecord(b.get(), &out.m_File));
    if (unusual)
    {
        // The first record again (shared by CRC), and an unknown class.
        EXPECT_TRUE(manager.SaveBufferRecord(buffers[0].get(), &out.m_File));
        for (u32 w : {0x1234u, 4u, u32('ZZZZ'), 0u})
            EXPECT_TRUE(KStreamWriteU32(&out.m_File, w));
    }
    // 1 marks a buffer block and 2 swapped byte order, so a swapped block gets 1 | 2 = 3, while a
    // swapped tree gets 2.
    return WithControl(u8(kBufferBlock | (swapped ? kSceneSwapped : 0)), out.GetBytes());
}

std::vector<std::pair<std::string, Bytes>> SceneSeedCorpus()
{
    // Braced entries are evaluated in order, so the swapped tree takes later node ids than the
    // native one. Reordering the two trees changes their bytes.
    return {
        {"tree_native.bin", TreeSeed(false)},
        {"tree_swapped.bin", TreeSeed(true)},
        {"buffers_native.bin", BufferSeed(false, false)},
        {"buffers_swapped.bin", BufferSeed(true, false)},
        {"buffers_unusual.bin", BufferSeed(false, true)},
    };
}

// Trees carry their node ids, which count up across the whole program: the
// seeds are made and checked as a fresh program makes them, in a child that
// runs this test alone. The child's exit code counts the stale seeds.
TEST(SceneFuzzCorpus, SeedsAreCurrent)
{
    // The "fast" style would fork with the id counter already advanced by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string corpus = JxTest::SeedCorpusDir(__FILE__, "scene_records_corpus");
    EXPECT_EXIT(
        {
            CFactoryScope factory;
            int stale = 0;
            for (const auto& seed : SceneSeedCorpus())
            {
                const std::string path = corpus + seed.first;
                if (JxTest::WritingSeeds("JX_WRITE_SCENE_CORPUS"))
                {
                    // The temporary stream closes at the end of this statement, so its bytes are
                    // flushed before std::exit.
                    std::ofstream(path, std::ios::binary)
                        .write(reinterpret_cast<const char*>(seed.second.data()), std::streamsize(seed.second.size()));
                    continue;
                }
                std::ifstream in(path, std::ios::binary);
                // The extra parentheses keep this from being parsed as a function declaration. A
                // missing file reads as empty.
                const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (!in.is_open() || committed != seed.second)
                {
                    std::fprintf(stderr, "stale or missing seed %s (JX_WRITE_SCENE_CORPUS=1 rewrites it)\n",
                                 path.c_str());
                    ++stale;
                }
            }
            std::exit(stale);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SceneFuzzCorpus, SeedsLoadWhole)
{
    CFactoryScope factory;
    for (bool swapped : {false, true})
    {
        Bytes tree = TreeSeed(swapped);
        SReadStream in(Bytes(tree.begin() + 1, tree.end()), swapped);
        CNode* root = CNode::LoadTree(&in.m_File);
        ASSERT_NE(root, nullptr);
        // The lookup ignores case and reaches below the direct children: Arm sits under Body.
        EXPECT_NE(root->FindChild("arm"), nullptr);
        EXPECT_NE(dynamic_cast<CCameraEx*>(root->FindChild("camera")), nullptr);
        DestroyRegressTree(root);
    }
    Bytes block = BufferSeed(false, true);
    CHardwareBufferManager manager;
    SReadStream in(Bytes(block.begin() + 1, block.end()));
    EXPECT_FALSE(manager.LoadAll(&in.m_File)); // the unknown class is refused
    // The good records before the refused one stay loaded, and the repeated record adds no buffer.
    EXPECT_EQ(manager.GetCount(), std::size(kBufferTags));
    // Handles are collected first so that no buffer is deleted while ForEachBuffer is still
    // walking them.
    std::vector<u32> handles;
    manager.ForEachBuffer([&](u32 h, CHardwareBufferBase*) { handles.push_back(h); });
    for (u32 h : handles)
        manager.DeleteBuffer(h);
}

} // namespace
