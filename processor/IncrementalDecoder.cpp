/*
 * Decodes an audio file piece by piece into one buffer allocated ahead, stopping where the data
 * really ends rather than where the header claims. makeFrameSource picks a FrameSource by the
 * reader's format name. FLAC and Ogg Vorbis drive their libraries through callbacks on a file
 * stream of their own, and any other format reads through the framework reader up to its declared
 * length. decodeIncrementally pulls pieces of up to 65536 frames from that source and asks reserve
 * before keeping each piece. It starts in a first part of at most 2^24 samples and moves to the
 * full claimed room only once the data outruns that part.
 */
#include "processor/IncrementalDecoder.h"

#include "processor/DecodedAudio.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace nuvra
{
namespace
{
    /** Formats without a real end of their own: the declared length is all there is (WAV and AIFF
        are checked against the file size before this, MP3 fails its read past the last frame). */
    class DeclaredLengthSource final : public FrameSource
    {
    public:
        // Keeps a reference, so the reader must outlive this source.
        explicit DeclaredLengthSource (juce::AudioFormatReader& r) : reader (r) {}

        int readFrames (float* const* channels, int numChannels, int maxFrames) override
        {
            // Clamped to what remains of the declared length: with lengthInSamples 1000, position
            // 960 and maxFrames 65536, n is 40. At the end, n is 0 and the read reports the end.
            const auto n = (int) std::min ((juce::int64) maxFrames, reader.lengthInSamples - position);

            if (n <= 0)
                return 0;

            // A failed read counts as damaged data, FrameSource's -1.
            if (! reader.read (channels, numChannels, position, n))
                return -1;

            position += n;
            return n;
        }

    private:
        juce::AudioFormatReader& reader;
        // The reader is read at explicit positions, so this alone tracks how far the source has
        // got.
        juce::int64 position = 0;
    };

    //==============================================================================================
    class FlacSource final : public FrameSource
    {
    public:
        // Passes this as every callback's context, so the callbacks read this object's stream and
        // fill its pending frames.
        explicit FlacSource (const juce::File& file) : stream (file)
        {
            decoder = FLAC__stream_decoder_new();

            // If the decoder cannot be made or the file cannot be opened, opened stays false and
            // openedOrNothing gives no source.
            if (decoder == nullptr || ! stream.openedOk())
                return;

            opened = FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                                       eofCallback, writeCallback, nullptr, errorCallback, this)
                     == FLAC__STREAM_DECODER_INIT_STATUS_OK;
        }

        // finish is called only after a successful init, and delete whenever the decoder was made.
        ~FlacSource() override
        {
            if (decoder != nullptr)
            {
                if (opened)
                    FLAC__stream_decoder_finish (decoder);

                FLAC__stream_decoder_delete (decoder);
            }
        }

        bool isOpen() const noexcept { return opened; }

        // Hands out frames left over from the last decoded FLAC frame first, then decodes one
        // frame at a time until maxFrames are written or the stream ends. Part of a block larger
        // than what was asked stays pending for the next call.
        int readFrames (float* const* channels, int numChannels, int maxFrames) override
        {
            int written = 0;

            while (written < maxFrames)
            {
                if (pendingStart < pendingEnd)
                {
                    const int n = std::min (maxFrames - written, pendingEnd - pendingStart);

                    for (int c = 0; c < numChannels; ++c)
                    {
                        // Channels the file lacks are filled with silence; file channels beyond
                        // numChannels are dropped.
                        if (c < (int) pending.size())
                            std::copy_n (pending[(size_t) c].data() + pendingStart, n, channels[c] + written);
                        else
                            std::fill_n (channels[c] + written, n, 0.0f);
                    }

                    pendingStart += n;
                    written += n;
                    continue;
                }

                // Checked before each decode: END_OF_STREAM is the real end of the data, which
                // ends the read with what was written.
                const auto state = FLAC__stream_decoder_get_state (decoder);

                if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
                    break;

                // States ordered after END_OF_STREAM in the library's enum are errors or an
                // unusable decoder. Frames already written are returned first, and the next call,
                // finding nothing pending, returns -1.
                if (state > FLAC__STREAM_DECODER_END_OF_STREAM || ! FLAC__stream_decoder_process_single (decoder))
                    return written > 0 ? written : -1;
            }

            return written;
        }

    private:
        // A request for zero bytes aborts. Each read is capped at 1 << 20 bytes, so the count fits
        // the int that the stream read takes.
        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
        {
            auto& self = *static_cast<FlacSource*> (context);

            if (*bytes == 0)
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

            const auto got = self.stream.read (buffer, (int) std::min (*bytes, (size_t) (1 << 20)));

            // Nothing more from the stream is reported as end of stream rather than as an error.
            if (got <= 0)
            {
                *bytes = 0;
                return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            }

            *bytes = (size_t) got;
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        }

        static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* context)
        {
            auto& self = *static_cast<FlacSource*> (context);
            return self.stream.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }

        // Tell and length always report success, taking the file stream's position and size as
        // they are.
        static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* context)
        {
            *offset = (FLAC__uint64) static_cast<FlacSource*> (context)->stream.getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* context)
        {
            *length = (FLAC__uint64) static_cast<FlacSource*> (context)->stream.getTotalLength();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* context)
        {
            return static_cast<FlacSource*> (context)->stream.isExhausted();
        }

        // Converts one decoded FLAC frame to floats in pending, replacing what it held. readFrames
        // asks for another frame only once pending is drained, so no frames are lost.
        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* context)
        {
            auto& self = *static_cast<FlacSource*> (context);
            const auto blockSize = (int) frame->header.blocksize;
            const auto frameChannels = (int) frame->header.channels;
            const auto bits = (int) frame->header.bits_per_sample;

            // A depth outside 1 to 32 would make the shift below undefined, so decoding is
            // aborted.
            if (bits < 1 || bits > 32)
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

            // Full scale of a signed sample of that depth: for 16 bits the scale is 1/32768, so
            // -32768 maps to -1.0 and 32767 to just under 1.0.
            const auto scale = 1.0f / (float) (1ull << (bits - 1));
            self.pending.resize ((size_t) frameChannels);

            for (int c = 0; c < frameChannels; ++c)
            {
                auto& out = self.pending[(size_t) c];
                out.resize ((size_t) blockSize);

                for (int i = 0; i < blockSize; ++i)
                    out[(size_t) i] = (float) buffer[c][i] * scale;
            }

            self.pendingStart = 0;
            self.pendingEnd = blockSize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
        {
            // Lost sync or a bad frame: the decoder skips to the next frame by itself.
        }

        juce::FileInputStream stream;
        FLAC__StreamDecoder* decoder = nullptr;
        bool opened = false;
        // One vector per channel of the last decoded frame; pendingStart to pendingEnd are the
        // frames not yet handed out.
        std::vector<std::vector<float>> pending;
        int pendingStart = 0, pendingEnd = 0;
    };

    //==============================================================================================
    class VorbisSource final : public FrameSource
    {
    public:
        // The stream itself is the callback context. With close_func null, ov_clear leaves the
        // stream alone, and the stream closes when this object is destroyed.
        explicit VorbisSource (const juce::File& file) : stream (file)
        {
            if (! stream.openedOk())
                return;

            ov_callbacks callbacks {};
            callbacks.read_func = readCallback;
            callbacks.seek_func = seekCallback;
            callbacks.close_func = nullptr;
            callbacks.tell_func = tellCallback;
            // ov_open_callbacks reads the headers now; a nonzero result (not Vorbis, or
            // unreadable) leaves opened false.
            opened = ov_open_callbacks (&stream, &vorbisFile, nullptr, 0, callbacks) == 0;
        }

        ~VorbisSource() override
        {
            // ov_clear only after a successful open.
            if (opened)
                ov_clear (&vorbisFile);
        }

        bool isOpen() const noexcept { return opened; }

        int readFrames (float* const* channels, int numChannels, int maxFrames) override
        {
            int written = 0;

            while (written < maxFrames)
            {
                float** pcm = nullptr;
                int bitstream = 0;
                // Gives at most the frames asked for, with pcm pointing at the library's own
                // per-channel buffers, which stay valid until the next call.
                const auto got = ov_read_float (&vorbisFile, &pcm, maxFrames - written, &bitstream);

                if (got == OV_HOLE)
                    continue; // a gap in the data; decoding goes on after it

                // Any other negative code means damaged data; frames already written are returned
                // first.
                if (got < 0)
                    return written > 0 ? written : -1;

                if (got == 0)
                    break;

                // The channel count is looked up for the current bitstream, because links of a
                // chained Ogg file may differ. Missing channels become silence.
                const auto* info = ov_info (&vorbisFile, bitstream);
                const int available = info != nullptr ? info->channels : 0;

                for (int c = 0; c < numChannels; ++c)
                {
                    if (c < available)
                        std::copy_n (pcm[c], got, channels[c] + written);
                    else
                        std::fill_n (channels[c] + written, got, 0.0f);
                }

                written += (int) got;
            }

            return written;
        }

    private:
        // Caps each read at 1 << 20 bytes so the int cast holds, and returns whole items of size
        // as fread does; an error or the end reads as 0.
        static size_t readCallback (void* destination, size_t size, size_t count, void* context)
        {
            const auto bytes = std::min (size * count, (size_t) (1 << 20));
            const auto got = static_cast<juce::InputStream*> (context)->read (destination, (int) bytes);
            return got > 0 && size > 0 ? (size_t) got / size : 0;
        }

        // Turns fread-style whence into an absolute position, with SEEK_SET keeping offset as it
        // is. Returns 0 on success and -1 on failure.
        static int seekCallback (void* context, ogg_int64_t offset, int whence)
        {
            auto* in = static_cast<juce::InputStream*> (context);

            if (whence == SEEK_CUR)
                offset += in->getPosition();
            else if (whence == SEEK_END)
                offset += in->getTotalLength();

            return in->setPosition (offset) ? 0 : -1;
        }

        static long tellCallback (void* context)
        {
            return (long) static_cast<juce::InputStream*> (context)->getPosition();
        }

        juce::FileInputStream stream;
        OggVorbis_File vorbisFile {};
        bool opened = false;
    };

    // Gives the source only when its codec opened, so a file the codec rejects yields null.
    template <typename Source>
    std::unique_ptr<FrameSource> openedOrNothing (std::unique_ptr<Source> source)
    {
        if (source->isOpen())
            return source;

        return {};
    }

    // Frames asked of the source per piece: 65536.
    constexpr int piecesOfFrames = 1 << 16;

    /** How many samples are decoded before a file's claimed length is believed: a crafted header
        may claim hours over seconds of data, and even room that is never written costs address
        space (and a sanitizer's bookkeeping). Past these 64 MB the claim's whole room is taken
        and the part decoded so far moved into it, once. */
    constexpr juce::int64 samplesBeforeTheClaimIsBelieved = juce::int64 (1) << 24;
} // namespace

