/*
 * Turns a score's MIDI files into one MIDI file to render, and the rendering back into separate
 * sounds. ReadScore yields the tunes; JoinTunes reads each tune's MIDI through ReadMidi, checks
 * its length, lays its events on a shared millisecond timeline and records a segment for the part
 * to keep. The segments travel as text through WritePlan and ReadPlan to a later run, where
 * CutSegment takes them out of the rendered samples. Times are whole milliseconds from JoinTunes
 * on, so a segment's position holds both in the MIDI file and in the rendering.
 */
#include "music/music.h"

#include "cli/tool_cli.h"
#include "wav/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace JxMusic
{
namespace
{
// 48 frames a millisecond, a whole number, so segment bounds in milliseconds fall exactly on
// frames.
constexpr u32 kRate = 48000;
// The ring of a tune and the channel resets before the next one.
constexpr u32 kGapMs = 1500;
// One MIDI tick a millisecond: 1000 ticks a quarter at 1,000,000 us a quarter.
constexpr u32 kTicksPerQuarter = 1000;
constexpr u32 kTempoUs = 1000000;
// What a loop's first pass keeps: FluidSynth's reverb and releases are gone
// well within it.
constexpr u32 kPrerollMs = 3000;

// The 1e-9 keeps rounding noise in the division from pushing an exact multiple up a step: 12000
// stays 12000, 12001 becomes 12004.
u32 RoundUp4(double ms)
{
    return u32(std::ceil(ms / 4.0 - 1e-9)) * 4;
}

// Stores one word of a %sw line in the tune. An unknown word or a refused value gives false, and
// ReadScore then rejects the whole score. Words may come in any order, and a repeated key
// overwrites the earlier value.
bool ParseTuneWord(const std::string& word, STune* tune)
{
    if (word == "once" || word == "mono")
    {
        (word == "once" ? tune->m_Once : tune->m_Mono) = true;
        return true;
    }
    // Only the first '=' splits, so a value may hold more of them.
    const size_t eq = word.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "name")
    {
        tune->m_Name = value;
        // The name becomes a file name in the output folder, so path separators are refused. It
        // has no blanks either, as ReadScore splits at them, and the plan's blank-separated fields
        // depend on that.
        return !value.empty() && value.find_first_of("/\\") == std::string::npos;
    }
    if (key == "beats")
        return JxToolCli::ParseDouble(value.c_str(), 0.25, 4096, &tune->m_Beats);
    if (key == "tail")
        return JxToolCli::ParseDouble(value.c_str(), 0, 60000, &tune->m_TailMs);
    if (key == "rms")
        return JxToolCli::ParseDouble(value.c_str(), -60, 0, &tune->m_RmsDb);
    if (key == "peak")
        return JxToolCli::ParseDouble(value.c_str(), -60, 0, &tune->m_PeakDb);
    return false;
}

// A cursor over one track. m_End is the end of that track, not of the file, so a damaged length
// cannot lead into the next track. Byte does not check the bound: callers ask Has first.
struct SReader
{
    const std::vector<u8>& m_Bytes;
    size_t m_At = 0, m_End = 0;

    bool Has(size_t n) const { return m_At + n <= m_End; }
    u32 Byte() { return m_Bytes[m_At++]; }
    // Reads a variable-length number: seven bits a byte, high bits first, the top bit set on all
    // but the last. 83 60 gives 3 * 128 + 96 = 480. A fourth byte that still has its top bit set
    // is refused.
    bool Vlq(u32* out)
    {
        u32 v = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (!Has(1))
                return false;
            const u32 b = Byte();
            v = v << 7 | (b & 0x7F);
            if (b < 0x80)
            {
                *out = v;
                return true;
            }
        }
        return false;
    }
};

// Big-endian, as MIDI files store numbers. The caller makes sure that four bytes are there.
u32 Be32(const std::vector<u8>& b, size_t at)
{
    return u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | u32(b[at + 3]);
}

// Besides the two kinds named below, the two bytes FF 2F mark the end of a track that had notes;
// ReadMidi turns them into an end time.
struct STickEvent
{
    // Counted from the start of the track, not from the previous event, so that tracks can be
    // merged by sorting.
    u64 m_Tick;
    u32 m_Order;
    std::vector<u8> m_Bytes; // a channel event, or FF 51 with its three bytes
};

