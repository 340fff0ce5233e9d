/*
 * Decodes an Ogg source holding Theora pictures and optional Vorbis sound into BGRX frames and
 * interleaved floats, one request at a time. Open has to succeed first: it reads pages until the
 * headers are complete, settles on one stream of each kind and sets up both codecs. From then on
 * DecodeFrame pulls pages as it needs packets, and sound pages met on the way queue up until
 * DecodeAudio consumes them, so both share one read position. Rewind, ResumeAt and
 * ContinueFromStart move that position and reset frame numbering and sound state with it. Nothing
 * here takes a lock, so calls on one decoder must not overlap.
 */
#include "host/video/video_decoder.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace JxHost
{
namespace Video
{
namespace
{

constexpr int kReadChunk = 4096;
// No smaller than the largest possible Ogg page, 27 + 255 + 255 x 255 = 65307 bytes;
// ScanTotalFrames depends on that when it reads one step beyond its window.
constexpr u64 kTailStep = 64 * 1024;
constexpr int kMaxFrameSide = kMaxPicture + 16; // coded frames are padded to 16
constexpr int kMaxChannels = 8;
// Undecoded sound bytes beyond which NextVideoPacket starts discarding sound.
constexpr long kAudioBacklogBytes = 4 << 20;
// Unread picture bytes beyond which ReadAheadForAudio gives up looking for sound.
constexpr long kVideoBacklogBytes = 16 << 20;

// Frame numbers and sample positions past this are broken data.
constexpr s64 kMaxPosition = s64(1) << 40;

// The lower bound also turns away the -1 that th_granule_frame answers for an invalid granule
// position.
bool IsFrameNumber(s64 n)
{
    return n >= 0 && n < kMaxPosition;
}

// Left and right weights of each channel in the Vorbis channel orders.
void ChannelWeights(int channels, int c, float* l, float* r)
{
    // Indexed by channels - 1, then by channel. L and R feed one side, C feeds both at 0.7071 and
    // E both at 0.5. With three channels, "LCR" gives left weights 1, 0.7071 and 0. Past
    // kMaxChannels, even channels go left and odd ones right.
    static const char* const kLayouts[] = {"", "LR", "LCR", "LRLR", "LCRLR", "LCRLRE", "LCRLRCE", "LCRLRLRE"};
    const char side = channels <= kMaxChannels ? kLayouts[channels - 1][c] : (c % 2 ? 'R' : 'L');
    *l = side == 'L' ? 1.0f : side == 'C' ? 0.7071f : side == 'E' ? 0.5f : 0.0f;
    *r = side == 'R' ? 1.0f : side == 'C' ? 0.7071f : side == 'E' ? 0.5f : 0.0f;
}

// The stream state that reads each first page until one is kept: it is
// made once and set back to its new state for the next page, instead of a
// state (some 28 KiB of buffers) for every first page a file holds.
class ProbeStream
{
public:
    explicit ProbeStream(StreamPool* pool) : m_Pool(pool) {}
    ~ProbeStream()
    {
        // Not ready also means that Take has handed the buffers to a new owner, so they must not
        // be released here.
        if (!m_Ready)
            return;
        if (m_Pool)
            m_Pool->Give(&m_State);
        else
            ogg_stream_clear(&m_State);
    }
    ProbeStream(const ProbeStream&) = delete;
    ProbeStream& operator=(const ProbeStream&) = delete;

    // Discards whatever the state held for the previous serial, so the caller must be finished
    // with the last probe, or have taken it, before asking again.
    ogg_stream_state& For(int serial)
    {
        // A state whose buffers a failed page took away is made again.
        if (!m_Ready || ogg_stream_reset_serialno(&m_State, serial) != 0)
        {
            if (m_Pool)
                m_Pool->Take(&m_State, serial);
            else
                ogg_stream_init(&m_State, serial);
            m_Ready = true;
            return m_State;
        }
        // As a new state has it: a first page numbered otherwise is a gap.
        m_State.pageno = 0;
        return m_State;
    }
    // The state, with its buffers, for its new owner.
    ogg_stream_state Take()
    {
        // The copy shares its buffer pointers with m_State. Clearing the flag leaves the copy as
        // the only owner and makes the next For set up a new state.
        m_Ready = false;
        return m_State;
    }

private:
    StreamPool* m_Pool;
    ogg_stream_state m_State{};
    bool m_Ready = false;
};

} // namespace

// Nearest sample position for a time, held within 0..kMaxPosition: 1.5 s at 44100 Hz gives 66150.
// The upper test comes before llround, whose result is unspecified for values that do not fit.
s64 SampleAt(double seconds, int rate)
{
    const double at = seconds * rate;
    if (!(at > 0)) // also NaN
        return 0;
    return at < double(kMaxPosition) ? std::llround(at) : kMaxPosition;
}

SetupCache::~SetupCache()
{
    for (Entry& e : m_Entries)
        th_setup_free(e.m_Setup);
}

// The answered setup still belongs to the cache and lasts until Keep evicts it. A hit moves to the
// back, so the front entry is the one unused for longest.
const th_setup_info* SetupCache::Find(const ogg_packet& op)
{
    const std::size_t size = op.bytes > 0 ? std::size_t(op.bytes) : 0;
    for (std::size_t i = 0; i < m_Entries.size(); ++i)
    {
        const Entry& e = m_Entries[i];
        if (e.m_Bytes.size() != size || std::memcmp(e.m_Bytes.data(), op.packet, size) != 0)
            continue;
        // A hit on A in A B C gives B C A. The reference e names a slot, not the entry, so after
        // the rotation the hit has to be read from the back.
        std::rotate(m_Entries.begin() + std::ptrdiff_t(i), m_Entries.begin() + std::ptrdiff_t(i) + 1, m_Entries.end());
        return m_Entries.back().m_Setup;
    }
    return nullptr;
}

// Takes ownership of the setup. A full cache frees its front entry first, which ends any pointer
// Find gave out for it; Decoder::Open therefore drops its shared pointer once the Theora decoder
// is allocated.
void SetupCache::Keep(const ogg_packet& op, th_setup_info* setup)
{
    if (m_Entries.size() == kEntries)
    {
        th_setup_free(m_Entries.front().m_Setup);
        m_Entries.erase(m_Entries.begin());
    }
    const std::size_t size = op.bytes > 0 ? std::size_t(op.bytes) : 0;
    m_Entries.push_back(Entry{std::vector<u8>(op.packet, op.packet + size), setup});
}

StreamPool::~StreamPool()
{
    for (ogg_stream_state& state : m_States)
        ogg_stream_clear(&state);
}

// Fills a state the caller has not initialised, from the pool when possible. The caller owns its
// buffers afterwards and gives them back through Give or ogg_stream_clear.
void StreamPool::Take(ogg_stream_state* state, int serial)
{
    if (m_States.empty() || ogg_stream_reset_serialno(&m_States.back(), serial) != 0)
    {
        ogg_stream_init(state, serial);
        return;
    }
    *state = m_States.back();
    // Removes only the struct; the buffers it pointed to now belong to the caller's copy.
    m_States.pop_back();
    // A reset leaves the page number unknown; a new state expects page 0.
    state->pageno = 0;
}

// Ends the caller's ownership on both paths: the state comes back zeroed, whether its buffers were
// pooled or freed.
void StreamPool::Give(ogg_stream_state* state)
{
    // Buffers grow with the pages they held: only those of the usual size
    // are worth keeping.
    if (m_States.size() < kStates && state->body_data && state->body_storage <= kKeptBodyBytes &&
        state->lacing_storage <= 1024)
    {
        m_States.push_back(*state);
        // Without this the caller's state would still point at buffers the pool now owns, and
        // clearing it later would free them twice.
        std::memset(state, 0, sizeof(*state));
        return;
    }
    ogg_stream_clear(state);
}

Decoder::Decoder(DataSource* source) : m_Source(source)
{
    ogg_sync_init(&m_Sync);
    th_info_init(&m_Info);
    th_comment_init(&m_Comment);
    // The Vorbis set-up is made when a first page may start a Vorbis stream.
    std::memset(&m_VorbisInfo, 0, sizeof(m_VorbisInfo));
    vorbis_comment_init(&m_VorbisComment);
}

Decoder::~Decoder()
{
    if (m_Theora)
        th_decode_free(m_Theora);
    // Set only while this decoder owns the parsed setup; one handed to the cache is freed by the
    // cache.
    if (m_Setup)
        th_setup_free(m_Setup);
    th_comment_clear(&m_Comment);
    th_info_clear(&m_Info);
    if (m_VorbisReady)
    {
        // The block refers to the synthesis state, and that to the stream info, so they are
        // cleared in this order.
        vorbis_block_clear(&m_VorbisBlock);
        vorbis_dsp_clear(&m_VorbisDsp);
    }
    vorbis_comment_clear(&m_VorbisComment);
    if (m_VorbisInfoMade)
        vorbis_info_clear(&m_VorbisInfo);
    if (m_HasVideo)
        ReleaseStream(&m_VideoStream);
    if (m_HasAudio)
        ReleaseStream(&m_AudioStream);
    ogg_sync_clear(&m_Sync);
}

// A pool given to Open has to outlive the decoder, because the streams go back to it from the
// destructor.
void Decoder::ReleaseStream(ogg_stream_state* state)
{
    if (m_Streams)
        m_Streams->Give(state);
    else
        ogg_stream_clear(state);
}

// The identification header of a Vorbis stream. A failed one leaves the
// set-up cleared, so that no later stream of the file is taken for sound.
bool Decoder::ReadVorbisId(ogg_packet* op)
{
    if (!vorbis_synthesis_idheader(op))
        return false;
    // Done once only: vorbis_info_init allocates, so a second call would lose that memory and also
    // revive a set-up that a failed header had cleared.
    if (!m_VorbisInfoMade)
    {
        vorbis_info_init(&m_VorbisInfo);
        m_VorbisInfoMade = true;
    }
    return vorbis_synthesis_headerin(&m_VorbisInfo, &m_VorbisComment, op) == 0;
}

// Answers the next whole page and its byte offset in the source. m_PageStart counts pages and
// skipped bytes alike: 10 stray bytes before a 100-byte page give -10, then 100, so the offset is
// 10 and m_PageStart ends at 110. The page points into m_Sync's buffer and is valid only until the
// next read.
bool Decoder::ReadPage(ogg_page* page, u64* offset)
{
    for (;;)
    {
        const long r = ogg_sync_pageseek(&m_Sync, page);
        if (r > 0)
        {
            *offset = m_PageStart;
            m_PageStart += u64(r);
            return true;
        }
        if (r < 0)
        {
            m_PageStart += u64(-r);
            continue;
        }
        // Tested only after the buffered bytes yield no further page, so pages already read are
        // still delivered at the end. The flag holds until Reposition.
        if (m_Eof)
            return false;
        char* buffer = ogg_sync_buffer(&m_Sync, kReadChunk);
        const int got = buffer ? m_Source->Read(buffer, kReadChunk) : -1;
        if (got <= 0)
        {
            m_Eof = true;
            m_ReadError = got < 0;
            return false;
        }
        ogg_sync_wrote(&m_Sync, got);
    }
}

// The sync buffer, m_PageStart and the source position must change together, or page offsets would
// no longer match the source. Resetting the streams drops half-collected packets from the old
// position. A failed seek acts like the end of the data.
void Decoder::Reposition(u64 offset)
{
    ogg_sync_reset(&m_Sync);
    m_PageStart = offset;
    m_Eof = !m_Source->Seek(offset);
    if (m_HasVideo)
        ogg_stream_reset(&m_VideoStream);
    if (m_HasAudio)
        ogg_stream_reset(&m_AudioStream);
}

// Header index (0 info, 1 comment, 2 setup) of the video stream. The setup
// comes from the cache when it holds one of the same bytes, else it is
// parsed and kept there.
bool Decoder::ReadVideoHeader(ogg_packet* op, int index, SetupCache* cache)
{
    if (index == 2 && cache)
    {
        if (const th_setup_info* known = cache->Find(*op))
        {
            // The packet never reaches th_decode_headerin here, so m_Setup stays null and Open
            // passes the shared setup to the decoder instead.
            m_SharedSetup = known;
            return true;
        }
    }
    // A positive answer means a header was accepted; 0 means picture data came where a header was
    // due, and negative values are errors.
    if (th_decode_headerin(&m_Info, &m_Comment, &m_Setup, op) <= 0)
        return false;
    if (index == 2 && cache && m_Setup)
    {
        // The cache owns the setup from here on, so m_Setup is emptied to keep the destructor from
        // freeing it as well.
        cache->Keep(*op, m_Setup);
        m_SharedSetup = m_Setup;
        m_Setup = nullptr;
    }
    return true;
}

// Meant to run once on a new decoder. On failure it returns at once and leaves what was already
// built for the destructor to release.
bool Decoder::Open(SetupCache* cache, StreamPool* streams)
{
    m_Streams = streams;
    int videoHeaders = 0;
    int audioHeaders = 0;
    ogg_page page;
    u64 offset = 0;
    ogg_packet op;
    ProbeStream probes(streams);
    for (;;)
    {
        if (!ReadPage(&page, &offset))
            return false;
        const int serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page))
        {
            ogg_stream_state& probe = probes.For(serial);
            // Only peeks, so that the page can be tried as Theora and then as Vorbis before its
            // stream is kept.
            if (ogg_stream_pagein(&probe, &page) == 0 && ogg_stream_packetpeek(&probe, &op) == 1)
            {
                if (!m_HasVideo && th_decode_headerin(&m_Info, &m_Comment, &m_Setup, &op) > 0)
                {
                    m_VideoStream = probes.Take();
                    m_VideoSerial = serial;
                    m_HasVideo = true;
                    // Consumes the identification packet that was only peeked at, so the loops
                    // below start with header 1.
                    ogg_stream_packetout(&m_VideoStream, &op);
                    videoHeaders = 1;
                }
                else if (!m_HasAudio && ReadVorbisId(&op))
                {
                    m_AudioStream = probes.Take();
                    m_AudioSerial = serial;
                    m_HasAudio = true;
                    ogg_stream_packetout(&m_AudioStream, &op);
                    audioHeaders = 1;
                }
            }
        }
        else if (!m_HasVideo)
            return false; // every first page comes before any other: no Theora stream
        else
            RouteToStreams(&page, true);

        // The count doubles as the index of the next header, and one page may supply several. A
        // peek answers 0 when no whole packet is waiting; a gap answers -1, enters the loop and
        // fails the open, since a lost header cannot be replaced.
        while (m_HasVideo && videoHeaders < 3 && ogg_stream_packetpeek(&m_VideoStream, &op) != 0)
        {
            if (ogg_stream_packetout(&m_VideoStream, &op) != 1 || !ReadVideoHeader(&op, videoHeaders, cache))
                return false;
            ++videoHeaders;
        }
        while (m_HasAudio && audioHeaders < 3 && ogg_stream_packetpeek(&m_AudioStream, &op) != 0)
        {
            if (ogg_stream_packetout(&m_AudioStream, &op) != 1 ||
                vorbis_synthesis_headerin(&m_VorbisInfo, &m_VorbisComment, &op) != 0)
                return false;
            ++audioHeaders;
        }
        if (videoHeaders == 3 && (!m_HasAudio || audioHeaders == 3))
            break;
    }
    // First byte after the last page read for headers. Rewind, the frame scan and the index all
    // start from here.
    m_DataOffset = m_PageStart;

    const th_info& i = m_Info;
    // ConvertPicture offsets into the planes by pic_x and pic_y, so the visible window must lie
    // inside the coded frame. The sizes are bounded before they are used in the sums.
    if (i.pic_width < 1 || i.pic_height < 1 || i.pic_width > unsigned(kMaxPicture) ||
        i.pic_height > unsigned(kMaxPicture) || i.frame_width > unsigned(kMaxFrameSide) ||
        i.frame_height > unsigned(kMaxFrameSide) || i.fps_numerator == 0 || i.fps_denominator == 0 ||
        i.pic_x + i.pic_width > i.frame_width || i.pic_y + i.pic_height > i.frame_height)
        return false;
    // The decoder copies what it needs of the setup: a shared one is not
    // looked at again.
    m_Theora = th_decode_alloc(&m_Info, m_SharedSetup ? m_SharedSetup : m_Setup);
    m_SharedSetup = nullptr;
    if (!m_Theora)
        return false;
    if (m_HasAudio)
    {
        if (m_VorbisInfo.channels < 1 || m_VorbisInfo.rate < 1000 || m_VorbisInfo.rate > 384000)
            return false;
        if (vorbis_synthesis_init(&m_VorbisDsp, &m_VorbisInfo) != 0)
            return false;
        vorbis_block_init(&m_VorbisDsp, &m_VorbisBlock);
        // Set only when both the synthesis state and the block exist, because the destructor
        // clears the two together.
        m_VorbisReady = true;
        m_OutChannels = std::min(m_VorbisInfo.channels, 2);
    }
    return true;
}

