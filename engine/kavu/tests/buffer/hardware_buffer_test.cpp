// Hardware buffer records and the manager's registry: handles, records in
// both stream forms and byte orders, sharing by content CRC, and refusals.
#include "tests/support/buffer_test_support.h"
#include "tests/support/scene_test_support.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Gives each test its own manager with the class factory in place. The scope is declared before
// the manager, so it is destroyed after it, and TearDown runs while both still exist.
class HardwareBuffers : public testing::Test
{
protected:
    // The manager leaves registered buffers alive: delete what a test kept.
    void TearDown() override
    {
        // The handles are gathered first because DeleteBuffer changes the registry, which must not
        // happen while ForEachBuffer is walking it.
        std::vector<u32> handles;
        m_Manager.ForEachBuffer([&](u32 handle, CHardwareBufferBase*) { handles.push_back(handle); });
        for (u32 handle : handles)
            m_Manager.DeleteBuffer(handle);
    }

    CFactoryScope m_Factory;
    CHardwareBufferManager m_Manager;
};

TEST_F(HardwareBuffers, HandlesAreConsecutiveAndCreationHonoursTheCount)
{
    u32 a = m_Manager.CreateBuffer(0x37, 10);
    u32 b = m_Manager.CreateBuffer('KFBU', 0);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(m_Manager.GetBuffer(a)->GetSize(), 10u);
    EXPECT_EQ(m_Manager.GetBuffer(a)->GetHandle(), a);
    EXPECT_EQ(m_Manager.GetBuffer(b)->GetSize(), 0u);
    EXPECT_EQ(m_Manager.GetBuffer(b)->GetData(), nullptr);
    // A refused creation returns 0 and uses up no handle: after this and the next refusal the
    // following buffer still gets b + 1.
    EXPECT_EQ(m_Manager.CreateBuffer(0x36, 4), 0u);
    EXPECT_EQ(m_Manager.CreateBuffer('KNOD', 4), 0u); // a class, but no buffer
    EXPECT_EQ(m_Manager.GetBuffer(0), nullptr);
    // The free functions work on the fixture's manager, which is why the handle continues its
    // sequence.
    EXPECT_EQ(CreateVertexBuffer(0x15, 2), b + 1);
    EXPECT_NE(GetVertexBuffer(b + 1), nullptr);
    EXPECT_EQ(GetVertexBuffer(b), nullptr); // a face buffer
    // Releasing the last reference deletes the buffer and its handle.
    m_Manager.GetBuffer(a)->Release();
    EXPECT_EQ(m_Manager.GetBuffer(a), nullptr);
    m_Manager.GetBuffer(b)->Release();
    m_Manager.GetBuffer(b + 1)->Release();
    EXPECT_EQ(m_Manager.GetCount(), 0u);

    // A buffer without a handle is left alone at 0.
    CVertexBuffer<CVertex2D> loose;
    // The buffer lies on the stack, so a release that deleted it would corrupt memory. The count
    // must also stay at 0 and not go negative.
    loose.Release();
    EXPECT_EQ(loose.GetRefCount(), 0);
}

