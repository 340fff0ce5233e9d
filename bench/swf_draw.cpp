// SWF drawing: tessellating a movie of 1,000 shapes with curves (shapes
// per second, and the time for all of them as a share of a 16.7 ms frame),
// and stepping plus drawing a 200-clip movie on a recording renderer
// (microseconds per frame, as a share of the 16.7 ms frame).
#include "host/swf/swf_player.h"
#include "host/swf/swf_shape.h"
#include "swfmake/swfmake.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

using namespace JxHost::Swf;

// Both counters divide by this 1/60 s budget, although the movies declare 30 fps: a pass of
// 0.00167 s gives about 0.1.
constexpr double kFrameSeconds = 1.0 / 60.0;

// A failed build is only printed here. Callers notice it when the movie they load from the
// returned bytes comes back null.
std::string Build(const std::string& source)
{
    std::string out, error;
    if (!JxSwfMake::BuildMovie(source, JxSwfMake::SOptions(), &out, &error))
        std::fprintf(stderr, "swfmake: %s\n", error.c_str());
    return out;
}

std::string ShapesSource(int count)
{
    std::string s = "movie 800x600 fps 30 version 8\n";
    for (int i = 1; i <= count; ++i)
    {
        // The operators run left to right, so this is (i % 40) * 20: a grid of 40 columns, 20
        // units apart. Shape 41 lands at 20, 20 and shape 1000 at 0, 500, inside the 800x600
        // stage.
        int x = i % 40 * 20, y = i / 40 * 20;
        s += "shape " + std::to_string(i) + "\n  fill solid #ff8000ff\n  line 1 #000000ff\n";
        // Radii run from 5 to 11, so neighbouring circles differ in size; shape 41 has 41 % 7 = 6
        // and gets 11.
        s += "  circle " + std::to_string(x + 10) + " " + std::to_string(y + 10) + " " + std::to_string(5 + i % 7) +
             "\n";
        s += "  moveto " + std::to_string(x) + " " + std::to_string(y) + " lineto " + std::to_string(x + 18) + " " +
             std::to_string(y) + " curveto " + std::to_string(x + 18) + " " + std::to_string(y + 18) + " " +
             std::to_string(x) + " " + std::to_string(y + 18) + " close\nend\n";
    }
    return s + "frame\nshow\n";
}

// The sprite holds both shapes and moves the one at depth 1 in its second and third frames, so
// stepping the clips has work to do rather than redrawing a still picture.
std::string ClipsSource(int clips)
{
    std::string s = "movie 800x600 fps 30 version 8\n"
                    "shape 1\n  fill solid #ff0000ff\n  line 2 #ffffffff\n  circle 10 10 10\nend\n"
                    "shape 2\n  fill linear #000000ff #ffffffff matrix 0 0 20 20\n  rect 0 0 20 20\nend\n"
                    "sprite 3\n  frame place 1 depth 1\n  place 2 depth 2 x 5\n  frame move depth 1 x 4\n"
                    "  frame move depth 1 x 8\nend\nframe\n";
    // Each clip takes a depth of its own, because a depth holds one character at a time. Clips
    // stand 20 to a row, 40 units apart: clip 45 goes to x 200, y 80.
    for (int i = 1; i <= clips; ++i)
        s += "  place 3 depth " + std::to_string(i) + " x " + std::to_string(i % 20 * 40) + " y " +
             std::to_string(i / 20 * 40) + "\n";
    return s + "show\n";
}

// Each drawing call adds one number to a sum, so the measured time is almost wholly the player's
// own and not a real renderer's.
class Recorder : public Renderer
{
public:
    void SetMatrix(const Matrix& m) override { m_Sum += m.m_M[0][2]; }
    void SetFillColor(int, Rgba c, int) override { m_Sum += c.r; }
    void SetFillBitmap(int, Bitmap*, const Matrix& m, int, int) override { m_Sum += m.m_M[0][0]; }
    // An empty list adds 0 instead of reading its first coordinate.
    void DrawTriangleList(const std::int16_t* xy, int n) override { m_Sum += n ? xy[0] : 0; }
    void DrawLineStrip(const std::int16_t* xy, int n) override { m_Sum += n ? xy[0] : 0; }
    double m_Sum = 0;
};

