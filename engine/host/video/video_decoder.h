// The codec side of a clip: Ogg demuxing, Theora and Vorbis decoding and the
// page index for seeks. Used by the creating thread until the clip is
// registered, then by the worker alone.
#pragma once

#include "host/base/host_types.h"
#include "host/video/video.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace JxHost
{
namespace Video
{

s64 SampleAt(double seconds, int rate);

// Parsed Theora setup headers (quantiser and Huffman tables, the longest
// header to parse), found by their exact bytes: a movie opened again, or
// one made with the same encoder settings, skips that parse. The parse
// depends on the packet's bytes alone. Used on the updating thread only.
class SetupCache
{
public:
    static constexpr std::size_t kEntries = 8;

    SetupCache() = default;
    ~SetupCache();
    SetupCache(const SetupCache&) = delete;
    SetupCache& operator=(const SetupCache&) = delete;

    // The setup parsed from a packet of exactly these bytes, or null. It
    // stays valid until the next Keep.
    const th_setup_info* Find(const ogg_packet& op);
    // Takes a setup parsed from this packet; the oldest entry goes once
    // kEntries are held.
    void Keep(const ogg_packet& op, th_setup_info* setup);
    std::size_t Size() const { return m_Entries.size(); }

private:
    struct Entry
    {
        std::vector<u8> m_Bytes;
        th_setup_info* m_Setup;
    };
    std::vector<Entry> m_Entries; // the most recently used last
};

// Ogg stream states of closed decoders, set back to new for the streams of
// the next ones: a state's three buffers (some 28 KiB) are made once instead
// of for every stream of every clip. States whose buffers grew past the
// usual size are not kept. Used on the updating thread only.
class StreamPool
{
public:
    static constexpr std::size_t kStates = 4;
    static constexpr long kKeptBodyBytes = 64 * 1024;

    StreamPool() = default;
    ~StreamPool();
    StreamPool(const StreamPool&) = delete;
    StreamPool& operator=(const StreamPool&) = delete;

    // A state for serial, as ogg_stream_init makes it.
    void Take(ogg_stream_state* state, int serial);
    // Keeps the state's buffers or frees them; the state is left cleared.
    void Give(ogg_stream_state* state);
    std::size_t Size() const { return m_States.size(); }

private:
    std::vector<ogg_stream_state> m_States;
};

struct Decoder
{
    enum class Result
    {
        Frame,
        End, // end of stream or a codec error
    };

    explicit Decoder(DataSource* source);
    ~Decoder();

    // Reads the headers; false for a source this kit cannot play. A cache,
    // when given, serves and keeps the parsed setup header; a pool, the
    // stream states (the decoder gives them back at its end).
    bool Open(SetupCache* cache = nullptr, StreamPool* streams = nullptr);
    // Frames in the stream, from the last Theora granule (0 when unknown).
    int ScanTotalFrames();

    // Decoding continues at frame target (0: from the start of the data);
    // sound is decoded from the matching sample on.
    void ResumeAt(int target, double fps);
    // Back to the first frame after an end, keeping frame times increasing.
    void ContinueFromStart();

    // The next picture at or after the target, converted into out.
    Result DecodeFrame(Frame& out, double fps, int* number, double* time);

    // Decoded, mixed-down sound (at most maxFrames frames) into out; answers
    // the frames written. *more says sound is left for a later call.
    int DecodeAudio(float* out, int maxFrames, bool* more);
    // Audio stream data piles up while the sound queue is full; past this the
    // sound is decoded and dropped so that pictures keep coming.
    bool AudioBacklogTooLarge() const;
    // Reads pages until one of the sound stream's is in, for a full ring
    // whose sound is further on in the file (pages are ordered by their
    // end times). False at the end of the source or when too much picture
    // data has piled up.
    bool ReadAheadForAudio();
    void DropAudioBacklog();

    // Sound is waiting in the stream or the synthesiser.
    bool AudioPending();
    int FramesThisPass() const { return int(std::min<s64>(m_NextFrame, INT32_MAX)); }

    DataSource* m_Source;
    StreamPool* m_Streams = nullptr;
    ogg_sync_state m_Sync;
    u64 m_PageStart = 0; // source offset of the sync's first unread byte
    bool m_Eof = false;
    bool m_ReadError = false;

    ogg_stream_state m_VideoStream;
    ogg_stream_state m_AudioStream;
    bool m_HasVideo = false;
    bool m_HasAudio = false;
    bool m_DecodeAudio = false;
    int m_VideoSerial = 0;
    int m_AudioSerial = 0;

    th_info m_Info;
    th_comment m_Comment;
    th_setup_info* m_Setup = nullptr;             // owned
    const th_setup_info* m_SharedSetup = nullptr; // the cache's, during Open only
    th_dec_ctx* m_Theora = nullptr;

    vorbis_info m_VorbisInfo;
    vorbis_comment m_VorbisComment;
    vorbis_dsp_state m_VorbisDsp;
    vorbis_block m_VorbisBlock;
    bool m_VorbisInfoMade = false; // once a first page could be Vorbis
    bool m_VorbisReady = false;
    int m_OutChannels = 0;
    std::vector<float> m_AudioScratch;

    u64 m_DataOffset = 0;

    // Frame bookkeeping of the current pass.
    s64 m_NextFrame = 0;
    bool m_NumberKnown = true;
    bool m_HaveReference = false;
    int m_Target = 0;
    s64 m_TimeBase = 0;  // frames of earlier passes (automatic restarts)
    int m_Converted = 0; // pictures produced in this pass

    // Sound bookkeeping: position of the next pcm sample; -1 until a granule
    // tells it after a seek.
    s64 m_AudioPos = 0;
    s64 m_AudioTarget = 0;
    s64 m_AudioEnd = -1; // last sample + 1 once the final packet is in
    bool m_AudioPadPending = false;
    s64 m_AudioPad = 0;

    struct IndexEntry
    {
        u64 m_Offset;
        s64 m_Frame; // last frame completed on the page
        s64 m_Key;   // its keyframe
    };
    std::vector<IndexEntry> m_Index;
    bool m_IndexBuilt = false;

private:
    bool ReadVideoHeader(ogg_packet* op, int index, SetupCache* cache);
    bool ReadPage(ogg_page* page, u64* offset);
    void Reposition(u64 offset);
    void RouteToStreams(ogg_page* page, bool headers = false);
    bool NextVideoPacket(ogg_packet* op);
    bool ConvertPicture(Frame& out);
    void ResetAudio(bool positionKnown, s64 target);
    void BuildIndex();
    int MixDown(float** pcm, int first, int count, float* out) const;
    void Rewind();
    void ReleaseStream(ogg_stream_state* state);
    bool ReadVorbisId(ogg_packet* op);
};

} // namespace Video
} // namespace JxHost
