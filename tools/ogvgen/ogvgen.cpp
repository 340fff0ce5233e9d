/*
 * Builds a complete Ogg movie in memory from a set of options. OgvGenerate checks the options and
 * hands them to a CGenerator, which starts the encoders, puts the header pages straight into the
 * output, then for each frame encodes one picture and the sound up to that picture's end. Data
 * pages are not written at once: they gather in m_Pages with a time and are sorted at the end, so
 * that video and sound interleave. SEncoder holds the library states, and its destructor releases
 * them on success and on failure alike.
 */
#include "ogvgen/ogvgen.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace JxOgvgen
{
namespace
{

const SRgb kBackgrounds[] = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 64, 32}, {32, 96, 160},
};

struct SYcc
{
    std::uint8_t y, cb, cr;
};

// Rounds to the nearest integer and then limits to 0..255, so that texture added to a bright or
// dark colour saturates instead of wrapping round.
std::uint8_t Clamp8(double v)
{
    return std::uint8_t(std::min(255.0, std::max(0.0, std::round(v))));
}

// Studio-range BT.601, the matrix Theora pictures are decoded with.
SYcc ToYcc(SRgb c)
{
    const double r = c.r, g = c.g, b = c.b;
    return {Clamp8(16 + 0.2568 * r + 0.5041 * g + 0.0979 * b), Clamp8(128 - 0.1482 * r - 0.2910 * g + 0.4392 * b),
            Clamp8(128 + 0.4392 * r - 0.3678 * g - 0.0714 * b)};
}

// One finished Ogg page waiting to be sorted. m_Order is its place in m_Pages when it was
// collected and decides between pages of equal time.
struct SPage
{
    double m_Time;
    int m_Order;
    std::vector<std::uint8_t> m_Bytes;
};

// Copies the bytes, because a page points into the buffers of its stream and the next call on that
// stream may overwrite them.
void AppendPage(const ogg_page& page, std::vector<std::uint8_t>* out)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

// Owns the library states of one run. The members start zeroed, so the destructor also works when
// set-up stopped half way.
struct SEncoder
{
    th_enc_ctx* m_Theora = nullptr;
    ogg_stream_state m_VideoStream{};
    ogg_stream_state m_AudioStream{};
    vorbis_info m_VorbisInfo{};
    vorbis_comment m_VorbisComment{};
    vorbis_dsp_state m_VorbisDsp{};
    vorbis_block m_VorbisBlock{};
    bool m_HasAudio = false;

    ~SEncoder()
    {
        if (m_Theora)
            th_encode_free(m_Theora);
        ogg_stream_clear(&m_VideoStream);
        // The flag is set once the sound states have all been set up, so a refused sound setting
        // leaves just the info to clear.
        if (m_HasAudio)
        {
            ogg_stream_clear(&m_AudioStream);
            // The block refers to the dsp state and the dsp state to the info, so they are
            // released in that order, with the info last.
            vorbis_block_clear(&m_VorbisBlock);
            vorbis_dsp_clear(&m_VorbisDsp);
            vorbis_comment_clear(&m_VorbisComment);
        }
        vorbis_info_clear(&m_VorbisInfo);
    }
};

class CGenerator
{
public:
    explicit CGenerator(const SOgvOptions& options) : m_Options(options) {}

    // Meant for one call per object, since the pages, the sample count and the last page times
    // carry on from frame to frame. On failure in the frame loop the header pages are already in
    // out, so the result counts only when this returns true.
    bool Run(std::vector<std::uint8_t>* out, std::string* error)
    {
        if (!StartVideo(error) || !StartAudio(error))
            return false;
        WriteHeaders(out);
        for (int f = 0; f < m_Options.m_Frames; ++f)
        {
            if (!EncodeFrame(f, f + 1 == m_Options.m_Frames))
                return Fail(error, "the Theora encoder refused a frame");
            // The sound runs to the end of frame f, that is (f + 1) / fps. At 30 fps and 44100 Hz
            // the first call brings it to sample 1470.
            EncodeAudioUntil(double(f + 1) / m_Options.m_Fps, f + 1 == m_Options.m_Frames);
        }
        CollectPages(&m_Enc.m_VideoStream, true, true);
        // The frame loop takes sound pages out without forcing them, so a part-filled page can
        // still be waiting here.
        if (m_Enc.m_HasAudio)
            CollectPages(&m_Enc.m_AudioStream, false, true);
        // Pages of one stream must keep their order. Their times do not go backwards, and m_Order
        // settles ties, for example when a large picture spreads over several pages.
        std::stable_sort(m_Pages.begin(), m_Pages.end(),
                         [](const SPage& a, const SPage& b)
                         { return a.m_Time < b.m_Time || (a.m_Time == b.m_Time && a.m_Order < b.m_Order); });
        for (const SPage& p : m_Pages)
            out->insert(out->end(), p.m_Bytes.begin(), p.m_Bytes.end());
        return true;
    }

private:
    static bool Fail(std::string* error, const char* message)
    {
        if (error)
            *error = message;
        return false;
    }

