// A device that records every call the particle library makes, with its
// arguments and copies of the bytes it copies into vertex buffers, and can
// fail chosen calls. Textures are recorded by a number of their own, so two
// runs of the same effect record the same stream. Header-only: the fuzz
// target uses it too.
#pragma once

#include "pyro/device/jx_pyro_device.h"
#include "pyro/io/jx_pyro_file_io.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace PyroTest
{

// One shape serves every kind of call: a call fills the lists it has arguments for and leaves the
// others empty. Objects are noted by number instead of address, which lets records of separate
// runs be compared.
struct SDeviceCall
{
    std::string m_Op;
    // Wide enough to hold both s32 and u32 arguments without changing their value.
    std::vector<long long> m_Ints;
    std::vector<float> m_Floats;
    std::vector<u8> m_Bytes;
    std::string m_Text;

    // Floats are compared exactly, so a difference in the last bit counts, and a record holding a
    // NaN does not equal even itself.
    bool operator==(const SDeviceCall& o) const
    {
        return m_Op == o.m_Op && m_Ints == o.m_Ints && m_Floats == o.m_Floats && m_Bytes == o.m_Bytes &&
               m_Text == o.m_Text;
    }
};

// The buffer below keeps a pointer to the device, which is defined after it.
class CRecordingDevice;

class CRecordingTexture : public PyroParticles::PyroGraphics::ITexture
{
public:
    // Counts itself in the device's m_LiveTextures and out again when destroyed, so the device
    // must outlive its textures.
    CRecordingTexture(s32 id, s32* live) : m_Id(id), m_Live(live) { ++*m_Live; }
    ~CRecordingTexture() override { --*m_Live; }
    s32 Restore() override
    {
        ++m_Restored;
        return 0;
    }
    s32 m_Id;
    s32 m_Restored = 0;
    s32* m_Live;
};

class CRecordingVertexBuffer : public PyroParticles::PyroGraphics::IVertexBuffer2
{
public:
    // A negative count or stride gives a size of 0, and the product is formed in size_t so that
    // large values do not overflow s32.
    CRecordingVertexBuffer(CRecordingDevice* device, s32 id, s32 count, s32 stride)
        : m_Device(device), m_Id(id), m_Size(size_t(count > 0 ? count : 0) * size_t(stride > 0 ? stride : 0))
    {
    }
    // Defined below the device, because it needs the complete class to log the call.
    s32 CopyData(const void* data, s32 offset, s32 count, u32 discard) override;

    CRecordingDevice* m_Device;
    s32 m_Id;
    // The buffer's size; its bytes grow with what is written inside it (a
    // batch buffer is about 100 KiB that few draws reach).
    size_t m_Size;
    std::vector<u8> m_Data;
};

class CRecordingDevice : public PyroParticles::PyroGraphics::IDevice
{
public:
    using CBitmap = PyroParticles::PyroGraphics::CBitmap;
    using ITexture = PyroParticles::PyroGraphics::ITexture;
    using IVertexBuffer2 = PyroParticles::PyroGraphics::IVertexBuffer2;

    ~CRecordingDevice() override = default;

    // Names of the calls to fail: "CreateVertexBuffer2", "CreateTexture",
    // "CreateTextureByName", "CreateBitmap", "CopyData".
    std::set<std::string> m_Fail;
    // The answer of HasRgbaColorOrder. A test sets it to 0 to get vertices with red and blue
    // exchanged.
    s32 m_Rgba = 1;
    std::vector<SDeviceCall> m_Calls;
    // Returns to 0 once each texture made here has been deleted, which shows a leak or a double
    // release.
    s32 m_LiveTextures = 0;

    // Forgets the records but keeps the numbering, the live count and the chosen failures, so
    // objects made later still get fresh numbers.
    void Clear() { m_Calls.clear(); }
    bool Fails(const char* op) const { return m_Fail.count(op) != 0; }
    // The reference points into m_Calls and is good until the next Log or Clear, so a caller must
    // finish filling it before logging anything else.
    SDeviceCall& Log(const char* op)
    {
        m_Calls.push_back(SDeviceCall{op, {}, {}, {}, {}});
        return m_Calls.back();
    }
    // Returns copies, which stay valid when further calls are logged or the log is cleared.
    std::vector<SDeviceCall> Calls(const std::string& op) const
    {
        std::vector<SDeviceCall> out;
        for (const SDeviceCall& c : m_Calls)
            if (c.m_Op == op)
                out.push_back(c);
        return out;
    }
    // The ops in call order, for a compact comparison.
    std::vector<std::string> Ops() const
    {
        std::vector<std::string> out;
        for (const SDeviceCall& c : m_Calls)
            out.push_back(c.m_Op);
        return out;
    }

    s32 SetRenderState(s32 state, s32 value) override
    {
        Log("SetRenderState").m_Ints = {state, value};
        return 0;
    }
    s32 SetBlendMode(s32 source, s32 destination) override
    {
        Log("SetBlendMode").m_Ints = {source, destination};
        return 0;
    }
    s32 CreateVertexBuffer2(IVertexBuffer2** out, s32 count, s32 stride, u32 format, u32 flags) override
    {
        // Logged before the failure check, so an attempt that fails is recorded too. A failed
        // attempt uses up no number.
        Log("CreateVertexBuffer2").m_Ints = {count, stride, format, flags};
        if (Fails("CreateVertexBuffer2"))
        {
            *out = nullptr;
            return -1;
        }
        *out = new CRecordingVertexBuffer(this, ++m_Buffers, count, stride);
        return 0;
    }
    s32 UncalledOperation(u32, u32, u32, u32) override
    {
        Log("UncalledOperation");
        return 0;
    }
    s32 CreateTexture(ITexture** out, CBitmap* bitmap, s32 flags) override
    {
        SDeviceCall& c = Log("CreateTexture");
        // -1 marks a null bitmap, which keeps it apart from a bitmap of size 0.
        c.m_Ints = {bitmap != nullptr ? bitmap->m_Size : -1, flags};
        if (bitmap != nullptr && bitmap->m_Data != nullptr)
            c.m_Bytes.assign(static_cast<const u8*>(bitmap->m_Data),
                             static_cast<const u8*>(bitmap->m_Data) + bitmap->m_Size);
        if (Fails("CreateTexture"))
            return -1;
        *out = new CRecordingTexture(++m_Textures, &m_LiveTextures);
        return 0;
    }
    s32 CreateTextureByName(ITexture** out, const char* name, s32 flags) override
    {
        SDeviceCall& c = Log("CreateTextureByName");
        // A null name is written as text, since a std::string cannot be built from a null pointer.
        c.m_Text = name != nullptr ? name : "(null)";
        c.m_Ints = {flags};
        if (Fails("CreateTextureByName"))
            return -1;
        *out = new CRecordingTexture(++m_Textures, &m_LiveTextures);
        return 0;
    }
    s32 CreateBitmap(CBitmap** out, const void* data, s32 size, s32 a, s32 b) override
    {
        // Notes the size and the two numbers but not the bytes.
        Log("CreateBitmap").m_Ints = {size, a, b};
        if (Fails("CreateBitmap"))
            return -1;
        *out = new CBitmap(data, size, a, b);
        return 0;
    }
    s32 SetTransform(const f32* m) override
    {
        // Copies twelve floats, so m must point to at least that many.
        Log("SetTransform").m_Floats.assign(m, m + 12);
        return 0;
    }
    s32 SetTexture(s32 stage, ITexture* texture) override
    {
        // Numbers start at 1, which leaves 0 to mean no texture. The cast requires a texture of
        // this recorder's own class.
        s32 id = texture != nullptr ? static_cast<CRecordingTexture*>(texture)->m_Id : 0;
        Log("SetTexture").m_Ints = {stage, id};
        return 0;
    }
    s32 DrawQuads(IVertexBuffer2* buffer, s32 first, s32 count, s32 flags) override
    {
        s32 id = buffer != nullptr ? static_cast<CRecordingVertexBuffer*>(buffer)->m_Id : 0;
        Log("DrawQuads").m_Ints = {id, first, count, flags};
        return 0;
    }
    s32 HasRgbaColorOrder() override { return m_Rgba; }
    s32 SetBillboardParameters(const f32* pivot, f32 scale, const f32* vector, s32 flag1, s32 flag2, const f32* axis1,
                               const f32* axis2) override
    {
        SDeviceCall& c = Log("SetBillboardParameters");
        // Twelve floats in argument order: two of the pivot, the scale, then three each of the
        // vector and both axes.
        c.m_Floats = {pivot[0], pivot[1], scale,    vector[0], vector[1], vector[2],
                      axis1[0], axis1[1], axis1[2], axis2[0],  axis2[1],  axis2[2]};
        c.m_Ints = {flag1, flag2};
        return 0;
    }

private:
    s32 m_Buffers = 0;
    s32 m_Textures = 0;
};

// Records the call first, then either fails or keeps the bytes. A range that does not fit in the
// buffer is recorded but not stored, and the answer is still 0: in a buffer of 144 bytes, 144
// bytes at offset 24 would end at 168 and are not kept.
inline s32 CRecordingVertexBuffer::CopyData(const void* data, s32 offset, s32 count, u32 discard)
{
    SDeviceCall& c = m_Device->Log("CopyData");
    c.m_Ints = {m_Id, offset, count, discard};
    if (count > 0)
        c.m_Bytes.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + count);
    if (m_Device->Fails("CopyData"))
        return -1;
    // The sign of offset is tested first, because a negative value cast to size_t would become
    // huge.
    if (offset >= 0 && count > 0 && size_t(offset) + size_t(count) <= m_Size)
    {
        // Grows and does not shrink; a gap before the offset is filled with zeros. Writing 24
        // bytes at offset 24 of an empty buffer leaves 48 bytes, the first 24 of them zero.
        if (m_Data.size() < size_t(offset) + size_t(count))
            m_Data.resize(size_t(offset) + size_t(count));
        std::memcpy(m_Data.data() + offset, data, size_t(count));
    }
    return 0;
}

