// The Pyro binding: the device's draw records, the texture adaptor, the
// file adaptor, the loading of effect files into entities, and the values
// a record is drawn with on the render side.
#include "kavu_particles/pyro/kavu_pyro_device.h"
#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "tests/support/particle_test_support.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/image/jx_image.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kavu;
using namespace ParticleTest;

namespace
{

using PyroGraphics = PyroParticles::PyroGraphics::IVertexBuffer2;

// Uploads quads quads of bytes of value fill and draws them.
void UploadAndDraw(CKPyroDevice& device, PyroGraphics* buffer, u32 quads, u8 fill)
{
    // A quad is four vertices of PYRO_VERTEX_SIZE bytes, so at 48 bytes a vertex two quads upload
    // 384 bytes. One fill value throughout lets a test tell from a single byte which upload a
    // record holds.
    std::vector<u8> bytes(size_t(quads) * 4 * PYRO_VERTEX_SIZE, fill);
    buffer->CopyData(bytes.data(), 0, s32(bytes.size()), 1);
    device.DrawQuads(buffer, 0, s32(quads), 0);
}

// Builds a whole BMP file in memory through the image's own writer, so that the texture tests have
// bytes an image reader accepts. The checks are EXPECT and not ASSERT because gtest's fatal checks
// need a function that returns void.
std::vector<u8> BmpBytes(u32 width, u32 height)
{
    CKImage image;
    EXPECT_TRUE(image.Create(width, height, KIMAGE_FORMAT_BGR24));
    // Rows are taken as packed at 3 bytes a pixel, which gives 12 bytes for a 2 by 2 image.
    std::memset(image.GetPixels(), 0x80, size_t(width) * height * 3);
    CKMemoryFile file;
    EXPECT_TRUE(file.Create(4096, 2, 0x08, "image.bmp"));
    EXPECT_TRUE(CKImage::SaveBMP(&image, &file));
    // The bytes are copied out because the memory file ends with this function.
    return std::vector<u8>(file.GetData(), file.GetData() + file.GetFileSize());
}

} // namespace

// Both draws go through the same buffer and are looked at only afterwards. If the records shared
// the buffer's storage, the second upload would show up in the first record.
TEST(PyroDevice, TwoDrawsGiveTwoRecordsEachWithItsOwnVertexBlock)
{
    CKPyroDevice device;
    PyroParticles::PyroGraphics::IVertexBuffer2* buffer = nullptr;
    ASSERT_EQ(device.CreateVertexBuffer2(&buffer, 2048, 48, 0, 4), 0);
    UploadAndDraw(device, buffer, 1, 0x11);
    UploadAndDraw(device, buffer, 2, 0x22);
    // Taking the records also empties the device's own list, which is checked at the end of the
    // test.
    std::vector<SPyroDrawRecord> records = device.TakeRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].m_QuadCount, 1u);
    EXPECT_EQ(records[1].m_QuadCount, 2u);
    ASSERT_NE(records[0].m_Vertices, nullptr);
    ASSERT_NE(records[1].m_Vertices, nullptr);
    EXPECT_NE(records[0].m_Vertices.get(), records[1].m_Vertices.get());
    // The last byte of each block is read, index 191 for one quad and 383 for two, so a copy that
    // stopped short would fail.
    EXPECT_EQ(records[0].m_Vertices[4 * 48 - 1], 0x11);
    EXPECT_EQ(records[1].m_Vertices[8 * 48 - 1], 0x22);
    EXPECT_TRUE(device.GetRecords().empty());
    delete buffer;
}