// Looks for the last numbered video page by stepping back through the source in 64 KiB windows,
// and answers its frame number plus one, or 0 if there is none. For 200000 bytes with data from
// 5000, the windows start at 134464, 68928 and 5000. It moves the source, hence the Rewind at the
// end.
int Decoder::ScanTotalFrames()
{
    const u64 size = m_Source->Size();
    std::vector<char> chunk;
    u64 end = size;
    s64 found = -1;
    while (end > m_DataOffset && found < 0)
    {
        const u64 begin = end > m_DataOffset + kTailStep ? end - kTailStep : m_DataOffset;
        // A page starting in [begin, end) ends within 64 KiB of its start.
        const u64 stop = std::min(size, end + kTailStep);
        chunk.resize(std::size_t(stop - begin));
        if (!m_Source->Seek(begin))
            break;
        std::size_t have = 0;
        // Read may deliver less than asked. After an error or an early end, only the bytes that
        // arrived are searched.
        while (have < chunk.size())
        {
            const int want = int(std::min<std::size_t>(chunk.size() - have, 1 << 20));
            const int got = m_Source->Read(chunk.data() + have, want);
            if (got <= 0)
                break;
            have += std::size_t(got);
        }
        // A separate sync state: a window usually starts in the middle of a page, and the search
        // for the next page start should not disturb m_Sync.
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, long(have));
        if (buffer && have)
        {
            std::memcpy(buffer, chunk.data(), have);
            ogg_sync_wrote(&sync, long(have));
        }
        ogg_page page;
        u64 at = begin;
        for (long r; (r = ogg_sync_pageseek(&sync, &page)) != 0;)
        {
            // Pages starting at or after end belong to the window searched before. A negative
            // granule position means that no packet finishes on the page, so it carries no frame
            // number.
            if (r > 0 && at < end && ogg_page_serialno(&page) == m_VideoSerial && ogg_page_granulepos(&page) >= 0)
            {
                const s64 frame = th_granule_frame(m_Theora, ogg_page_granulepos(&page));
                if (IsFrameNumber(frame))
                    found = std::max(found, frame);
            }
            at += u64(r > 0 ? r : -r);
        }
        ogg_sync_clear(&sync);
        end = begin;
    }
    Rewind();
    return found >= 0 && found < INT32_MAX ? int(found + 1) : 0;
}