// A host stream over bytes in memory.
class CMemoryStream : public PyroParticles::IPyroFileIO
{
public:
    explicit CMemoryStream(std::vector<u8> bytes) : m_Bytes(std::move(bytes)) {}
    s32 Read(void* buffer, s32 count) override
    {
        // Seek may have left the position beyond the end, so this also guards the subtraction
        // below.
        if (count <= 0 || m_Position >= s64(m_Bytes.size()))
            return 0;
        // Near the end fewer bytes are given than asked for, and the return value tells how many.
        s64 n = std::min<s64>(count, s64(m_Bytes.size()) - m_Position);
        std::memcpy(buffer, m_Bytes.data() + m_Position, size_t(n));
        m_Position += n;
        return s32(n);
    }
    s32 Write(const void*, s32) override { return 0; }
    // From the end (origin 2) the offset counts backwards: in 16 bytes, Seek(4, 2) goes to 12,
    // where fseek would need -4. A target before the start becomes 0; one past the end is kept,
    // and Read then gives 0 bytes.
    s32 Seek(s32 offset, s32 origin) override
    {
        s64 base = origin == 0 ? 0 : origin == 1 ? m_Position : s64(m_Bytes.size());
        s64 target = base + (origin == 2 ? -s64(offset) : s64(offset));
        m_Position = target < 0 ? 0 : target;
        return 0;
    }
    s32 Tell() override { return s32(m_Position); }

private:
    std::vector<u8> m_Bytes;
    s64 m_Position = 0;
};

} // namespace PyroTest
