// 10,000 textured quads a frame at 1280x720 through a dynamic vertex buffer,
// one draw per 256 quads: the device layer against the same work written as
// a bare GL program. Run with SDL_VIDEODRIVER=offscreen for llvmpipe.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/gl.h"
#include "host/win/host_runtime.h"
#include "host/win/host_win_native.h"
#include "host/win/host_window.h"

namespace
{

// Times the same frame of quads through two paths, with all setup outside the timed loops.
// MakeQuads, MakeIndices and MakeTexels give both benchmarks identical input, and Window lends
// both the same lazily opened window. Each frame clears, then refills a single vertex buffer batch
// by batch and draws with indices that suit every batch, since vertices are rewritten from the
// start of the buffer. A frame ends with a present and a wait for the GPU, so queued work cannot
// leak out of the measurement.
constexpr int kW = 1280, kH = 720, kQuads = 10000, kBatch = 256;

// Interleaved vertex of 24 bytes: position at 0, colour at 12, texture coordinates at 16. Both
// benchmarks hard-code these offsets, so a change of layout must also be made in the VertexElement
// table and the VertexAttribPointer calls.
struct Vtx
{
    float x, y, z;
    uint32_t m_Color;
    float m_U, m_V;
};

// Four vertices per quad in the order top left, top right, bottom left, bottom right, which
// MakeIndices relies on. The fixed seed makes each call return the same quads.
std::vector<Vtx> MakeQuads()
{
    std::vector<Vtx> v;
    v.reserve(kQuads * 4);
    uint32_t s = 12345;
    auto rnd = [&s]
    {
        s = s * 1103515245u + 12345u;
        // Drops the low bits, which have short periods in a generator that wraps at a power of
        // two.
        return (s >> 8) & 0xFFFF;
    };
    for (int i = 0; i < kQuads; ++i)
    {
        // x runs from -0.5 to 1262.5, so the right edge of a 16-pixel quad ends at 1278.5 at most.
        // The bare shader adds the half pixel back.
        float x = float(rnd() % (kW - 16)) - 0.5f, y = float(rnd() % (kH - 16)) - 0.5f;
        // Alpha is full; the first term fills red and green with 16 random bits, the last fills
        // blue.
        uint32_t c = 0xFF000000u | (rnd() << 8) | (rnd() & 0xFF);
        v.push_back({x, y, 0, c, 0, 0});
        v.push_back({x + 16, y, 0, c, 1, 0});
        v.push_back({x, y + 16, 0, c, 0, 1});
        v.push_back({x + 16, y + 16, 0, c, 1, 1});
    }
    return v;
}

// Two triangles per quad with the same winding: quad 0 gives 0,1,2 and 2,1,3, quad 1 gives 4,5,6
// and 6,5,7. A batch of 256 quads tops out at index 1023, well within 16 bits.
std::vector<uint16_t> MakeIndices()
{
    std::vector<uint16_t> idx;
    for (int q = 0; q < kBatch; ++q)
    {
        const uint16_t b = uint16_t(q * 4);
        idx.insert(idx.end(), {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)});
    }
    return idx;
}

// Diagonal stripes 8 texels wide, not a checkerboard: 64 times the row does not touch bit 3, so
// the test comes down to (row + column) & 8. Row 0 turns white at column 8, row 1 at column 7.
std::vector<uint32_t> MakeTexels()
{
    std::vector<uint32_t> t(64 * 64);
    for (int i = 0; i < 64 * 64; ++i)
        t[i] = ((i / 64 + i) & 8) ? 0xFFFFFFFFu : 0xFF808080u;
    return t;
}

JxHost::Win::Window* Window()
{
    static JxHost::Win::Window w;
    if (!w.IsOpen())
    {
        // The hint has to be set before Init, because SDL picks its video driver when video
        // starts. A driver named in the environment wins.
        if (!std::getenv("SDL_VIDEODRIVER"))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        JxHost::Win::WindowDesc d;
        d.m_Title = "bench";
        d.m_Width = kW;
        d.m_Height = kH;
        if (!JxHost::Win::Runtime::Init() || !w.Create(d))
            return nullptr;
    }
    return &w;
}