// The first data packet is frame 0, so numbers are known without waiting for a granule position.
// m_TimeBase is left alone for the callers to set.
void Decoder::Rewind()
{
    Reposition(m_DataOffset);
    m_NextFrame = 0;
    m_NumberKnown = true;
    m_HaveReference = false;
    m_Target = 0;
    m_Converted = 0;
    ResetAudio(true, 0);
}

// Target is the first sample to deliver. An unknown position is held as -1 until a packet's
// granule position settles it, and only then may silence be needed to fill a gap.
void Decoder::ResetAudio(bool positionKnown, s64 target)
{
    if (m_VorbisReady)
        vorbis_synthesis_restart(&m_VorbisDsp);
    m_AudioPos = positionKnown ? 0 : -1;
    m_AudioTarget = target;
    m_AudioEnd = -1;
    m_AudioPadPending = !positionKnown;
    m_AudioPad = 0;
}

// Pages of other streams are ignored. Headers lets sound pages through even with sound decoding
// off, because Open needs all three Vorbis headers.
void Decoder::RouteToStreams(ogg_page* page, bool headers)
{
    const int serial = ogg_page_serialno(page);
    if (m_HasVideo && serial == m_VideoSerial)
        ogg_stream_pagein(&m_VideoStream, page);
    else if (m_HasAudio && (m_DecodeAudio || headers) && serial == m_AudioSerial)
        ogg_stream_pagein(&m_AudioStream, page);
}