// A note-on with velocity 0 is a note-off by the MIDI standard. The status is tested first because
// a program change has no e[2].
bool IsNoteOn(const std::vector<u8>& e)
{
    return (e[0] & 0xF0) == 0x90 && e[2] > 0;
}

// Succeeds only on reaching the track's end event; a break out of the loop means the data ran out
// and falls to the error at the bottom.
bool ReadTrack(SReader& r, u32 track, std::vector<STickEvent>* out, std::string* error)
{
    u64 tick = 0;
    u32 status = 0;
    bool voice = false;
    while (r.Has(1))
    {
        u32 delta = 0;
        if (!r.Vlq(&delta) || !r.Has(1))
            break;
        tick += delta;
        // Only looked at, not taken: under running status this byte is already the event's first
        // data byte.
        u32 b = r.m_Bytes[r.m_At];
        if (b == 0xFF || b == 0xF0 || b == 0xF7)
        {
            r.Byte();
            u32 type = 0;
            if (b == 0xFF)
            {
                if (!r.Has(1))
                    break;
                type = r.Byte();
            }
            u32 length = 0;
            if (!r.Vlq(&length) || !r.Has(length))
                break;
            // Of the meta events only tempo and track end matter here; the others, and system
            // exclusive data, are skipped by their length.
            if (b == 0xFF && type == 0x51 && length == 3)
                out->push_back({tick,
                                u32(out->size()),
                                {0xFF, 0x51, r.m_Bytes[r.m_At], r.m_Bytes[r.m_At + 1], r.m_Bytes[r.m_At + 2]}});
            r.m_At += length;
            if (b == 0xFF && type == 0x2F)
            {
                // Only a track of notes tells the tune's length: one of tempo
                // and controllers ends anywhere.
                if (voice)
                    out->push_back({tick, u32(out->size()), {0xFF, 0x2F}});
                return true;
            }
            continue;
        }
        if (b & 0x80)
        {
            status = b;
            r.Byte();
        }
        // A data byte without a status of its own reuses the last one: after 90 3C 5A, the bytes
        // 3C 00 end that note. With no earlier status there is nothing to reuse.
        if (status < 0x80)
        {
            *error = "track " + std::to_string(track) + ": data without a status";
            return false;
        }
        const u32 kind = status & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const u32 size = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (!r.Has(size))
            break;
        // The status is written out in full even when it was implied, so later code can judge each
        // event by itself.
        std::vector<u8> event = {u8(status)};
        for (u32 i = 0; i < size; ++i)
            event.push_back(u8(r.Byte() & 0x7F));
        voice = voice || IsNoteOn(event);
        out->push_back({tick, u32(out->size()), std::move(event)});
    }
    *error = "track " + std::to_string(track) + " ends early";
    return false;
}

// Collects groups of seven bits from the lowest up, then writes them in reverse: 500 becomes 83
// 74. Five groups are enough for 32 bits.
void PutVlq(std::vector<u8>& out, u32 v)
{
    u8 bytes[5];
    int n = 0;
    bytes[n++] = u8(v & 0x7F);
    while ((v >>= 7) != 0)
        bytes[n++] = u8(0x80 | (v & 0x7F));
    while (n > 0)
        out.push_back(bytes[--n]);
}

void Put32(std::vector<u8>& out, u32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(u8(v >> s));
}

struct SOutEvent
{
    u32 m_Ms;
    // The order matters when a key ends and starts again in the same millisecond, as at the seam
    // of a loop: with the note-on first, the old note's off would silence the new note.
    u32 m_Rank; // at one time: resets, note-offs, other events, note-ons
    // The last tie-break: controllers and program changes at one time keep the order in which they
    // were added, so the latest value wins.
    u32 m_Order;
    std::vector<u8> m_Bytes;
};

bool IsNoteOff(const std::vector<u8>& e)
{
    return (e[0] & 0xF0) == 0x80 || ((e[0] & 0xF0) == 0x90 && e[2] == 0);
}

// When the note started by event i ends, in ms (its note-off on the same
// channel and key, or never).
double NoteEnd(const std::vector<SMidiEvent>& events, size_t i)
{
    // Looks forward only, so events must be in time order, as ReadMidi leaves them. A note without
    // an end gets a time beyond any cut and so counts as still sounding.
    const std::vector<u8>& on = events[i].m_Bytes;
    for (size_t j = i + 1; j < events.size(); ++j)
    {
        const std::vector<u8>& e = events[j].m_Bytes;
        if (IsNoteOff(e) && (e[0] & 0x0F) == (on[0] & 0x0F) && e[1] == on[1])
            return events[j].m_Us / 1000.0;
    }
    return 1e300;
}