// Wraps shader text in a 12-byte header: the tag, the stage at byte 4 (0 for the vertex shader, 1
// for the pixel shader) and four bytes left zero by the vector. The text is copied without its
// terminator, so its length follows from the payload size.
std::vector<uint8_t> Payload(uint32_t stage, const char* body)
{
    std::vector<uint8_t> p(12 + std::strlen(body));
    std::memcpy(p.data(), "KGLS", 4);
    std::memcpy(p.data() + 4, &stage, 4);
    std::memcpy(p.data() + 12, body, std::strlen(body));
    return p;
}

void BM_LayerQuads(benchmark::State& state)
{
    using namespace JxHost::Gfx;
    JxHost::Win::Window* win = Window();
    PresentParams pp;
    pp.m_BackBufferWidth = kW;
    pp.m_BackBufferHeight = kH;
    pp.m_Interval = PresentInterval::Immediate;
    Ref<Device> dev;
    if (!win || Device::Create(*win, pp, &dev) != Ok)
    {
        state.SkipWithError("no device");
        return;
    }
    auto vsp =
        Payload(0, "void vs_main() {\n  vec2 s = C(214).xy;\n"
                   "  dx_OutPosition = vec4(dx_Position.x / s.x * 2.0 - 1.0, 1.0 - dx_Position.y / s.y * 2.0, 0, 1);\n"
                   "  dx_VColor0 = dx_Color0;\n  dx_VTex[0] = dx_TexCoord0;\n}\n");
    auto psp = Payload(1, "uniform sampler2D s0;\n"
                          "void ps_main() { dx_FragColor = texture(s0, dx_VTex[0].xy) * dx_VColor0; }\n");
    Ref<Shader> vs, ps;
    dev->CreateVertexShader(vsp.data(), vsp.size(), &vs);
    dev->CreatePixelShader(psp.data(), psp.size(), &ps);
    const VertexElement e[] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                               {0, 12, DeclType::Color, DeclUsage::Color, 0},
                               {0, 16, DeclType::Float2, DeclUsage::TexCoord, 0}};
    Ref<VertexLayout> layout;
    dev->CreateVertexLayout(e, 3, &layout);
    Ref<Texture> tex;
    dev->CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, &tex);
    LockedRect lr;
    tex->LockRect(0, &lr, LockWriteOnly);
    auto texels = MakeTexels();
    std::memcpy(lr.m_Bits, texels.data(), texels.size() * 4);
    tex->UnlockRect(0);
    Ref<VertexBuffer> vb;
    dev->CreateVertexBuffer(kBatch * 4 * sizeof(Vtx), UsageWriteOnly | UsageDynamic, &vb);
    auto idx = MakeIndices();
    Ref<IndexBuffer> ib;
    dev->CreateIndexBuffer(uint32_t(idx.size() * 2), UsageWriteOnly, Format::Index16, &ib);
    void* p;
    ib->Lock(0, 0, &p);
    std::memcpy(p, idx.data(), idx.size() * 2);
    ib->Unlock();
    auto quads = MakeQuads();
    Ref<Fence> fence;
    dev->CreateFence(&fence);

    dev->SetVertexShader(vs.Get());
    dev->SetPixelShader(ps.Get());
    dev->SetVertexLayout(layout.Get());
    dev->SetTexture(0, tex.Get());
    dev->SetSamplerFilter(0, Filter::Linear, Filter::Linear, Filter::None);
    dev->SetCull(Cull::None);
    dev->SetDepth(false, false, Cmp::Always);
    dev->SetBlend(true, Blend::SrcAlpha, Blend::InvSrcAlpha);
    const float size[4] = {float(kW), float(kH), 0, 0};
    // Fills constant 214, which vs_main reads as the screen size to turn pixels into clip space.
    dev->SetVertexShaderConstantF(214, size, 1);
    dev->SetIndices(ib.Get());
    for (auto _ : state)
    {
        dev->BeginScene();
        dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        for (int first = 0; first < kQuads; first += kBatch)
        {
            // 10,000 quads make 39 full batches and a last one of 16, so 40 draws a frame.
            const int n = std::min(kBatch, kQuads - first);
            // The same buffer is refilled 40 times a frame; the discard matches the bare program's
            // reallocation before each upload.
            vb->Lock(0, n * 4 * sizeof(Vtx), &p, LockDiscard);
            std::memcpy(p, &quads[size_t(first) * 4], n * 4 * sizeof(Vtx));
            vb->Unlock();
            dev->SetStreamSource(0, vb.Get(), 0, sizeof(Vtx));
            // Counts vertices and triangles, not indices: the last batch passes 64 and 32, where
            // the bare program passes 96 indices.
            dev->DrawIndexedPrimitive(Primitive::TriangleList, 0, 0, n * 4, 0, n * 2);
        }
        dev->EndScene();
        dev->Present();
        // Waits for the frame to complete, as Finish does in the bare program.
        fence->Issue();
        while (!fence->Poll(true))
        {
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BareGLQuads(benchmark::State& state)
{
    using namespace JxHost::Gfx::Gl;
    SDL_Window* win = Window() ? JxHost::Win::NativeWindow(*Window()) : nullptr;
    // Attributes affect only contexts created afterwards, so they come before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext ctx = win ? SDL_GL_CreateContext(win) : nullptr;
    Api g;
    if (!ctx || SDL_GL_MakeCurrent(win, ctx) != 0 || !Load(&g, nullptr))
    {
        state.SkipWithError("no context");
        return;
    }
    // No wait for vertical sync, matching the Immediate interval of the layer's device.
    SDL_GL_SetSwapInterval(0);
    const char* vsrc =
        "#version 330 core\n"
        "uniform vec2 size;\n"
        "layout(location = 0) in vec3 pos;\n"
        "layout(location = 2) in vec4 col;\n"
        "layout(location = 4) in vec2 uv;\n"
        "out vec4 vcol; out vec2 vuv;\n"
        "void main() {\n"
        "  gl_Position = vec4((pos.x + 0.5) / size.x * 2.0 - 1.0, 1.0 - (pos.y + 0.5) / size.y * 2.0, 0, 1);\n"
        "  vcol = col; vuv = uv;\n"
        "}\n";
    const char* fsrc = "#version 330 core\n"
                       "uniform sampler2D tex;\n"
                       "in vec4 vcol; in vec2 vuv;\n"
                       "out vec4 o;\n"
                       "void main() { o = texture(tex, vuv) * vcol; }\n";
    GLuint vs = g.CreateShader(VERTEX_SHADER), fs = g.CreateShader(FRAGMENT_SHADER);
    g.ShaderSource(vs, 1, &vsrc, nullptr);
    g.CompileShader(vs);
    g.ShaderSource(fs, 1, &fsrc, nullptr);
    g.CompileShader(fs);
    GLuint prog = g.CreateProgram();
    g.AttachShader(prog, vs);
    g.AttachShader(prog, fs);
    g.LinkProgram(prog);
    g.UseProgram(prog);
    // Uniform calls act on the program in use, so UseProgram must come first.
    g.Uniform1i(g.GetUniformLocation(prog, "tex"), 0);
    GLint sizeLoc = g.GetUniformLocation(prog, "size");
    (void)sizeLoc;
    GLuint vao, vbo, ibo, tex;
    g.GenVertexArrays(1, &vao);
    // Bound before the index buffer and attributes, because the vertex array records both.
    g.BindVertexArray(vao);
    g.GenBuffers(1, &vbo);
    g.GenBuffers(1, &ibo);
    auto idx = MakeIndices();
    g.BindBuffer(ELEMENT_ARRAY_BUFFER, ibo);
    g.BufferData(ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 2), idx.data(), STATIC_DRAW);
    g.BindBuffer(ARRAY_BUFFER, vbo);
    const GLsizeiptr vbBytes = kBatch * 4 * sizeof(Vtx);
    g.BufferData(ARRAY_BUFFER, vbBytes, nullptr, DYNAMIC_DRAW);
    g.EnableVertexAttribArray(0);
    g.EnableVertexAttribArray(2);
    g.EnableVertexAttribArray(4);
    g.VertexAttribPointer(0, 3, FLOAT, 0, sizeof(Vtx), reinterpret_cast<void*>(0));
    // BGRA as the size swizzles the packed colour's little-endian bytes into red, green, blue,
    // alpha; GL accepts it only with normalization on.
    g.VertexAttribPointer(2, GLint(BGRA), UNSIGNED_BYTE, 1, sizeof(Vtx), reinterpret_cast<void*>(12));
    g.VertexAttribPointer(4, 2, FLOAT, 0, sizeof(Vtx), reinterpret_cast<void*>(16));
    g.GenTextures(1, &tex);
    g.BindTexture(TEXTURE_2D, tex);
    auto texels = MakeTexels();
    g.TexImage2D(TEXTURE_2D, 0, RGBA8, 64, 64, 0, BGRA, UNSIGNED_BYTE, texels.data());
    // The default minification filter needs mipmaps; with level 0 alone the texture would be
    // incomplete and would not sample properly.
    g.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, LINEAR);
    g.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, LINEAR);
    g.Enable(BLEND);
    g.BlendFuncSeparate(SRC_ALPHA, ONE_MINUS_SRC_ALPHA, SRC_ALPHA, ONE_MINUS_SRC_ALPHA);
    g.Viewport(0, 0, kW, kH);
    auto quads = MakeQuads();
    // the uniform setter is not in the layer's entry-point list: fetch it here
    auto uniform2f = reinterpret_cast<void (*)(GLint, GLfloat, GLfloat)>(SDL_GL_GetProcAddress("glUniform2f"));
    uniform2f(sizeLoc, float(kW), float(kH));
    for (auto _ : state)
    {
        g.ClearColor(0, 0, 0, 1);
        g.Clear(COLOR_BUFFER_BIT);
        for (int first = 0; first < kQuads; first += kBatch)
        {
            const int n = std::min(kBatch, kQuads - first);
            // Respecifying with null detaches the old storage, so pending draws keep their data
            // and the upload need not wait for them. The buffer name is unchanged, so the vertex
            // array stays valid.
            g.BufferData(ARRAY_BUFFER, vbBytes, nullptr, DYNAMIC_DRAW);
            g.BufferSubData(ARRAY_BUFFER, 0, GLsizeiptr(n * 4 * sizeof(Vtx)), &quads[size_t(first) * 4]);
            g.DrawElements(TRIANGLES, n * 6, UNSIGNED_SHORT, nullptr);
        }
        SDL_GL_SwapWindow(win);
        g.Finish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // GL objects are deleted while their context is still current; only then is it released and
    // destroyed.
    g.DeleteTextures(1, &tex);
    g.DeleteBuffers(1, &vbo);
    g.DeleteBuffers(1, &ibo);
    g.DeleteVertexArrays(1, &vao);
    g.DeleteProgram(prog);
    g.DeleteShader(vs);
    g.DeleteShader(fs);
    SDL_GL_MakeCurrent(win, nullptr);
    SDL_GL_DeleteContext(ctx);
}

// Wall time is used because rendering may run on driver threads that the benchmark thread's CPU
// time would miss; the fps rate is divided by the same clock.
BENCHMARK(BM_LayerQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareGLQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