    bool StartVideo(std::string* error)
    {
        th_info info;
        th_info_init(&info);
        // Theora codes whole 16-pixel macroblocks, so the frame is rounded up: a width of 70 gives
        // a frame of 80, and 64 stays 64. For 70 the picture offset is then (80 - 70) / 2 = 5,
        // made even as 4.
        info.frame_width = (m_Options.m_Width + 15) & ~15;
        info.frame_height = (m_Options.m_Height + 15) & ~15;
        info.pic_width = m_Options.m_Width;
        info.pic_height = m_Options.m_Height;
        // A centred picture (offsets kept even) exercises the decoder's crop.
        info.pic_x = ((info.frame_width - info.pic_width) / 2) & ~1u;
        info.pic_y = ((info.frame_height - info.pic_height) / 2) & ~1u;
        info.fps_numerator = m_Options.m_Fps;
        info.fps_denominator = 1;
        info.aspect_numerator = 1;
        info.aspect_denominator = 1;
        info.colorspace = TH_CS_UNSPECIFIED;
        info.pixel_fmt = m_Options.m_Format == ePixel444   ? TH_PF_444
                         : m_Options.m_Format == ePixel422 ? TH_PF_422
                                                           : TH_PF_420;
        info.quality = m_Options.m_Quality;
        // The low bits of a Theora granule position count the frames since the last keyframe, so
        // they need room for the whole interval. An interval of 8 fits the starting 6 bits; 100
        // needs 101 values, more than 64, so the shift becomes 7. The largest interval, 1000,
        // gives 10.
        int shift = 6;
        while ((1 << shift) < m_Options.m_KeyframeInterval + 1)
            ++shift;
        info.keyframe_granule_shift = shift;
        // FillPicture needs the offsets, the coded size and the pixel format for each frame, so
        // they are kept before the info is cleared.
        m_PicX = info.pic_x;
        m_PicY = info.pic_y;
        m_FrameW = info.frame_width;
        m_FrameH = info.frame_height;
        m_Pf = info.pixel_fmt;
        m_Enc.m_Theora = th_encode_alloc(&info);
        th_info_clear(&info);
        if (!m_Enc.m_Theora)
            return Fail(error, "the Theora encoder refused the picture settings");
        ogg_uint32_t interval = m_Options.m_KeyframeInterval;
        // Sets the longest distance between keyframes; the granule shift above only makes room for
        // it.
        th_encode_ctl(m_Enc.m_Theora, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));
        // The serial number tells the streams in one Ogg file apart, so it must differ from the
        // one StartAudio uses. A fixed value keeps the output repeatable.
        ogg_stream_init(&m_Enc.m_VideoStream, 0x7468656f);
        return true;
    }

    bool StartAudio(std::string* error)
    {
        // Runs even without sound, because the destructor clears the info in both cases.
        vorbis_info_init(&m_Enc.m_VorbisInfo);
        if (!m_Options.m_Channels)
            return true;
        if (vorbis_encode_init_vbr(&m_Enc.m_VorbisInfo, m_Options.m_Channels, m_Options.m_Rate, 0.4f))
            return Fail(error, "the Vorbis encoder refused the sound settings");
        vorbis_comment_init(&m_Enc.m_VorbisComment);
        vorbis_analysis_init(&m_Enc.m_VorbisDsp, &m_Enc.m_VorbisInfo);
        vorbis_block_init(&m_Enc.m_VorbisDsp, &m_Enc.m_VorbisBlock);
        ogg_stream_init(&m_Enc.m_AudioStream, 0x766f7262);
        m_Enc.m_HasAudio = true;
        return true;
    }

    // Both first pages, then the rest of the headers; data starts on a new page.
    void WriteHeaders(std::vector<std::uint8_t>* out)
    {
        th_comment comment;
        th_comment_init(&comment);
        ogg_packet op;
        bool first = true;
        ogg_page page;
        // The encoder hands out its header packets one by one. The first is flushed onto a page of
        // its own; the others stay queued in the stream until the first sound page is out, as Ogg
        // wants the opening pages of all streams ahead of anything else.
        while (th_encode_flushheader(m_Enc.m_Theora, &comment, &op) > 0)
        {
            ogg_stream_packetin(&m_Enc.m_VideoStream, &op);
            if (first)
                while (ogg_stream_flush(&m_Enc.m_VideoStream, &page))
                    AppendPage(page, out);
            first = false;
        }
        th_comment_clear(&comment);
        ogg_packet ident, comm, code;
        if (m_Enc.m_HasAudio)
        {
            vorbis_analysis_headerout(&m_Enc.m_VorbisDsp, &m_Enc.m_VorbisComment, &ident, &comm, &code);
            ogg_stream_packetin(&m_Enc.m_AudioStream, &ident);
            while (ogg_stream_flush(&m_Enc.m_AudioStream, &page))
                AppendPage(page, out);
            ogg_stream_packetin(&m_Enc.m_AudioStream, &comm);
            ogg_stream_packetin(&m_Enc.m_AudioStream, &code);
        }
        // Flushing the remaining headers here closes their page, so the first picture or sound
        // packet cannot share it.
        while (ogg_stream_flush(&m_Enc.m_VideoStream, &page))
            AppendPage(page, out);
        if (m_Enc.m_HasAudio)
            while (ogg_stream_flush(&m_Enc.m_AudioStream, &page))
                AppendPage(page, out);
    }

    // Draws one picture into planes and points buffer at that storage, so planes must outlive the
    // encoder call that reads buffer. The order matters: background, then texture, then the
    // barcode, whose blocks overwrite the texture and keep exact values.
    void FillPicture(int frame, std::vector<std::uint8_t> planes[3], th_ycbcr_buffer buffer)
    {
        // The frame sides are multiples of 16, so halving them for subsampled chroma leaves no
        // remainder. sx and sy are the matching shifts from a luma to a chroma position.
        const int cw = m_Pf == TH_PF_444 ? m_FrameW : m_FrameW / 2;
        const int ch = m_Pf == TH_PF_420 ? m_FrameH / 2 : m_FrameH;
        const int sx = m_Pf == TH_PF_444 ? 0 : 1;
        const int sy = m_Pf == TH_PF_420 ? 1 : 0;
        const SYcc bg = ToYcc(OgvBackground(frame));
        planes[0].assign(std::size_t(m_FrameW) * m_FrameH, bg.y);
        planes[1].assign(std::size_t(cw) * ch, bg.cb);
        planes[2].assign(std::size_t(cw) * ch, bg.cr);
        if (m_Options.m_Texture)
            AddTexture(frame, planes, cw, sx, sy);
        const int block = m_Options.m_Block;
        // Must agree with BarcodeRows, which checks the fit. A width of 64 with blocks of 16 gives
        // four blocks a row, so bit 5 stands in the second column of the second row.
        const int perRow = std::max(1, m_Options.m_Width / block);
        for (int bit = 0; bit < 16; ++bit)
        {
            const int bx = m_PicX + (bit % perRow) * block;
            const int by = m_PicY + (bit / perRow) * block;
            // Frame 5 is binary 101, so bits 0 and 2 are white at 235 and the rest black at 16,
            // the ends of the studio range.
            const std::uint8_t y = ((frame >> bit) & 1) ? 235 : 16;
            for (int py = by; py < std::min(by + block, m_PicY + m_Options.m_Height); ++py)
                for (int px = bx; px < std::min(bx + block, m_PicX + m_Options.m_Width); ++px)
                {
                    planes[0][std::size_t(py) * m_FrameW + px] = y;
                    // With subsampled chroma several pixels share a sample and write the same 128
                    // to it, which keeps the blocks grey.
                    const std::size_t c = std::size_t(py >> sy) * cw + (px >> sx);
                    planes[1][c] = 128;
                    planes[2][c] = 128;
                }
        }
        const int widths[3] = {m_FrameW, cw, cw};
        const int heights[3] = {m_FrameH, ch, ch};
        for (int i = 0; i < 3; ++i)
        {
            buffer[i].width = widths[i];
            buffer[i].height = heights[i];
            buffer[i].stride = widths[i];
            buffer[i].data = planes[i].data();
        }
    }

    // Changes the planes in place over the whole coded frame, the border outside the picture
    // included. The result depends on the frame number alone, not on earlier frames.
    void AddTexture(int frame, std::vector<std::uint8_t> planes[3], int cw, int sx, int sy)
    {
        std::uint32_t seed = 0x9e3779b9u * std::uint32_t(frame + 1);
        for (int y = 0; y < m_FrameH; ++y)
            for (int x = 0; x < m_FrameW; ++x)
            {
                seed = seed * 1664525u + 1013904223u;
                // A diagonal ramp of -64 to 63 that shifts by four pixels a frame and is halved to
                // -32..31 when added. The grain comes from the top two bits of the generator,
                // which vary better than its low bits, and lies in -2..1.
                const int wave = ((x + y + frame * 4) & 127) - 64;
                const int grain = int(seed >> 30) - 2;
                std::uint8_t& l = planes[0][std::size_t(y) * m_FrameW + x];
                l = Clamp8(l + wave / 2 + grain);
                // True for one luma pixel per chroma sample, so the shift of -16 to 15 is added
                // once. In 4:2:0 these are the pixels with even x and even y.
                if (!(x & ((1 << sx) - 1)) && !(y & ((1 << sy) - 1)))
                {
                    std::uint8_t& cb = planes[1][std::size_t(y >> sy) * cw + (x >> sx)];
                    cb = Clamp8(cb + ((x - frame * 2) & 63) / 2 - 16);
                }
            }
    }

    // The planes are local, so the encoder must be given the picture and drained within this call.
    // The last flag makes it mark the end of the stream on its final packet.
    bool EncodeFrame(int frame, bool last)
    {
        std::vector<std::uint8_t> planes[3];
        th_ycbcr_buffer buffer;
        FillPicture(frame, planes, buffer);
        if (th_encode_ycbcr_in(m_Enc.m_Theora, buffer))
            return false;
        ogg_packet op;
        while (th_encode_packetout(m_Enc.m_Theora, last ? 1 : 0, &op) > 0)
            ogg_stream_packetin(&m_Enc.m_VideoStream, &op);
        // One page per picture, as players that seek by page expect.
        CollectPages(&m_Enc.m_VideoStream, true, true);
        return true;
    }

    void EncodeAudioUntil(double seconds, bool last)
    {
        if (!m_Enc.m_HasAudio)
            return;
        // Counting from the start of the movie keeps rounding from adding up. At 24 fps and 44100
        // Hz a frame lasts 1837.5 samples, so the first two calls supply 1838 and 1837 and reach
        // 3675 exactly.
        const long long until = std::llround(seconds * m_Options.m_Rate);
        const int count = int(until - m_SamplesIn);
        if (count > 0)
        {
            float** channels = vorbis_analysis_buffer(&m_Enc.m_VorbisDsp, count);
            for (int c = 0; c < m_Options.m_Channels; ++c)
            {
                const double step = 2.0 * M_PI * OgvToneHz(c) / m_Options.m_Rate;
                // The phase comes from the running sample number, so the sine goes on without a
                // jump from one call to the next.
                for (int i = 0; i < count; ++i)
                    channels[c][i] = float(0.5 * std::sin(step * double(m_SamplesIn + i)));
            }
            vorbis_analysis_wrote(&m_Enc.m_VorbisDsp, count);
            m_SamplesIn = until;
        }
        // Writing zero samples tells Vorbis that the sound has ended, so that it gives out its
        // remaining blocks, the last one marked as the end of the stream.
        if (last)
            vorbis_analysis_wrote(&m_Enc.m_VorbisDsp, 0);
        ogg_packet op;
        while (vorbis_analysis_blockout(&m_Enc.m_VorbisDsp, &m_Enc.m_VorbisBlock) == 1)
        {
            // The order is fixed by the library: analyse the block, pass it to the bitrate
            // manager, then fetch the finished packets from there.
            vorbis_analysis(&m_Enc.m_VorbisBlock, nullptr);
            vorbis_bitrate_addblock(&m_Enc.m_VorbisBlock);
            while (vorbis_bitrate_flushpacket(&m_Enc.m_VorbisDsp, &op))
                ogg_stream_packetin(&m_Enc.m_AudioStream, &op);
        }
        CollectPages(&m_Enc.m_AudioStream, false, false);
    }

    // Gives a page its place in seconds: the start of the last frame finished on it for video, the
    // end of its last finished sample for sound.
    double PageTime(const ogg_page& page, bool video, double previous)
    {
        const ogg_int64_t granule = ogg_page_granulepos(&page);
        // A granule position of -1 means that no packet ends on this page, as when a picture is
        // too big for one page. It then takes the time of the page before it.
        if (granule < 0)
            return previous;
        if (video)
            return double(th_granule_frame(m_Enc.m_Theora, granule)) / m_Options.m_Fps;
        return double(granule) / m_Options.m_Rate;
    }

    void CollectPages(ogg_stream_state* stream, bool video, bool flush)
    {
        ogg_page page;
        // Bound by reference, so each page updates the fallback time for the next page of the same
        // stream.
        double& last = video ? m_LastVideoTime : m_LastAudioTime;
        // A flush closes a page with whatever is queued; pageout waits until enough data has come
        // together, which saves page overhead for the sound.
        while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page))
        {
            SPage p;
            p.m_Time = last = PageTime(page, video, last);
            p.m_Order = int(m_Pages.size());
            AppendPage(page, &p.m_Bytes);
            m_Pages.push_back(std::move(p));
        }
    }

    SOgvOptions m_Options;
    SEncoder m_Enc;
    std::vector<SPage> m_Pages;
    int m_PicX = 0, m_PicY = 0, m_FrameW = 0, m_FrameH = 0;
    th_pixel_fmt m_Pf = TH_PF_420;
    long long m_SamplesIn = 0;
    double m_LastVideoTime = 0, m_LastAudioTime = 0;
};