void AddEvent(std::vector<SOutEvent>& out, u32 ms, const std::vector<u8>& bytes, u32& order)
{
    out.push_back({ms, IsNoteOn(bytes) ? 3u : IsNoteOff(bytes) ? 1u : 2u, order++, bytes});
}

// Every channel back to its defaults: notes off, controllers reset, the
// bend centred and program 0.
void Reset(std::vector<SOutEvent>& out, u32 ms, u32& order)
{
    // Rank 0 puts these ahead of the tune's own events at the same millisecond, which would
    // otherwise be undone. The bend's data bytes come low first: 64 * 128 + 0 = 8192 is the
    // centre.
    for (u8 c = 0; c < 16; ++c)
    {
        out.push_back({ms, 0, order++, {u8(0xB0 | c), 123, 0}});
        out.push_back({ms, 0, order++, {u8(0xB0 | c), 121, 0}});
        out.push_back({ms, 0, order++, {u8(0xE0 | c), 0, 64}});
        out.push_back({ms, 0, order++, {u8(0xC0 | c), 0}});
    }
}
} // namespace

bool ReadScore(const std::string& text, std::vector<STune>* tunes, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    u32 number = 0;
    bool inTune = false, named = false;
    u32 lineNo = 0;
    while (std::getline(lines, line))
    {
        ++lineNo;
        // getline leaves the carriage return of a Windows line end, which would spoil the last
        // word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Each X: line opens a new tune. One that gets no %sw line before the next X: is simply
        // not rendered.
        if (line.compare(0, 2, "X:") == 0)
        {
            u32 x = 0;
            const size_t first = line.find_first_not_of(' ', 2);
            const size_t last = line.find_last_not_of(' ');
            if (first == std::string::npos ||
                !JxToolCli::ParseU32(line.substr(first, last - first + 1).c_str(), 1, 99999, &x))
            {
                *error = "line " + std::to_string(lineNo) + ": a tune number after X:";
                return false;
            }
            number = x;
            inTune = true;
            named = false;
            continue;
        }
        if (line.compare(0, 4, "%sw ") != 0)
            continue;
        if (!inTune || named)
        {
            *error = "line " + std::to_string(lineNo) + ": one %sw line a tune, after its X:";
            return false;
        }
        STune tune;
        tune.m_Number = number;
        std::istringstream words(line.substr(4));
        for (std::string word; words >> word;)
            if (!ParseTuneWord(word, &tune))
            {
                *error = "line " + std::to_string(lineNo) + ": bad setting '" + word + "'";
                return false;
            }
        // Zero beats is the default and so means that beats= was not given.
        if (tune.m_Name.empty() || tune.m_Beats <= 0)
        {
            *error = "line " + std::to_string(lineNo) + ": a rendered tune needs its name= and beats=";
            return false;
        }
        // The name picks the output file and the number the MIDI file, so either one twice would
        // mix up two tunes.
        for (const STune& other : *tunes)
            if (other.m_Name == tune.m_Name || other.m_Number == tune.m_Number)
            {
                *error = "line " + std::to_string(lineNo) + ": the name " + tune.m_Name +
                         " or the tune X:" + std::to_string(number) + " comes twice";
                return false;
            }
        named = true;
        tunes->push_back(tune);
    }
    if (tunes->empty())
    {
        *error = "no tune carries a %sw line";
        return false;
    }
    return true;
}