bool Decoder::NextVideoPacket(ogg_packet* op)
{
    for (;;)
    {
        const int r = ogg_stream_packetout(&m_VideoStream, op);
        if (r > 0)
            return true;
        if (r < 0)
            continue; // a gap in the stream: go on with the next whole packet
        ogg_page page;
        u64 offset;
        if (!ReadPage(&page, &offset))
            return false;
        RouteToStreams(&page);
        // Reading for pictures also queues sound, so without this limit the queue would keep
        // growing whenever nobody takes the sound.
        if (AudioBacklogTooLarge())
            DropAudioBacklog();
    }
}

// Reads all pages after the headers once and notes each video page on which a packet ends. It
// leaves the source at its end, so the caller must reposition afterwards.
void Decoder::BuildIndex()
{
    m_IndexBuilt = true;
    Reposition(m_DataOffset);
    ogg_page page;
    u64 offset;
    while (ReadPage(&page, &offset))
    {
        const ogg_int64_t granule = ogg_page_granulepos(&page);
        if (ogg_page_serialno(&page) != m_VideoSerial || granule < 0)
            continue;
        const int shift = m_Info.keyframe_granule_shift;
        const s64 frame = th_granule_frame(m_Theora, granule);
        // The low shift bits count frames since the keyframe, so clearing them gives the
        // keyframe's own granule position. With a shift of 6, 645 becomes 640, a keyframe five
        // frames earlier.
        const s64 key = th_granule_frame(m_Theora, shift < 63 ? (granule >> shift) << shift : 0);
        if (IsFrameNumber(frame) && IsFrameNumber(key))
            m_Index.push_back({offset, frame, key});
    }
}

