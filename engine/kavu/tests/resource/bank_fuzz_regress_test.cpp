// Bank files against the inputs the resource_bank fuzz target found worth
// keeping, and the seed corpus of that target: a control byte (see
// fuzz/resource_bank.cpp) followed by a bank file written by the managers
// themselves (JX_WRITE_BANK_CORPUS=1 rewrites the files).
#include "tests/support/resource_test_types.h"

#include "jx_core/file/jx_file_memory.h"
#include "kavu/resource/kavu_resource_bank.h"

#include "test_common/seed_corpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

using Bytes = std::vector<u8>;

// Control bits of the fuzz target's first byte.
constexpr u8 kHeadOnly = 1, kTooMuch = 2, kSwapped = 4, kSmallBank = 8, kSmallPools = 16, kFewKeys = 32, kPlain = 64,
             kAniFirst = 128;

using Managers = CBankManagers;

template <class M> void Make(M& manager, const char* name, u32 value, CResourceBank* bank)
{
    auto* r = manager.Get(manager.Load(name, 0, bank));
    ASSERT_NE(r, nullptr);
    r->m_Value = value;
    r->m_Blob.Assign(name);
}

// The control byte, then what the managers save, in the control's byte order.
Bytes Saved(u8 control, bool animation, void (*fill)(Managers&, CResourceBank&))
{
    Managers m;
    CResourceBank bank;
    fill(m, bank);
    CKMemoryFile out;
    EXPECT_TRUE(
        out.Create(8192, eReadWrite, (control & kSwapped) != 0 ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE, "seed"));
    EXPECT_TRUE(animation ? SaveAnimationResources(&out) : SaveGeometryResources(&out));
    Bytes b{control};
    b.insert(b.end(), out.GetData(), out.GetData() + out.GetFileSize());
    bank.ReleaseAll();
    return b;
}

void Level(Managers& m, CResourceBank& bank)
{
    Make(m.mesh, "level/Rock", 1, &bank);
    Make(m.mesh, "level/tree", 2, &bank);
    Make(m.material, "level/moss", 3, &bank);
    Make(m.tree, "level/collision", 4, &bank);
}

void Crowd(Managers& m, CResourceBank& bank)
{
    for (int i = 0; i < 6; ++i)
        Make(m.mesh, ("crowd/m" + std::to_string(i)).c_str(), u32(i), &bank);
}

void Moves(Managers& m, CResourceBank& bank)
{
    Make(m.anim, "hero/run", 10, &bank);
    Make(m.keys, "hero/run_keys", 11, &bank);
    Make(m.keys, "hero/jump_keys", 12, &bank);
}

// A section written by hand: a record whose payload holds bytes no Load
// reads, a record of a class the manager refuses, and one whose name is too
// long; the two other geometry sections empty.
Bytes Unusual()
{
    CSectionWriter w;
    w.U32(16);
    w.U32(3);
    w.Record("odd/extra", "odd/extra", 'KTS2', 5, "blob", 9);
    w.Record("odd/refused", "odd/refused", kUnknownTag, 6, "", 0);
    w.Record(std::string(300, 'n'), "long", 'KTS2', 7, "x", 0);
    for (int i = 0; i < 2; ++i)
    {
        w.U32(0);
        w.U32(0);
    }
    Bytes b{kTooMuch};
    b.insert(b.end(), w.bytes.begin(), w.bytes.end());
    return b;
}

std::vector<std::pair<std::string, Bytes>> SeedCorpus()
{
    return {
        {"geo_native.bin", Saved(0, false, Level)},
        {"geo_swapped_plain.bin", Saved(kSwapped | kPlain | kHeadOnly, false, Level)},
        {"geo_crowd_small.bin", Saved(kSmallBank | kSmallPools | kFewKeys, false, Crowd)},
        {"ani_native.bin", Saved(kAniFirst, true, Moves)},
        {"ani_swapped.bin", Saved(kSwapped | kTooMuch, true, Moves)},
        {"geo_unusual.bin", Unusual()},
    };
}

// The committed seeds are current, and the saved ones load back whole.
TEST(BankFuzzCorpus, SeedsAreCurrentAndLoad)
{
    std::string corpus = JxTest::SeedCorpusDir(__FILE__, "resource_bank_corpus");
    for (const auto& seed : SeedCorpus())
    {
        SCOPED_TRACE(seed.first);
        JxTest::CheckOrWriteSeed(corpus, seed.first, seed.second, "JX_WRITE_BANK_CORPUS");
    }

    // (Seeds first: their writers' managers must be gone before these exist.)
    Bytes seed = SeedCorpus()[0].second;
    Bytes level(seed.begin() + 1, seed.end());
    g_LoadMode = eReadAll;
    Managers m;
    CResourceBank bank;
    CSectionReader reader(level);
    ASSERT_TRUE(reader.opened);
    u32 keys[4];
    u32 count = 0;
    EXPECT_TRUE(LoadGeometryResources(nullptr, &reader.file, &bank, keys, 4, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bank.GetCount(), 4u);
    bank.ReleaseAll();
}

} // namespace