TEST_F(HardwareBuffers, RecordsRoundTripByteForByteInBothByteOrders)
{
    for (bool swapped : {false, true})
    {
        for (u32 tag : kBufferTags)
        {
            std::unique_ptr<CHardwareBufferBase> buffer(MakeBuffer(tag, 5, tag));
            ASSERT_NE(buffer, nullptr);
            SMemoryStream out(swapped);
            ASSERT_TRUE(m_Manager.SaveBufferRecord(buffer.get(), &out.m_File));
            Bytes first = out.GetBytes();
            // CRC, payload size, tag, then the payload beginning with the tag.
            u32 head[4];
            SReadStream in(first, swapped);
            for (u32& w : head)
                ASSERT_TRUE(KStreamReadU32(&in.m_File, &w));
            // The CRC is taken over the elements as they lie in memory, so it is the same number
            // whichever byte order the stream uses.
            EXPECT_EQ(head[0], KCRC32Buffer(buffer->GetData(), buffer->GetElementSize() * 5));
            // The size covers the payload only. The three words before it, CRC, size and tag, make
            // up the 12 bytes taken off.
            EXPECT_EQ(head[1], first.size() - 12);
            EXPECT_EQ(head[2], tag);
            EXPECT_EQ(head[3], tag);

            // A new stream is needed because the first one has already moved 16 bytes into the
            // record.
            SReadStream again(first, swapped);
            u32 handle = m_Manager.LoadBufferRecord(&again.m_File);
            ASSERT_NE(handle, 0u) << std::hex << tag;
            CHardwareBufferBase* loaded = m_Manager.GetBuffer(handle);
            EXPECT_EQ(loaded->GetContentCrc(), head[0]);
            ASSERT_EQ(loaded->GetSize(), 5u);
            EXPECT_EQ(std::memcmp(loaded->GetData(), buffer->GetData(), 5 * buffer->GetElementSize()), 0);
            SMemoryStream back(swapped);
            ASSERT_TRUE(m_Manager.SaveBufferRecord(loaded, &back.m_File));
            EXPECT_EQ(back.GetBytes(), first) << std::hex << tag << (swapped ? " swapped" : "");
            // The swapped pass builds the same contents again, with the same CRC, tag and size. If
            // this buffer stayed registered, that pass would get it back as a shared one and never
            // decode the swapped payload.
            loaded->Release();
        }
    }
}

TEST_F(HardwareBuffers, ElementWiseFormsRoundTripByteForByte)
{
    for (bool swapped : {false, true})
    {
        for (u32 tag : kBufferTags)
        {
            std::unique_ptr<CHardwareBufferBase> buffer(MakeBuffer(tag, 4, 3));
            SMemoryStream out(swapped);
            ASSERT_TRUE(buffer->WriteElements(&out.m_File));
            // Starts empty, so the count and the elements found afterwards can only have come from
            // the stream.
            std::unique_ptr<CHardwareBufferBase> back(MakeBuffer(tag, 0, 0));
            SReadStream in(out.GetBytes(), swapped);
            ASSERT_TRUE(back->ReadElements(&in.m_File)) << std::hex << tag;
            ASSERT_EQ(back->GetSize(), 4u);
            SMemoryStream again(swapped);
            ASSERT_TRUE(back->WriteElements(&again.m_File));
            // Comparing the written streams also covers the flexible buffer, which the memory
            // comparison below has to leave out.
            EXPECT_EQ(again.GetBytes(), out.GetBytes()) << std::hex << tag;
            // Everything but the instance elements comes back in place.
            u32 bytes = buffer->GetElementSize() * 4;
            if (tag != 'VBFL')
            {
                EXPECT_EQ(std::memcmp(back->GetData(), buffer->GetData(), bytes), 0) << std::hex << tag;
            }
            // Face and sequence buffers: both forms agree in native order.
            if (!swapped && (tag == 'KFBU' || tag == 'KSEQ'))
            {
                SMemoryStream raw;
                ASSERT_TRUE(buffer->WriteRaw(&raw.m_File));
                EXPECT_EQ(raw.GetBytes(), out.GetBytes());
            }
        }
    }
}

TEST_F(HardwareBuffers, ColoursSurviveASaveAndLoad)
{
    // The colour word 0xAARRGGBB lies in memory as B, G, R, A; the stored
    // record keeps that layout, so a loaded vertex has its own colour back.
    auto* vb = static_cast<CVertexBufferBase*>(CFactory::CreateObject(0x6037));
    std::unique_ptr<CHardwareBufferBase> buffer(vb);
    vb->SetSize(1);
    CGenericVertex v;
    v.m_Colour0 = 0x11223344;
    v.m_Tangent = CKVector3(0, 0, 1);
    vb->SetVertex(0, v);
    SMemoryStream out;
    ASSERT_TRUE(vb->Save(&out.m_File));
    std::unique_ptr<CVertexBufferBase> back(static_cast<CVertexBufferBase*>(CFactory::CreateObject(0x6037)));
    ASSERT_TRUE(back->Load(out.Rewind()));
    CGenericVertex w;
    back->GetVertex(0, w);
    EXPECT_EQ(w.m_Colour0, 0x11223344u);
    EXPECT_TRUE(Near(w.m_Tangent, CKVector3(0, 0, 1)));
}