// Chooses by the reader's format name. A FLAC or Vorbis file whose codec fails to open yields null
// rather than falling back to the reader.
std::unique_ptr<FrameSource> makeFrameSource (const juce::File& file, juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();

    if (format == "FLAC file")
        return openedOrNothing (std::make_unique<FlacSource> (file));

    if (format == "Ogg-Vorbis file")
        return openedOrNothing (std::make_unique<VorbisSource> (file));

    return std::make_unique<DeclaredLengthSource> (reader);
}

IncrementalDecodeResult decodeIncrementally (FrameSource& source, int numChannels, juce::int64 maxFrames, juce::int64 maxSamples,
                                             const std::function<bool (juce::int64 samples)>& reserve)
{
    IncrementalDecodeResult result;

    // With no channels or no frames nothing is allocated; the result is refused.
    if (numChannels <= 0 || maxFrames <= 0)
        return result;

    // An allocation failure anywhere below, the buffers included, ends as a refused result.
    try
    {
        // The room the file may take is allocated at once and the pieces are decoded straight
        // into it: a buffer grown as audio arrives would be copied whole into a larger one, holding
        // both at once. Room the audio never reaches is never written, so the system never gives
        // it memory (a compressed file's header only claims its length).
        const auto room = std::min ({ maxFrames, maxSamples / numChannels, (juce::int64) std::numeric_limits<int>::max() });

        // Room is the least of maxFrames, maxSamples over the channels and int's limit: with 2
        // channels, maxFrames 10,000,000 and maxSamples 4,000,000, room is 2,000,000 frames. It is
        // 0 when maxSamples is below numChannels.
        if (room <= 0)
            return result;

        // The first part: for 2 channels, the larger of 65536 and 2^24 / 2 = 8,388,608, capped by
        // room. For many channels it is still at least one piece.
        auto roomNow = std::min (room, std::max ((juce::int64) piecesOfFrames, samplesBeforeTheClaimIsBelieved / numChannels));
        juce::AudioBuffer<float> audio (numChannels, (int) roomNow);

        // What is decoded but not kept (a damaged file, one too long) leaves the process with it.
        const juce::ScopeGuard giveBackWhatIsNotKept { [&audio] { giveBackPages (audio); } };
        // Reused for every piece; the pointers are set again each time because total moves on.
        std::vector<float*> destination ((size_t) numChannels);
        juce::int64 total = 0;

        while (total < maxFrames)
        {
            // Reached only when the data has filled the first part exactly and more room is
            // claimed; each piece is capped at roomNow - total, so total lands on roomNow exactly.
            if (total == roomNow && roomNow < room)
            {
                // The data goes on past the first part: the claim's whole room, and the first part
                // moved into it (the only copy, of at most samplesBeforeTheClaimIsBelieved).
                juce::AudioBuffer<float> whole (numChannels, (int) room);

                for (int c = 0; c < numChannels; ++c)
                    whole.copyFrom (c, 0, audio, c, 0, (int) total);

                giveBackPages (audio);
                audio = std::move (whole);
                roomNow = room;
            }

            // Only reachable when room is below maxFrames, that is, limited by maxSamples or by
            // int's range. One more frame tells a file that ends here (decoded) from one holding
            // more (tooLong) or one damaged past this point (failedRead).
            if (total == room)
            {
                // Full before the claimed length: one more frame would be more than may be held.
                std::vector<float> frame ((size_t) numChannels);

                for (int c = 0; c < numChannels; ++c)
                    destination[(size_t) c] = frame.data() + c;

                // Read into a scratch frame, since the buffer has no room left.
                const int more = source.readFrames (destination.data(), numChannels, 1);

                if (more != 0)
                {
                    result.status = more < 0 ? IncrementalDecodeResult::failedRead : IncrementalDecodeResult::tooLong;
                    return result;
                }

                break;
            }

            // A whole piece, or less when the current room is nearly full.
            const auto wanted = (int) std::min ((juce::int64) piecesOfFrames, roomNow - total);

            for (int c = 0; c < numChannels; ++c)
                destination[(size_t) c] = audio.getWritePointer (c, (int) total);

            const int got = source.readFrames (destination.data(), numChannels, wanted);

            if (got < 0)
            {
                result.status = IncrementalDecodeResult::failedRead;
                return result;
            }

            // Zero is the real end of the data; the frames read so far are kept.
            if (got == 0)
                break;

            // A refusal ends the decode with the default refused status, and the scope guard gives
            // back the pages already written.
            if (! reserve ((juce::int64) got * numChannels))
                return result;

            // Only the frames just written are scanned.
            for (auto* channel : destination)
                for (auto* s = channel, *end = channel + got; s < end; ++s)
                    if (! std::isfinite (*s))
                        *s = 0.0f;

            total += got;
        }

        // A source with no frames at all is refused.
        if (total == 0)
            return result;

        // Shorter than the room: the samples stay where they are; the rest was never touched.
        audio.setSize (numChannels, (int) total, true, false, true);
        // The setSize above keeps the data without reallocating and only shrinks the reported
        // length. The move leaves audio empty, so the scope guard gives back none of the kept
        // samples.
        result.audio = std::move (audio);
        result.status = IncrementalDecodeResult::decoded;
        return result;
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory: refused. The scope guard has given back any pages already written.
        return {};
    }
}
} // namespace nuvra
