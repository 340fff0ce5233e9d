// A tight ActionScript loop: 10^6 iterations of arithmetic and member
// access (o.v = o.v + i * 2), run by the interpreter, against the same loop
// written in C++ through Value and Object in the same run.
#include "host/swf/swf_action.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace JxHost::Swf;

// Sets the length of the script loop and of CppPeer, and the sum expected at the end, so all three
// change together.
constexpr int kIterations = 1000000;

class Bytes
{
public:
    void Op(std::uint8_t code) { m_B.push_back(code); }
    // Code, payload length low byte first, then the payload. The length has two bytes, so a
    // payload must stay below 65,536 bytes.
    void Record(std::uint8_t code, const std::vector<std::uint8_t>& payload)
    {
        m_B.push_back(code);
        m_B.push_back(std::uint8_t(payload.size()));
        m_B.push_back(std::uint8_t(payload.size() >> 8));
        m_B.insert(m_B.end(), payload.begin(), payload.end());
    }
    std::size_t Size() const { return m_B.size(); }
    std::vector<std::uint8_t>& Data() { return m_B; }

private:
    std::vector<std::uint8_t> m_B;
};

// A type byte, then the value low byte first: 1,000,000 becomes 64, 66, 15, 0.
std::vector<std::uint8_t> Int(std::int32_t v)
{
    std::uint32_t u = std::uint32_t(v);
    return {7, std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
}

std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Operands for the loop. The second byte of kO and kV is a position in the name list that
// LoopBlock's first record declares: 0 for o, 1 for v.
const std::vector<std::uint8_t> kO = {8, 0}, kV = {8, 1}, kR1 = {4, 1}, kR2 = {4, 2};

// var o = {}; o.v = 0; for (i = 0; i < N; ++i) o.v = o.v + i * 2;
std::shared_ptr<const ActionBlock> LoopBlock()
{
    Bytes b;
    b.Record(0x88, {2, 0, 'o', 0, 'v', 0});
    b.Record(0x96, Int(0));
    b.Record(0x87, {1});
    b.Op(0x17);
    b.Record(0x96, Cat({kO, Int(0)}));
    b.Op(0x43);
    b.Op(0x1D);
    b.Record(0x96, kO);
    b.Op(0x1C);
    b.Record(0x87, {2});
    b.Op(0x17);
    b.Record(0x96, Cat({kR2, kV, Int(0)}));
    b.Op(0x4F);
    std::size_t loop = b.Size();
    // The object and the name go on the stack twice: reading o.v uses up one pair, and the other
    // waits beneath for the write that ends the statement.
    b.Record(0x96, Cat({kR2, kV, kR2, kV}));
    b.Op(0x4E);
    b.Record(0x96, Cat({kR1, Int(2)}));
    b.Op(0x0C);
    b.Op(0x47);
    b.Op(0x4F);
    b.Record(0x96, kR1);
    b.Op(0x50);
    b.Record(0x87, {1});
    b.Record(0x96, Int(kIterations));
    b.Op(0x48);
    // Counted from the end of the branch record, which takes five bytes: code, two of length, two
    // of offset. The result is negative, as the loop lies behind, and has to fit in 16 signed
    // bits.
    long offset = long(loop) - long(b.Size() + 5);
    b.Record(0x9D, {std::uint8_t(offset), std::uint8_t(offset >> 8)});
    b.Op(0);
    auto block = std::make_shared<ActionBlock>();
    block->Parse(b.Data().data(), b.Data().size());
    return block;
}

// Makes the same member reads, writes and number conversions through Value and Object, so the
// ratio shows the cost of interpreting rather than that of the object model. The sum is returned
// so that the work has a use.
double CppPeer()
{
    Ref<Object> o(new Object());
    o->SetMember("v", Value(0));
    Value i(0);
    while (i.ToNumber() < kIterations)
    {
        Value v;
        o->GetMember("v", v);
        o->SetMember("v", Value(v.ToNumber() + i.ToNumber() * 2));
        i = Value(i.ToNumber() + 1);
    }
    Value v;
    o->GetMember("v", v);
    return v.ToNumber();
}

void BM_Avm1Loop(benchmark::State& state)
{
    Ref<Player> player = Player::Create();
    auto* in = static_cast<Interpreter*>(player->GetActionRunner());
    ActionLimits limits;
    // About 10^12 instructions, far beyond what a million passes need, so the limit can't cut the
    // loop short.
    limits.m_Instructions = 1L << 40;
    in->SetLimits(limits);
    // A bare clip to run on: no movie file is needed.
    Ref<Clip> clip(new Clip(nullptr, nullptr, 0, nullptr, nullptr));
    auto block = LoopBlock();
    double script = 0, peer = 0;
    std::uint64_t instructions = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        std::uint64_t before = in->InstructionCount();
        in->RunActions(*clip, block);
        // The counter runs on between calls, so only the difference across this run is added.
        instructions += in->InstructionCount() - before;
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CppPeer());
        auto t2 = std::chrono::steady_clock::now();
        script += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
    }
    Value v;
    clip->GetMember("o", v);
    Value sum = in->GetMember(v, "v");
    // The sum of i * 2 for i below N is N * (N - 1): for N = 4, 0 + 2 + 4 + 6 = 12. The block sets
    // o up afresh on each run, so this checks the last one.
    if (sum.ToNumber() != double(kIterations) * (kIterations - 1))
        state.SkipWithError("the loop computed a wrong sum");
    state.counters["instructions_per_s"] = double(instructions) / script;
    state.counters["script_over_cpp"] = script / peer;
    clip->ClearMembers();
}

BENCHMARK(BM_Avm1Loop)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