TEST_F(HardwareBuffers, SharingByContentCrcTagAndSize)
{
    std::unique_ptr<CHardwareBufferBase> source(MakeBuffer(0x37, 3, 9));
    SMemoryStream out;
    // The same record is stored twice in a row, so the second load meets a CRC that is already
    // registered.
    ASSERT_TRUE(m_Manager.SaveBufferRecord(source.get(), &out.m_File));
    ASSERT_TRUE(m_Manager.SaveBufferRecord(source.get(), &out.m_File));
    Bytes both = out.GetBytes();
    SReadStream in(both);
    u32 a = m_Manager.LoadBufferRecord(&in.m_File);
    u32 b = m_Manager.LoadBufferRecord(&in.m_File);
    EXPECT_EQ(a, b);
    // The second load added a reference to the first buffer and made no new one. Each load
    // therefore needs its own release.
    EXPECT_EQ(m_Manager.GetBuffer(a)->GetRefCount(), 2);
    EXPECT_EQ(in.m_File.GetPosition(), in.m_File.GetFileSize()); // the payload was skipped

    // A record with the known CRC but another tag or size is not shared.
    const u32 crc = m_Manager.GetBuffer(a)->GetContentCrc();
    // The record is written by hand as CRC, payload size, tag and payload, so that the CRC of the
    // first buffer can be paired with a buffer of another class and count.
    SMemoryStream forged;
    std::unique_ptr<CHardwareBufferBase> other(MakeBuffer(0x35, 2, 1));
    ASSERT_TRUE(KStreamWriteU32(&forged.m_File, crc));
    ASSERT_TRUE(KStreamWriteU32(&forged.m_File, GetSaveSize(other.get())));
    ASSERT_TRUE(KStreamWriteU32(&forged.m_File, 0x35));
    ASSERT_TRUE(other->Save(&forged.m_File));
    SReadStream forgedIn(forged.GetBytes());
    u32 c = m_Manager.LoadBufferRecord(&forgedIn.m_File);
    ASSERT_NE(c, 0u);
    EXPECT_NE(c, a);
    EXPECT_EQ(m_Manager.GetBuffer(c)->GetClassTag(), 0x35u);
    // The mismatched record must not have taken a reference on the buffer whose CRC it names.
    EXPECT_EQ(m_Manager.GetBuffer(a)->GetRefCount(), 2);
    // Deleting it leaves the first buffer shared.
    m_Manager.GetBuffer(c)->Release();
    // Both buffers came from records naming the same CRC. Removing the second must not remove the
    // entry that belongs to the first.
    EXPECT_EQ(m_Manager.GetSharedCount(), 1u);

    // After the shared buffer is gone a record with its CRC makes a new one.
    m_Manager.GetBuffer(a)->Release();
    m_Manager.GetBuffer(a)->Release();
    EXPECT_EQ(m_Manager.GetSharedCount(), 0u);
    SReadStream third(both);
    u32 d = m_Manager.LoadBufferRecord(&third.m_File);
    // The handle of a deleted buffer is not given out again here, so an old handle cannot reach
    // the new buffer by accident.
    EXPECT_NE(d, a);
    EXPECT_EQ(m_Manager.GetBuffer(d)->GetRefCount(), 1);
    m_Manager.GetBuffer(d)->Release();

    // A record naming the CRC of other contents is not shared with a later
    // record of those contents.
    std::unique_ptr<CHardwareBufferBase> truth(MakeBuffer(0x37, 3, 21));
    // Same tag and same count as the other buffer, only other contents, so tag and size cannot
    // tell the two apart. If the first load were registered under the CRC its record states, the
    // second load would return that buffer with the wrong vertices.
    std::unique_ptr<CHardwareBufferBase> liar(MakeBuffer(0x37, 3, 22));
    SMemoryStream lying;
    ASSERT_TRUE(KStreamWriteU32(&lying.m_File, truth->ComputeContentCrc()));
    ASSERT_TRUE(KStreamWriteU32(&lying.m_File, GetSaveSize(liar.get())));
    ASSERT_TRUE(KStreamWriteU32(&lying.m_File, 0x37));
    ASSERT_TRUE(liar->Save(&lying.m_File));
    ASSERT_TRUE(m_Manager.SaveBufferRecord(truth.get(), &lying.m_File));
    SReadStream lyingIn(lying.GetBytes());
    const u32 g = m_Manager.LoadBufferRecord(&lyingIn.m_File);
    const u32 h = m_Manager.LoadBufferRecord(&lyingIn.m_File);
    ASSERT_NE(g, h);
    // Three vertices of 44 bytes. The second buffer must hold the contents its CRC was computed
    // from.
    EXPECT_EQ(std::memcmp(m_Manager.GetBuffer(h)->GetData(), truth->GetData(), 3 * 44), 0);
    m_Manager.GetBuffer(g)->Release();
    m_Manager.GetBuffer(h)->Release();

    // CRC 0 is never shared.
    SMemoryStream zero;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(KStreamWriteU32(&zero.m_File, 0));
        ASSERT_TRUE(KStreamWriteU32(&zero.m_File, GetSaveSize(source.get())));
        ASSERT_TRUE(KStreamWriteU32(&zero.m_File, 0x37));
        ASSERT_TRUE(source->Save(&zero.m_File));
    }
    SReadStream zeroIn(zero.GetBytes());
    u32 e = m_Manager.LoadBufferRecord(&zeroIn.m_File);
    u32 f = m_Manager.LoadBufferRecord(&zeroIn.m_File);
    // The two records are identical, so with any CRC that matched the contents they would have
    // shared one buffer.
    EXPECT_NE(e, f);
    EXPECT_EQ(m_Manager.GetSharedCount(), 0u);
    m_Manager.GetBuffer(e)->Release();
    m_Manager.GetBuffer(f)->Release();
}