// Finds the last indexed keyframe at or before the target and resumes on a page before it;
// DecodeFrame then decodes up to the target without converting. For target 100 with keyframes 0,
// 64 and 128, the choice is 64, and reading resumes at the last page whose frame number is below
// 64.
void Decoder::ResumeAt(int target, double fps)
{
    // A seek returns to the stream's own time and drops what automatic restarts had added.
    m_TimeBase = 0;
    if (target <= 0)
    {
        Rewind();
        return;
    }
    if (!m_IndexBuilt)
        BuildIndex();
    s64 key = 0;
    for (const IndexEntry& e : m_Index)
        if (e.m_Key <= target)
            key = std::max(key, e.m_Key);
    // Later entries replace earlier ones, so the last matching page wins and the least data is
    // read again.
    const IndexEntry* resume = nullptr;
    for (const IndexEntry& e : m_Index)
        if (e.m_Frame < key)
            resume = &e;
    if (!resume)
    {
        Rewind();
        // Has to follow Rewind, which sets both the picture and the sound target back to 0.
        m_Target = target;
        ResetAudio(true, SampleAt(target / fps, m_VorbisReady ? m_VorbisInfo.rate : 1));
        return;
    }
    // The page that completes the frame before the keyframe may also hold
    // the keyframe's first bytes: start there, numbering from its granule.
    Reposition(resume->m_Offset);
    m_NextFrame = resume->m_Frame;
    // Packets are passed over until one carries a granule position, as the count of those before
    // it on the page is not known.
    m_NumberKnown = false;
    m_HaveReference = false;
    m_Target = target;
    m_Converted = 0;
    ResetAudio(false, SampleAt(target / fps, m_VorbisReady ? m_VorbisInfo.rate : 1));
}