// Each draw stores the states current at that moment in its record. The three records are read
// only after the last change, so a state that leaked back into an earlier record would be seen.
TEST(PyroDevice, StatesOfTheNextDrawFollowTheLibrarysCalls)
{
    CKPyroDevice device;
    PyroParticles::PyroGraphics::IVertexBuffer2* buffer = nullptr;
    device.CreateVertexBuffer2(&buffer, 2048, 48, 0, 4);
    // The second argument makes the difference in this test: 1 gives additive, 2 alpha blended and
    // 0 opaque.
    device.SetBlendMode(1, 1);
    device.SetRenderState(1, 1);
    const f32 pivot[2] = {0.25f, 0.75f};
    const f32 vector[3] = {1, 2, 3};
    const f32 u[3] = {0, 0, 1};
    const f32 v[3] = {0, 1, 0};
    // A single scale goes in and a scale of three components comes out. The two ones after the
    // vector arrive as m_AlignToMotion and m_UseLocalParticle.
    device.SetBillboardParameters(pivot, 2.0f, vector, 1, 1, u, v);
    UploadAndDraw(device, buffer, 1, 0);
    device.SetBlendMode(1, 2); // neither opaque nor additive: alpha blended
    // The alpha test has to be switched off explicitly, since states last from one draw to the
    // next.
    device.SetRenderState(1, 0);
    UploadAndDraw(device, buffer, 1, 0);
    device.SetBlendMode(1, 0);
    UploadAndDraw(device, buffer, 1, 0);
    std::vector<SPyroDrawRecord> r = device.TakeRecords();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].m_Additive, 1);
    EXPECT_EQ(r[0].m_AlphaTested, 1);
    EXPECT_EQ(r[0].m_Opaque, 0);
    EXPECT_EQ(r[0].m_Pivot[1], 0.75f);
    EXPECT_EQ(r[0].m_Scale[2], 2.0f);
    EXPECT_EQ(r[0].m_Offset[2], 3.0f);
    EXPECT_EQ(r[0].m_PlaneU[2], 1.0f);
    EXPECT_EQ(r[0].m_AlignToMotion, 1);
    EXPECT_EQ(r[0].m_UseLocalParticle, 1);
    // Plain alpha blending has no flag of its own; it is what remains when the three others are
    // clear, hence the sum of zero.
    EXPECT_EQ(r[1].m_Additive + r[1].m_Opaque + r[1].m_AlphaTested, 0);
    EXPECT_EQ(r[2].m_Opaque, 1);
    delete buffer;
}

TEST(PyroDevice, ManyDrawsBetweenFlushesAllKeepARecordOfAtMost512Quads)
{
    CKPyroDevice device;
    PyroParticles::PyroGraphics::IVertexBuffer2* buffer = nullptr;
    device.CreateVertexBuffer2(&buffer, 2048, 48, 0, 4);
    for (u32 i = 0; i < 1025; ++i)
    {
        // The fill wraps at 256, so the record at index 1024 holds 0.
        UploadAndDraw(device, buffer, 1, u8(i));
    }
    EXPECT_EQ(device.GetRecords().size(), 1025u);
    EXPECT_EQ(device.GetRecords()[1024].m_Vertices[0], u8(1024));
    // More quads named than the index array covers, and than the block holds.
    UploadAndDraw(device, buffer, 600, 0);
    std::vector<u8> two(2 * 4 * PYRO_VERTEX_SIZE, 0);
    buffer->CopyData(two.data(), 0, s32(two.size()), 1);
    // The last upload holds two quads and five are asked for, so the record is cut to two.
    device.DrawQuads(buffer, 0, 5, 0);
    // A draw without a fresh upload draws nothing.
    device.DrawQuads(buffer, 0, 5, 0);
    std::vector<SPyroDrawRecord> r = device.TakeRecords();
    // 1025 single draws, the oversized one and the one cut to its block make 1027. The repeated
    // call adds none, because the draw before it used up the upload.
    ASSERT_EQ(r.size(), 1027u);
    EXPECT_EQ(r[1025].m_QuadCount, PYRO_QUAD_CAPACITY);
    EXPECT_EQ(r[1026].m_QuadCount, 2u);
    delete buffer;
}