TEST_F(HardwareBuffers, SaveAllAndLoadAllReportTheRealResult)
{
    u32 a = m_Manager.CreateBuffer(0x1817, 2);
    u32 b = m_Manager.CreateBuffer('KSEQ', 1);
    SMemoryStream none;
    // A buffer marked as saved is left out by SaveAll. With both marked, the block is just a zero
    // count of four bytes.
    m_Manager.GetBuffer(a)->SetSaved(true);
    m_Manager.GetBuffer(b)->SetSaved(true);
    ASSERT_TRUE(m_Manager.SaveAll(&none.m_File));
    EXPECT_EQ(none.GetBytes(), (Bytes{0, 0, 0, 0}));
    // Only this buffer is written now, so the count in front of the block is 1, with its low byte
    // first.
    m_Manager.GetBuffer(b)->SetSaved(false);
    SMemoryStream all;
    ASSERT_TRUE(m_Manager.SaveAll(&all.m_File));
    Bytes block = all.GetBytes();
    EXPECT_EQ(block[0], 1);
    SReadStream in(block);
    EXPECT_TRUE(m_Manager.LoadAll(&in.m_File));
    // Two created buffers and one loaded. The load does not share with the buffer it was saved
    // from, which came from CreateBuffer and not from a record.
    EXPECT_EQ(m_Manager.GetCount(), 3u);

    // A full stream fails the save; a short block or a refused record fails
    // the load.
    CKMemoryFile tiny;
    // Six bytes have room for the four-byte count but only for half of the word that follows it.
    ASSERT_TRUE(tiny.Create(6, eReadWrite, KFILE_FLAG_NATIVE, "tiny"));
    EXPECT_FALSE(m_Manager.SaveAll(&tiny));
    SReadStream cut(Bytes(block.begin(), block.end() - 3));
    EXPECT_FALSE(m_Manager.LoadAll(&cut.m_File));
    Bytes many = block;
    // Raises the count to 2 while the block still holds one record, so the load runs out of data
    // at the second.
    many[0] = 2;
    SReadStream tooMany(many);
    EXPECT_FALSE(m_Manager.LoadAll(&tooMany.m_File));
}