// The bytes behind every BytesFile. It must be filled before a movie is loaded and left alone
// while a file is open, since reads go straight to it.
std::string g_Movie;

class BytesFile : public InputFile
{
public:
    std::size_t ReadBytes(void* buffer, std::size_t n) override
    {
        // Clamping to what is left makes a read at the end return 0. m_Pos therefore never passes
        // the size, and the unsigned subtraction cannot wrap.
        n = std::min(n, g_Movie.size() - m_Pos);
        std::memcpy(buffer, g_Movie.data() + m_Pos, n);
        m_Pos += n;
        return n;
    }
    std::int64_t Size() override { return std::int64_t(g_Movie.size()); }
    bool HasError() override { return false; }

private:
    std::size_t m_Pos = 0;
};

// The path is ignored, so the name passed to LoadMovie needs no file on disk.
InputFile* Open(const char*)
{
    return new BytesFile();
}

void BM_TessellateThousandShapes(benchmark::State& state)
{
    const int kShapes = 1000;
    std::string bytes = Build(ShapesSource(kShapes));
    Ref<MovieDef> def = MovieDef::Load(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "b");
    if (!def)
    {
        state.SkipWithError("no movie");
        return;
    }
    std::vector<ShapeDef*> shapes;
    // ShapesSource numbers its shapes from 1 and defines no other kind of character, which is what
    // makes the static_cast valid.
    for (int i = 1; i <= kShapes; ++i)
        if (CharacterDef* cd = def->GetCharacter(i))
            shapes.push_back(static_cast<ShapeDef*>(cd));
    // The shapes have a line style, but an empty stroke list is passed, so the figure covers
    // fills.
    std::vector<Stroke> noStrokes;
    double seconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (ShapeDef* s : shapes)
        {
            // The mesh is also destroyed inside the timed span, so freeing its memory counts.
            ShapeMesh mesh = BuildMesh(s->Segments(), noStrokes, int(s->Fills().size()));
            benchmark::DoNotOptimize(mesh.m_Fills.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // At 2 ms per pass, 1,000 shapes give 500,000 shapes per second and 0.12 of a frame.
    double perMovie = seconds / double(state.iterations());
    state.counters["shapes_per_s"] = double(shapes.size()) / perMovie;
    state.counters["movie_over_frame"] = perMovie / kFrameSeconds;
}
BENCHMARK(BM_TessellateThousandShapes)->Unit(benchmark::kMillisecond);

void BM_StepAndDraw200Clips(benchmark::State& state)
{
    g_Movie = Build(ClipsSource(200));
    Recorder recorder;
    Host::SetFileOpener(&Open);
    Host::SetRenderer(&recorder);
    Ref<Player> player = Player::Create();
    Ref<Root> root = player->LoadMovie("clips.swf");
    if (!root)
    {
        state.SkipWithError("no movie");
        return;
    }
    // The first advance stays outside the timed loop, so its cost does not reach us_per_frame.
    root->Advance(0);
    double seconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        // One step equals one frame of the 30 fps movie.
        root->Advance(1.0 / 30.0);
        root->Display();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(recorder.m_Sum);
    double perFrame = seconds / double(state.iterations());
    state.counters["us_per_frame"] = perFrame * 1e6;
    state.counters["frame_over_16.7ms"] = perFrame / kFrameSeconds;
    // The root and the player go first, then the renderer is detached while the recorder, a local,
    // still exists.
    root.Reset();
    player.Reset();
    Host::SetRenderer(nullptr);
}
BENCHMARK(BM_StepAndDraw200Clips)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