TEST(PyroDevice, TexturesAreNamedByOneCounterAndHeldByEveryRecordOfThem)
{
    // Declared first and so destroyed last, after the device and the draw list that hold texture
    // handles.
    CPlainTextures textures;
    CKPyroDevice device;
    const std::vector<u8> bmp = BmpBytes(2, 2);
    PyroParticles::PyroGraphics::CBitmap bitmap(bmp.data(), s32(bmp.size()), 0, 0);
    // The counter is static and may already have been advanced by other tests in the process, so
    // the expected names start from its current value and not from zero. Reading it does not use
    // up a number.
    const u32 first = CKPyroDevice::GetNextTextureNumber();
    PyroParticles::PyroGraphics::ITexture* a = nullptr;
    PyroParticles::PyroGraphics::ITexture* b = nullptr;
    ASSERT_EQ(device.CreateTexture(&a, &bitmap, 0), 0);
    ASSERT_EQ(device.CreateTexture(&b, &bitmap, 0), 0);
    // These are references into the texture objects and must not be used once those are deleted.
    // That is why the descriptor is kept as a separate pointer before a goes.
    const TTextureHandle& ha = static_cast<CKPyroTexture*>(a)->GetHandle();
    const TTextureHandle& hb = static_cast<CKPyroTexture*>(b)->GetHandle();
    ASSERT_NE(ha.GetDescriptor(), nullptr);
    EXPECT_STREQ(ha.GetDescriptor()->GetName(), ("texturepyro" + std::to_string(first)).c_str());
    EXPECT_STREQ(hb.GetDescriptor()->GetName(), ("texturepyro" + std::to_string(first + 1)).c_str());
    ASSERT_NE(ha.GetTexture(), nullptr);

    // Bytes no image reader takes give no texture.
    const u8 junk[16] = {1, 2, 3};
    PyroParticles::PyroGraphics::CBitmap bad(junk, sizeof(junk), 0, 0);
    PyroParticles::PyroGraphics::ITexture* c = nullptr;
    // A failure shows twice: the result is negative and the output pointer stays null.
    EXPECT_LT(device.CreateTexture(&c, &bad, 0), 0);
    EXPECT_EQ(c, nullptr);

    // A record keeps its texture alive after the file's texture is gone.
    PyroParticles::PyroGraphics::IVertexBuffer2* buffer = nullptr;
    device.CreateVertexBuffer2(&buffer, 2048, 48, 0, 4);
    device.SetTexture(0, a);
    UploadAndDraw(device, buffer, 1, 0);
    device.SetTexture(0, nullptr); // keeps a
    UploadAndDraw(device, buffer, 1, 0);
    CTextureDescriptor* descriptor = ha.GetDescriptor();
    // The device moves on to b before a is deleted, so the count below is made up of a and the two
    // records alone.
    device.SetTexture(0, b);
    CPyroDrawList list(nullptr);
    SPyroUpload upload;
    upload.m_Records = device.TakeRecords();
    ASSERT_EQ(upload.m_Records.size(), 2u);
    EXPECT_EQ(upload.m_Records[1].m_Texture.GetDescriptor(), descriptor);
    list.SetUpload(std::move(upload));
    // The file's texture and the two records.
    EXPECT_EQ(descriptor->GetRefCount(), 3u);
    delete a;
    // Reading the descriptor after the delete is valid only because the two records in the list
    // still hold it.
    EXPECT_EQ(descriptor->GetRefCount(), 2u);
    EXPECT_NE(list.GetUpload().m_Records[0].m_Texture.GetTexture(), nullptr);
    // The next upload drops the old records' references.
    SPyroUpload next;
    // This takes the count from 2 to 0, so the descriptor must not be touched from here on.
    list.SetUpload(std::move(next));
    delete b;
    delete buffer;
}