TEST_F(HardwareBuffers, UnknownClassesAndHugeCountsAreSkippedByTheirPayloadSize)
{
    std::unique_ptr<CHardwareBufferBase> good(MakeBuffer('KFBU', 2, 5));
    SMemoryStream out;
    // The count of three records. Each begins with CRC, payload size and tag, and the size is what
    // lets a refused record be stepped over. The second one's payload is 12 bytes: the tag again,
    // a count of 0x10000000 and one more word. At 44 bytes a vertex that count needs 0x2C0000000
    // bytes, which does not fit in 32 bits.
    ASSERT_TRUE(KStreamWriteU32(&out.m_File, 3));
    // An unknown class with a payload of 5 bytes.
    for (u32 w : {0x12345678u, 5u, u32('ZZZZ')})
        ASSERT_TRUE(KStreamWriteU32(&out.m_File, w));
    ASSERT_TRUE(out.m_File.Write("abcde", 5));
    // A vertex buffer whose count times stride passes 4 GB.
    for (u32 w : {0x9ABCDEF0u, 12u, 0x37u, 0x37u, 0x10000000u, 0u})
        ASSERT_TRUE(KStreamWriteU32(&out.m_File, w));
    ASSERT_TRUE(m_Manager.SaveBufferRecord(good.get(), &out.m_File));
    SReadStream in(out.GetBytes());
    // The result is false because of the refusals, yet loading goes on: the good face buffer at
    // the end is still registered, and the stream ends exactly after it.
    EXPECT_FALSE(m_Manager.LoadAll(&in.m_File)); // two records refused
    EXPECT_EQ(m_Manager.GetCount(), 1u);
    EXPECT_EQ(in.m_File.GetPosition(), in.m_File.GetFileSize());

    // The same for a flexible buffer and a record whose payload passes the
    // stream's end.
    SMemoryStream flex;
    for (u32 w : {1u, 20u, u32('VBFL'), u32('VBFL'), 0x1u, 0u, 0x20000000u, 0u})
        ASSERT_TRUE(KStreamWriteU32(&flex.m_File, w));
    SReadStream flexIn(flex.GetBytes());
    // Starts as false so that the check below proves the loader sets it. A handle of 0 with ok
    // true means the record was refused but skipped cleanly, so the caller can go on to the next.
    bool ok = false;
    // The payload of 20 bytes is five words: tag, two format words, a count of 0x20000000 and one
    // word of data. That count reaches 4 GB with as little as 8 bytes a vertex.
    EXPECT_EQ(m_Manager.LoadBufferRecord(&flexIn.m_File, &ok), 0u);
    EXPECT_TRUE(ok);
    // Vertices of a format without elements, in both stream forms.
    SMemoryStream none;
    for (u32 w : {0u, 16u, u32('VBFL'), u32('VBFL'), 0u, 0u, 12u})
        ASSERT_TRUE(KStreamWriteU32(&none.m_File, w));
    // Kept in a variable because it is read twice, as a whole record and from its middle.
    const Bytes noneBytes = none.GetBytes();
    SReadStream noneIn(noneBytes);
    EXPECT_EQ(m_Manager.LoadBufferRecord(&noneIn.m_File, &ok), 0u);
    EXPECT_TRUE(ok);
    // Skips the 12-byte record header and the tag at the start of the payload. What is left, two
    // zero format words and a count of 12, is what ReadElements expects.
    SReadStream elements(Bytes(noneBytes.begin() + 16, noneBytes.end()));
    CVertexBufferFlexible flexible;
    EXPECT_FALSE(flexible.ReadElements(&elements.m_File));
    SReadStream past(Bytes{0, 0, 0, 0, 100, 0, 0, 0, 0x37, 0, 0, 0});
    EXPECT_EQ(m_Manager.LoadBufferRecord(&past.m_File, &ok), 0u);
    // The header claims 100 bytes of payload but the stream ends right after it. There is no next
    // record to move to, so here ok has to be false, unlike in the refusals above.
    EXPECT_FALSE(ok);
}