void Decoder::ContinueFromStart()
{
    // Read before Rewind clears m_NextFrame. After 250 frames at 25 fps, the next pass starts with
    // base 250, so its frame 0 is timed at 10 s and the clip's time keeps rising.
    const s64 base = m_TimeBase + m_NextFrame;
    Rewind();
    m_TimeBase = base;
}

// Consumes packets until one yields a picture at or past m_Target. The number counts within the
// current pass, while the time includes m_TimeBase. A codec or conversion failure is answered as
// the end.
Decoder::Result Decoder::DecodeFrame(Frame& out, double fps, int* number, double* time)
{
    ogg_packet op;
    while (NextVideoPacket(&op))
    {
        // Theora marks header packets by the top bit of the first byte; an empty packet is data
        // that repeats the previous picture.
        if (op.bytes > 0 && (op.packet[0] & 0x80))
            continue; // a header packet again
        // Usually only the last packet finished on a page carries a granule position; the others
        // are numbered by counting on from the one before.
        s64 n = m_NextFrame;
        if (op.granulepos >= 0)
        {
            const s64 g = th_granule_frame(m_Theora, op.granulepos);
            if (IsFrameNumber(g))
            {
                n = g;
                m_NumberKnown = true;
            }
        }
        else if (!m_NumberKnown)
            continue;
        // Advanced before the skips below, so that packets passed over still count.
        m_NextFrame = n + 1;
        // Inter frames and empty packets build on an earlier picture, so decoding can start only
        // at a keyframe.
        if (!m_HaveReference && (op.bytes == 0 || th_packet_iskeyframe(&op) != 1))
            continue;
        ogg_int64_t granule = 0;
        if (th_decode_packetin(m_Theora, &op, &granule) < 0)
            return Result::End;
        m_HaveReference = true;
        if (n < m_Target)
            continue; // before a seek target: decoded, never converted
        if (!ConvertPicture(out))
            return Result::End;
        ++m_Converted;
        *number = int(std::min<s64>(n, INT32_MAX));
        *time = double(m_TimeBase + n) / fps;
        return Result::Frame;
    }
    return Result::End;
}