bool ReadMidi(const std::vector<u8>& bytes, std::vector<SMidiEvent>* events, double* startTempoUs,
              std::vector<double>* trackEndsUs, std::string* error)
{
    // 14 bytes are the chunk's 8-byte head and the six bytes of format, track count and division.
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0 || Be32(bytes, 4) < 6)
    {
        *error = "not a standard MIDI file";
        return false;
    }
    const u32 tracks = u32(bytes[10]) << 8 | bytes[11];
    const u32 division = u32(bytes[12]) << 8 | bytes[13];
    // The top bit marks SMPTE time; zero would be a division by zero in the times below.
    if (division == 0 || (division & 0x8000) != 0)
    {
        *error = "only ticks a quarter note are read, not SMPTE time";
        return false;
    }
    std::vector<STickEvent> all;
    // The first track is found by the header's own length, which may be more than 6.
    size_t at = 8 + Be32(bytes, 4);
    for (u32 t = 0; t < tracks; ++t)
    {
        if (at + 8 > bytes.size())
        {
            *error = "the file holds fewer tracks than its header says";
            return false;
        }
        const u32 size = Be32(bytes, at + 4);
        if (std::memcmp(&bytes[at], "MTrk", 4) != 0 || at + 8 + size > bytes.size())
        {
            *error = "track " + std::to_string(t) + " is broken";
            return false;
        }
        SReader r{bytes, at + 8, at + 8 + size};
        std::vector<STickEvent> track;
        if (!ReadTrack(r, t, &track, error))
            return false;
        for (STickEvent& e : track)
            e.m_Order += u32(all.size());
        all.insert(all.end(), track.begin(), track.end());
        at += 8 + size;
    }
    // A stable sort keeps events of one tick in track and file order, so a program change still
    // precedes the note it is meant for.
    std::stable_sort(all.begin(), all.end(),
                     [](const STickEvent& a, const STickEvent& b) { return a.m_Tick < b.m_Tick; });
    double tempo = 500000, us = 0;
    u64 lastTick = 0;
    *startTempoUs = tempo;
    events->clear();
    for (const STickEvent& e : all)
    {
        // The ticks since the last event pass at the tempo in force before this one. With 480
        // ticks a quarter, 480 ticks at 500000 and 480 at 1000000 give 1500000 us.
        us += double(e.m_Tick - lastTick) * tempo / division;
        lastTick = e.m_Tick;
        // Ends are therefore added in order of time, and tracks without notes add none.
        if (e.m_Bytes[0] == 0xFF && e.m_Bytes[1] == 0x2F)
        {
            trackEndsUs->push_back(us);
            continue;
        }
        if (e.m_Bytes[0] == 0xFF)
        {
            tempo = double(u32(e.m_Bytes[2]) << 16 | u32(e.m_Bytes[3]) << 8 | e.m_Bytes[4]);
            // A tempo of zero would stop the clock; MIDI's default of 120 quarters a minute stands
            // in.
            if (tempo <= 0)
                tempo = 500000;
            if (e.m_Tick == 0)
                *startTempoUs = tempo;
            continue;
        }
        events->push_back({us, e.m_Bytes});
    }
    return true;
}