// The second argument of Seek picks the origin: 0 is the start, 1 the current position and 2 the
// end. In the ten bytes used here, the end is 10 and four back from it is 6.
TEST(PyroFileAdaptor, SeeksFromTheStartTheCurrentPositionAndTheEnd)
{
    u8 bytes[10] = {};
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(bytes, 10, 10, 1, 0x08, "ten"));
    CKPyroFile io(&file);
    io.Seek(0, 2);
    EXPECT_EQ(io.Tell(), 10);
    io.Seek(-4, 1);
    EXPECT_EQ(io.Tell(), 6);
    io.Seek(2, 0);
    EXPECT_EQ(io.Tell(), 2);
    u8 out[4];
    EXPECT_EQ(io.Read(out, 4), 4);
    // Read gives all or nothing. The first read moved the position from 2 to 6, and asking for 5
    // of the 4 bytes left returns 0, not a short count.
    EXPECT_EQ(io.Read(out, 5), 0); // only 4 left
}

// Quad q uses vertices 4q to 4q + 3, split along the edge between its second and fourth vertex.
// The last quad, 511, therefore starts at 2044 and its indices at 6 * 511.
TEST(PyroBinding, TheQuadIndicesMakeTwoTrianglesOfEveryQuad)
{
    // Initialize is not called: the index array is ready once the binding is constructed.
    CEntityParticlePyroManager binding;
    const u16* i = binding.GetQuadIndices();
    const u16 first[6] = {0, 1, 3, 3, 1, 2};
    const u16 last[6] = {2044, 2045, 2047, 2047, 2045, 2046};
    for (u32 k = 0; k < 6; ++k)
    {
        EXPECT_EQ(i[k], first[k]);
        EXPECT_EQ(i[6 * 511 + k], last[k]);
    }
}

TEST(PyroBinding, LoadsOneEntityPerEmitterAndRefusesWhatItCannotUse)
{
    CBinding binding;
    CDataRoot root;
    root.WriteEffect("fx/two.pyro", EffectXml(EmitterXml("spark", "") + EmitterXml("smoke", "")));
    // This file compiles but has no emitter, and it is refused just like a damaged one.
    root.WriteEffect("fx/none.pyro", EffectXml(""));
    root.Write("fx/junk.pyro", std::vector<u8>(64, 0x5A));
    std::vector<u8> cut = Compile(EffectXml(EmitterXml("spark", "")));
    // Half of a good file begins correctly, so the loader meets valid data before it runs out.
    cut.resize(cut.size() / 2);
    root.Write("fx/cut.pyro", cut);

    CEntities two;
    ASSERT_TRUE(binding->LoadPyroFile("fx/two.pyro", &two.m_List));
    ASSERT_EQ(two.m_List.size(), 2u);
    EXPECT_STREQ(two.m_List[0]->GetName(), "fx/two.pyro/spark");
    EXPECT_STREQ(two.m_List[1]->GetName(), "fx/two.pyro/smoke");
    EXPECT_EQ(two.m_List[0]->GetFile(), two.m_List[1]->GetFile());
    // Each entity holds one reference to the shared file and the loader keeps none, so two
    // entities give a count of 2.
    EXPECT_EQ(two.m_List[0]->GetFile()->GetRefCount(), 2);

    const struct
    {
        const char* m_Path;
    } refused[] = {{"fx/none.pyro"}, {"fx/junk.pyro"}, {"fx/cut.pyro"}, {"fx/missing.pyro"}};
    for (const auto& c : refused)
    {
        CEntities none;
        EXPECT_FALSE(binding->LoadPyroFile(c.m_Path, &none.m_List)) << c.m_Path;
        // A refused file must leave the caller's list empty, with no entities from a partial load.
        EXPECT_TRUE(none.m_List.empty()) << c.m_Path;
    }
}