bool Decoder::ConvertPicture(Frame& out)
{
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(m_Theora, planes) != 0)
        return false;
    const th_info& i = m_Info;
    // Chroma shifts: 4:4:4 gives 0 and 0, 4:2:2 halves the width only, 4:2:0 halves both
    // directions.
    const int xs = i.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int ys = i.pixel_fmt == TH_PF_420 ? 1 : 0;
    // Chroma sizes round up: a 101-pixel width at offset 0 with halved chroma needs (101 + 1) >> 1
    // = 51 columns. The test precedes the pointer arithmetic that relies on it.
    if (int(i.pic_x + i.pic_width) > planes[0].width || int(i.pic_y + i.pic_height) > planes[0].height ||
        int((i.pic_x + i.pic_width + xs) >> xs) > planes[1].width ||
        int((i.pic_y + i.pic_height + ys) >> ys) > planes[1].height)
        return false;
    const unsigned char* y = planes[0].data + std::ptrdiff_t(i.pic_y) * planes[0].stride + i.pic_x;
    const std::ptrdiff_t chroma = std::ptrdiff_t(i.pic_y >> ys) * planes[1].stride + (i.pic_x >> xs);
    const std::ptrdiff_t chromaV = std::ptrdiff_t(i.pic_y >> ys) * planes[2].stride + (i.pic_x >> xs);
    const unsigned char* u = planes[1].data + chroma;
    const unsigned char* v = planes[2].data + chromaV;
    const int w = int(i.pic_width);
    const int h = int(i.pic_height);
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    // A buffer that is large enough is used again, so a ring of equal-sized pictures stops
    // allocating once filled. A failed allocation becomes a false answer instead of an exception.
    if (out.m_Capacity < bytes)
    {
        out.m_Pixels.reset(new (std::nothrow) u8[bytes]);
        out.m_Capacity = out.m_Pixels ? bytes : 0;
        if (!out.m_Pixels)
            return false;
    }
    u8* dst = out.m_Pixels.get();
    int r;
    // libyuv names ARGB after the little-endian word, so the bytes in memory are B, G, R, A with A
    // set to 255.
    if (i.pixel_fmt == TH_PF_444)
        r = libyuv::I444ToARGB(y, planes[0].stride, u, planes[1].stride, v, planes[2].stride, dst, w * 4, w, h);
    else if (i.pixel_fmt == TH_PF_422)
        r = libyuv::I422ToARGB(y, planes[0].stride, u, planes[1].stride, v, planes[2].stride, dst, w * 4, w, h);
    else
        r = libyuv::I420ToARGB(y, planes[0].stride, u, planes[1].stride, v, planes[2].stride, dst, w * 4, w, h);
    return r == 0;
}

// Turns planar samples into interleaved ones, starting at sample first of each channel. The output
// needs room for count x m_OutChannels floats.
int Decoder::MixDown(float** pcm, int first, int count, float* out) const
{
    const int in = m_VorbisInfo.channels;
    if (in == 1)
    {
        std::copy_n(pcm[0] + first, count, out);
        return count;
    }
    if (in == 2)
    {
        const float* l = pcm[0] + first;
        const float* r = pcm[1] + first;
        for (int s = 0; s < count; ++s)
        {
            out[2 * s] = l[s];
            out[2 * s + 1] = r[s];
        }
        return count;
    }
    // A Vorbis header stores the channel count in one byte, so 256 entries are enough. Dividing by
    // the weight sums keeps the level: with "LCR" all at 1, left is (1 + 0.7071) / 1.7071 = 1.
    float lw[256], rw[256], lsum = 0, rsum = 0;
    for (int c = 0; c < in; ++c)
    {
        ChannelWeights(in, c, &lw[c], &rw[c]);
        lsum += lw[c];
        rsum += rw[c];
    }
    for (int s = 0; s < count; ++s)
    {
        float l = 0, r = 0;
        for (int c = 0; c < in; ++c)
        {
            l += lw[c] * pcm[c][first + s];
            r += rw[c] * pcm[c][first + s];
        }
        *out++ = lsum > 0 ? l / lsum : 0.0f;
        *out++ = rsum > 0 ? r / rsum : 0.0f;
    }
    return count;
}