// Lays the tunes one after another. offset is where the next one begins, always a multiple of 4
// ms; each tune adds a reset, its events and one segment, and sorting waits until all are in.
// Segments are appended, so the caller passes an empty list.
bool JoinTunes(const std::vector<STune>& tunes, const std::vector<std::vector<u8>>& midis, std::vector<u8>* joined,
               std::vector<SSegment>* segments, std::string* error)
{
    if (tunes.size() != midis.size())
    {
        *error = "one MIDI file a tune";
        return false;
    }
    std::vector<SOutEvent> out;
    u32 order = 0;
    u32 offset = 0;
    for (size_t t = 0; t < tunes.size(); ++t)
    {
        const STune& tune = tunes[t];
        std::vector<SMidiEvent> events;
        std::vector<double> ends;
        double tempoUs = 0;
        if (!ReadMidi(midis[t], &events, &tempoUs, &ends, error))
        {
            *error = tune.m_Name + ": " + *error;
            return false;
        }
        // The tempo at the tune's start sets the beat: at 468750 us it is 468.75 ms, and 16 beats
        // make 7500 ms.
        const double beatMs = tempoUs / 1000.0;
        const double loopMs = tune.m_Beats * beatMs;
        const u32 loopWhole = u32(std::lround(loopMs));
        // Loop passes lie on whole milliseconds, so a fraction is refused rather than rounded: 5
        // beats of 468.75 ms are 2343.75.
        if (std::fabs(loopMs - loopWhole) > 1e-6)
        {
            *error = tune.m_Name + ": " + std::to_string(tune.m_Beats) + " beats at " + std::to_string(beatMs) +
                     " ms are not whole milliseconds";
            return false;
        }
        // Every voice lasts the tune's beats (abc2midi ends a track a few
        // ticks after its last note or rest): a bar too short or too long
        // shows here.
        for (size_t v = 0; v < ends.size(); ++v)
            if (std::fabs(ends[v] / 1000.0 - loopMs) > beatMs / 8)
            {
                *error = tune.m_Name + ": track " + std::to_string(v) + " lasts " +
                         std::to_string(ends[v] / 1000.0 / beatMs) + " beats, not " + std::to_string(tune.m_Beats);
                return false;
            }
        // Only note starts are checked: note-offs may fall slightly late, within the eighth of a
        // beat allowed above.
        for (const SMidiEvent& e : events)
            if (IsNoteOn(e.m_Bytes) && e.m_Us / 1000.0 >= loopMs - 1e-6)
            {
                *error = tune.m_Name + ": a note starts after the tune's " + std::to_string(tune.m_Beats) + " beats";
                return false;
            }
        Reset(out, offset, order);
        // A loop's first pass only needs its end, whose ring runs into the
        // second: it starts kPrerollMs before the second pass, with the notes
        // that still sound then.
        const u32 preroll = tune.m_Once ? 0 : std::min(loopWhole, kPrerollMs);
        // The point in the tune where the first pass is cut in: a loop of 7500 ms gives 4500, one
        // of 2000 ms gives 0 and plays whole.
        const u32 cut = loopWhole - preroll;
        if (!tune.m_Once)
            for (size_t i = 0; i < events.size(); ++i)
            {
                const SMidiEvent& e = events[i];
                const u32 at = u32(std::lround(e.m_Us / 1000.0));
                // Notes over by the cut are dropped. Everything else from before it, controllers
                // and programs included, moves to the pass's first millisecond, so the channels
                // stand as they would at the cut.
                if (IsNoteOn(e.m_Bytes) && at < cut && NoteEnd(events, i) <= double(cut))
                    continue;
                AddEvent(out, offset + (at < cut ? 0 : at - cut), e.m_Bytes, order);
            }
        // The full pass, which is the one kept. A one-shot has no preroll and plays only this one.
        const u32 start = offset + preroll;
        for (const SMidiEvent& e : events)
            AddEvent(out, start + u32(std::lround(e.m_Us / 1000.0)), e.m_Bytes, order);
        SSegment s;
        s.m_Name = tune.m_Name;
        s.m_Mono = tune.m_Mono;
        s.m_RmsDb = tune.m_RmsDb;
        s.m_PeakDb = tune.m_PeakDb;
        if (tune.m_Once)
        {
            s.m_StartMs = start;
            s.m_LengthMs = loopWhole + u32(std::lround(tune.m_TailMs));
            // At least 5 ms of fade even with tail=0, but never more than the segment. 2000 ms of
            // beats and a tail of 700 give a length of 2700 and a fade of 700.
            s.m_FadeMs = std::min(s.m_LengthMs, std::max(u32(std::lround(tune.m_TailMs)), 5u));
        }
        else
        {
            // With the length a multiple of 4, the preroll is one too, and so both passes and the
            // kept start stay on the grid. A loop of 922 ms is refused.
            if (loopWhole % 4 != 0)
            {
                *error = tune.m_Name + ": a loop of " + std::to_string(loopWhole) +
                         " ms does not fall on the renderer's 4 ms grid; give it more beats";
                return false;
            }
            s.m_StartMs = start;
            s.m_LengthMs = loopWhole;
        }
        segments->push_back(s);
        // A 7500 ms loop at offset 0 starts at 3000 and ends at 10500; with the gap the next tune
        // begins at 12000.
        offset = RoundUp4(double(s.m_StartMs + s.m_LengthMs + kGapMs));
    }
    Reset(out, offset, order);
    std::stable_sort(out.begin(), out.end(),
                     [](const SOutEvent& a, const SOutEvent& b) {
                         return a.m_Ms != b.m_Ms       ? a.m_Ms < b.m_Ms
                                : a.m_Rank != b.m_Rank ? a.m_Rank < b.m_Rank
                                                       : a.m_Order < b.m_Order;
                     });
    // The only tempo in the file: ReadMidi has already worked the tunes' own tempos into their
    // times.
    std::vector<u8> track = {0x00, 0xFF, 0x51, 0x03, u8(kTempoUs >> 16), u8(kTempoUs >> 8), u8(kTempoUs)};
    u32 last = 0;
    for (const SOutEvent& e : out)
    {
        // Needs the sorted order: a time before the last one would wrap around. Milliseconds serve
        // directly as ticks.
        PutVlq(track, e.m_Ms - last);
        last = e.m_Ms;
        track.insert(track.end(), e.m_Bytes.begin(), e.m_Bytes.end());
    }
    // The file ends a little after the last reset, so the renderer runs past
    // every segment.
    PutVlq(track, 500);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    joined->assign({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, u8(kTicksPerQuarter >> 8), u8(kTicksPerQuarter & 0xFF),
                    'M', 'T', 'r', 'k'});
    // The track's length stands before its data, so the track is built first.
    Put32(*joined, u32(track.size()));
    joined->insert(joined->end(), track.begin(), track.end());
    return true;
}