TEST(PyroBinding, AFileOfFortyEmittersGivesFortyEntities)
{
    CBinding binding;
    std::string emitters;
    for (int i = 0; i < 40; ++i)
    {
        emitters += EmitterXml("e" + std::to_string(i), "");
    }
    const std::vector<u8> bytes = Compile(EffectXml(emitters));
    CEntities list;
    // The name given takes the place of the path in the entity names, and the entities keep the
    // order of the emitters, so index 39 is "forty/e39".
    ASSERT_TRUE(binding->LoadPyroFileFromMemory("forty", bytes.data(), u32(bytes.size()), &list.m_List));
    ASSERT_EQ(list.m_List.size(), 40u);
    EXPECT_STREQ(list.m_List[39]->GetName(), "forty/e39");
}

TEST(PyroRenderSide, BlendModeOfARecord)
{
    // The rows set several flags at once to fix the order of precedence: distortion, alpha tested,
    // opaque, additive, down-scaled, then alpha. Distortion and opaque both give mode 1.
    const struct
    {
        u32 m_Flags;
        u8 m_AlphaTested, m_Opaque, m_Additive;
        s32 m_Mode;
    } cases[] = {
        {0x4, 1, 1, 1, 1},       // distortion wins over everything
        {0x4, 0, 0, 0, 1},       //
        {0, 1, 1, 1, 2},         // alpha tested
        {0, 0, 1, 1, 1},         // opaque
        {0, 0, 0, 1, 8},         // additive
        {0x40000, 0, 0, 1, 8},   // additive wins over down-scaled
        {0x40000, 0, 0, 0, 128}, // down-scaled alpha
        {0, 0, 0, 0, 4},         // alpha
    };
    for (const auto& c : cases)
    {
        SPyroDrawRecord r;
        r.m_AlphaTested = c.m_AlphaTested;
        r.m_Opaque = c.m_Opaque;
        r.m_Additive = c.m_Additive;
        EXPECT_EQ(SelectPyroBlendMode(c.m_Flags, r), c.m_Mode)
            << std::hex << c.m_Flags << " " << int(c.m_AlphaTested) << int(c.m_Opaque) << int(c.m_Additive);
    }
}

TEST(PyroRenderSide, TheSoftSwitchAndFadeTravelWithEachUpload)
{
    CBinding binding;
    CKPyroDevice& device = *binding->GetDevice();
    CPyroDrawList list(nullptr);
    PyroParticles::PyroGraphics::IVertexBuffer2* buffer = nullptr;
    device.CreateVertexBuffer2(&buffer, 2048, 48, 0, 4);
    const f32 scale[3] = {0, 0, 0};
    // The zero array serves as both pivot and vector; the scale is the 50.
    device.SetBillboardParameters(scale, 50.0f, scale, 0, 0, nullptr, nullptr);

    UploadAndDraw(device, buffer, 1, 0);
    binding->Flush(&device, &list, true, 0.25f);
    ASSERT_EQ(list.GetUpload().m_Records.size(), 1u);
    SPyroDrawState s = ComputePyroDrawState(0, list.GetUpload().m_Records[0], list.GetUpload());
    EXPECT_TRUE(s.m_UseSoftZ);
    EXPECT_TRUE(s.m_SetsDepthParameters);
    // The blend is one minus the fade, 1 - 0.25, and the emitter scale is divided by 100, so 50
    // becomes 0.5.
    EXPECT_FLOAT_EQ(s.m_SoftZBlend, 0.75f);
    EXPECT_FLOAT_EQ(s.m_EmitterScale[0], 0.5f);
    EXPECT_FALSE(s.m_SetsParticlePlanes);

    // The switch overrides the true that is still passed to Flush below.
    binding->SetSoftParticlesOff(true);
    UploadAndDraw(device, buffer, 1, 0);
    binding->Flush(&device, &list, true, 0.25f);
    // The second flush replaced the first upload, so index 0 is now the record drawn with the
    // switch off.
    s = ComputePyroDrawState(0, list.GetUpload().m_Records[0], list.GetUpload());
    EXPECT_FALSE(s.m_UseSoftZ);
    EXPECT_FALSE(s.m_SetsDepthParameters);
    EXPECT_TRUE(device.GetRecords().empty());
    delete buffer;
}