// Answers the frames written. Each round tries pending silence, then samples already decoded, then
// the next packet. *more becomes true only when the output filled up; false means that the queued
// packets ran out and more pages are needed.
int Decoder::DecodeAudio(float* out, int maxFrames, bool* more)
{
    *more = false;
    if (!m_VorbisReady || !m_DecodeAudio)
        return 0;
    int written = 0;
    while (written < maxFrames)
    {
        if (m_AudioPad > 0)
        {
            const int n = int(std::min<s64>(m_AudioPad, maxFrames - written));
            std::fill(out + std::size_t(written) * m_OutChannels, out + std::size_t(written + n) * m_OutChannels, 0.0f);
            written += n;
            m_AudioPad -= n;
            continue;
        }
        float** pcm = nullptr;
        int avail = vorbis_synthesis_pcmout(&m_VorbisDsp, &pcm);
        if (avail > 0)
        {
            if (m_AudioPos < 0)
            {
                vorbis_synthesis_read(&m_VorbisDsp, avail); // position unknown yet: dropped
                continue;
            }
            int usable = avail;
            if (m_AudioEnd >= 0)
                usable = int(std::max<s64>(0, std::min<s64>(avail, m_AudioEnd - m_AudioPos)));
            // Drops samples before the seek target. With position 900, target 1000 and 256 usable
            // samples, 100 are skipped and up to 156 delivered.
            const int skip = int(std::min<s64>(usable, std::max<s64>(0, m_AudioTarget - m_AudioPos)));
            const int n = std::min(usable - skip, maxFrames - written);
            if (n > 0)
                MixDown(pcm, skip, n, out + std::size_t(written) * m_OutChannels);
            written += n;
            // Samples past the end of the stream are dropped with the rest.
            const int consumed = n < usable - skip ? skip + n : avail;
            vorbis_synthesis_read(&m_VorbisDsp, consumed);
            m_AudioPos += consumed;
            continue;
        }
        ogg_packet op;
        const int r = ogg_stream_packetout(&m_AudioStream, &op);
        if (r < 0)
            continue;
        if (r == 0)
            return written;
        // A packet that fails to decode is passed over, and the sound goes on with the next one.
        if (vorbis_synthesis(&m_VorbisBlock, &op) != 0 || vorbis_synthesis_blockin(&m_VorbisDsp, &m_VorbisBlock) != 0)
            continue;
        if (op.granulepos < 0 || op.granulepos >= kMaxPosition)
            continue;
        // A granule position names the end of its packet, so the first unread sample lies that
        // many samples earlier: 5000 with 1024 pending gives 3976.
        const int pending = vorbis_synthesis_pcmout(&m_VorbisDsp, nullptr);
        if (m_AudioPos < 0)
        {
            m_AudioPos = op.granulepos - pending;
            // Sound that resumes after the target is preceded by silence to stay in step with the
            // picture: position 48000 and target 47000 give 1000 silent frames. The cap is two
            // seconds.
            if (m_AudioPadPending && m_AudioPos > m_AudioTarget)
                m_AudioPad = std::min<s64>(m_AudioPos - m_AudioTarget, 2 * s64(m_VorbisInfo.rate));
            m_AudioPadPending = false;
        }
        // The last granule position may fall short of the decoded samples; recording it before
        // they are read lets the next round trim the surplus.
        if (op.e_o_s)
            m_AudioEnd = op.granulepos;
    }
    *more = true;
    return written;
}

// True means that DecodeAudio has something to consume, not that it will write samples: a gap or a
// packet of dropped samples counts too.
bool Decoder::AudioPending()
{
    if (!m_VorbisReady || !m_DecodeAudio)
        return false;
    ogg_packet op;
    return m_AudioPad > 0 || vorbis_synthesis_pcmout(&m_VorbisDsp, nullptr) > 0 ||
           ogg_stream_packetpeek(&m_AudioStream, &op) != 0;
}

bool Decoder::AudioBacklogTooLarge() const
{
    return m_HasAudio && m_DecodeAudio && m_AudioStream.body_fill - m_AudioStream.body_returned > kAudioBacklogBytes;
}

// Reads on until one sound page has been queued, while picture pages passed on the way wait for
// NextVideoPacket. That page need not complete a packet, so the caller may have to ask again.
// False means the data ended or the picture queue is over its limit.
bool Decoder::ReadAheadForAudio()
{
    if (!m_VorbisReady || !m_DecodeAudio)
        return false;
    ogg_page page;
    u64 offset;
    while (m_VideoStream.body_fill - m_VideoStream.body_returned <= kVideoBacklogBytes)
    {
        if (!ReadPage(&page, &offset))
            return false;
        RouteToStreams(&page);
        if (ogg_page_serialno(&page) == m_AudioSerial)
            return true;
    }
    return false;
}

void Decoder::DropAudioBacklog()
{
    // Decoding into a scratch buffer, instead of discarding packets straight away, keeps
    // m_AudioPos in step with the stream.
    std::vector<float> sink(std::size_t(8192) * 2);
    bool more = true;
    while (more && AudioBacklogTooLarge())
        DecodeAudio(sink.data(), 8192, &more);
    // What decoding could not bring below the limit is dropped packet by packet. An answer of 0
    // means no whole packet is left, and stopping there keeps the loop from running forever.
    while (AudioBacklogTooLarge())
    {
        ogg_packet op;
        if (ogg_stream_packetout(&m_AudioStream, &op) == 0)
            break;
    }
}

} // namespace Video
} // namespace JxHost