// The field order must match what ReadPlan takes; the heading is a # line, which ReadPlan skips.
std::string WritePlan(const std::vector<SSegment>& segments)
{
    std::ostringstream out;
    out << "# name start_ms length_ms fade_ms mono rms_db peak_db\n";
    for (const SSegment& s : segments)
        out << s.m_Name << ' ' << s.m_StartMs << ' ' << s.m_LengthMs << ' ' << s.m_FadeMs << ' ' << (s.m_Mono ? 1 : 0)
            << ' ' << s.m_RmsDb << ' ' << s.m_PeakDb << '\n';
    return out.str();
}

bool ReadPlan(const std::string& text, std::vector<SSegment>* segments, std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        SSegment s;
        int mono = 0;
        // A missing or unreadable field fails the line; words after the seventh are ignored.
        if (!(words >> s.m_Name >> s.m_StartMs >> s.m_LengthMs >> s.m_FadeMs >> mono >> s.m_RmsDb >> s.m_PeakDb) ||
            s.m_LengthMs == 0)
        {
            *error = "bad plan line '" + line + "'";
            return false;
        }
        s.m_Mono = mono != 0;
        segments->push_back(s);
    }
    return true;
}

// Copies the segment out, fades it, measures it and then applies one gain. The fade comes before
// the measuring, so the loudness is that of the finished sound.
bool CutSegment(const std::vector<float>& rendering, u16 channels, const SSegment& segment, std::vector<s16>* out,
                u16* outChannels, std::string* error)
{
    const size_t first = size_t(segment.m_StartMs) * (kRate / 1000);
    const size_t frames = size_t(segment.m_LengthMs) * (kRate / 1000);
    // A segment may end exactly with the rendering. Zero channels are refused here because the mix
    // below divides by the count.
    if (channels == 0 || (first + frames) * channels > rendering.size())
    {
        *error = segment.m_Name + ": the rendering ends before the segment";
        return false;
    }
    const u16 keep = segment.m_Mono ? 1 : channels;
    std::vector<double> x(frames * keep);
    for (size_t i = 0; i < frames; ++i)
        for (u16 c = 0; c < channels; ++c)
        {
            const double v = rendering[(first + i) * channels + c];
            // Mono is the average of the channels: 0.5 and 0.25 give 0.375.
            if (segment.m_Mono)
                x[i] += v / channels;
            else
                x[i * keep + c] = v;
        }
    const size_t fade = size_t(segment.m_FadeMs) * (kRate / 1000);
    // Counts back from the last frame, which gets weight 0. With a 100 ms fade of 4800 frames, the
    // frame 2400 before the last is halved. A fade of 0 leaves the loop's end untouched.
    for (size_t i = 0; i < fade && i < frames; ++i)
    {
        const double w = double(i) / double(fade);
        for (u16 c = 0; c < keep; ++c)
            x[(frames - 1 - i) * keep + c] *= w;
    }
    double sum = 0, peak = 0;
    for (double v : x)
    {
        sum += v * v;
        peak = std::max(peak, std::fabs(v));
    }
    // Both gains below divide by measured levels, which near silence would mean division by zero
    // or a huge boost.
    if (peak < 1e-7)
    {
        *error = segment.m_Name + ": the segment is silent";
        return false;
    }
    const double rms = std::sqrt(sum / double(x.size()));
    // The smaller gain wins, so the peak is never exceeded. For an RMS of 0.28 and a peak of 0.5,
    // targets of -20 and -1 dB allow about 0.36 and 1.78; 0.36 is used. All channels share it,
    // which keeps their balance.
    const double gain =
        std::min(std::pow(10.0, segment.m_RmsDb / 20.0) / rms, std::pow(10.0, segment.m_PeakDb / 20.0) / peak);
    std::vector<float> scaled(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        scaled[i] = float(x[i] * gain);
    *out = WavTo16(scaled);
    *outChannels = keep;
    return true;
}

} // namespace JxMusic