TEST_F(HardwareBuffers, ClonesCopyTheVertices)
{
    for (u32 tag : {0x7837u, u32('VBFL')})
    {
        std::unique_ptr<CHardwareBufferBase> source(MakeBuffer(tag, 3, 4));
        auto* vb = static_cast<CVertexBufferBase*>(source.get());
        // Clone returns a handle and not a pointer. The copy is registered with the manager and
        // has a reference of its own, while the source stays owned by the unique_ptr.
        u32 handle = vb->Clone();
        CVertexBufferBase* clone = GetVertexBuffer(handle);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetFormat(), vb->GetFormat());
        EXPECT_EQ(clone->GetInstanceFormat(), vb->GetInstanceFormat());
        ASSERT_EQ(clone->GetSize(), 3u);
        EXPECT_EQ(std::memcmp(clone->GetData(), vb->GetData(), 3 * vb->GetElementSize()), 0);
        clone->Release();
    }
}

TEST(FaceAndSequenceBuffers, IndexFormatEmptyBuffersAndSwappedWords)
{
    CFaceBuffer faces;
    EXPECT_EQ(faces.GetIndexFormat(), INDEX_FORMAT_16);
    SMemoryStream empty;
    // An empty buffer still writes its count, so the stream holds one zero word and not nothing.
    ASSERT_TRUE(faces.WriteElements(&empty.m_File));
    EXPECT_EQ(empty.GetBytes(), (Bytes{0, 0, 0, 0}));

    CSequenceBuffer sequences;
    sequences.SetSize(1);
    // The values are chosen so that every byte of the last two fields differs and a missing or
    // partial swap shows.
    sequences.GetSequences()[0] = CMeshSequence{1, 6, 3, 0x01020304, 0xAABBCCDD};
    SMemoryStream swapped(true);
    ASSERT_TRUE(sequences.WriteElements(&swapped.m_File));
    Bytes b = swapped.GetBytes();
    // Four bytes for the count plus 20 for the sequence, which is five words. The second word
    // fills bytes 8 to 11, so its value 6 ends up in byte 11 when stored big-endian, and the last
    // two words fill bytes 16 to 23.
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(b[3], 1); // the count, big-endian
    EXPECT_EQ(b[11], 6);
    EXPECT_EQ((Bytes(b.begin() + 16, b.begin() + 24)), (Bytes{1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD}));
    CSequenceBuffer back;
    SReadStream in(b, true);
    ASSERT_TRUE(back.ReadElements(&in.m_File));
    EXPECT_EQ(back.GetSequences()[0].m_ListCount, 0x01020304u);
    EXPECT_EQ(back.GetSequences()[0].m_MaterialKey, 0xAABBCCDDu);
    // The copy belongs to the caller, who has to give it back through KMemory::Free. Its 20 bytes
    // are the single sequence, without the count that the stream form puts in front.
    void* copy = back.CopyLocalData();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, back.GetData(), 20), 0);
    KMemory::Free(copy);
}

} // namespace