// Rounds 16 / perRow up. A width of 100 with blocks of 16 gives 6 a row and (16 + 5) / 6 = 3 rows,
// or 48 pixels of height. The block must not be zero.
int BarcodeRows(const SOgvOptions& o)
{
    const int perRow = std::max(1, o.m_Width / o.m_Block);
    return (16 + perRow - 1) / perRow;
}

} // namespace

// Frames 0 to 9 are red, 10 to 19 green, and after the eight colours frame 80 is red again.
SRgb OgvBackground(int frame)
{
    // Changes every ten frames only, so that most frames stay inter frames.
    return kBackgrounds[unsigned(frame / 10) % (sizeof(kBackgrounds) / sizeof(kBackgrounds[0]))];
}

double OgvToneHz(int channel)
{
    return 440.0 * (channel + 1);
}

// Reports the first rule that is broken. error may be null when the caller needs only the answer.
// The test for a block below 1 has to stand before BarcodeRows, which divides by the block.
bool OgvCheckOptions(const SOgvOptions& o, std::string* error)
{
    const char* message = nullptr;
    if (o.m_Width < 1 || o.m_Height < 1 || o.m_Width > 4096 || o.m_Height > 4096)
        message = "the size must be 1..4096 by 1..4096";
    else if (o.m_Fps < 1 || o.m_Fps > 240)
        message = "fps must be 1..240";
    else if (o.m_Frames < 1 || o.m_Frames > 65535)
        message = "frames must be 1..65535 (the barcode holds 16 bits)";
    else if (o.m_KeyframeInterval < 1 || o.m_KeyframeInterval > 1000)
        message = "the keyframe interval must be 1..1000";
    else if (o.m_Channels < 0 || o.m_Channels > 2)
        message = "audio is none, mono or stereo";
    else if (o.m_Rate != 44100 && o.m_Rate != 48000)
        message = "the sample rate is 44100 or 48000";
    else if (o.m_Quality < 0 || o.m_Quality > 63)
        message = "quality must be 0..63";
    else if (o.m_Block < 1 || o.m_Block > o.m_Width || BarcodeRows(o) * o.m_Block > o.m_Height)
        message = "the picture is too small for the barcode at this block size";
    if (message && error)
        *error = message;
    return !message;
}

// Checks the options again, so callers need not have done it. out is emptied only once they are
// accepted.
bool OgvGenerate(const SOgvOptions& options, std::vector<std::uint8_t>* out, std::string* error)
{
    if (!OgvCheckOptions(options, error))
        return false;
    out->clear();
    CGenerator generator(options);
    return generator.Run(out, error);
}

} // namespace JxOgvgen
