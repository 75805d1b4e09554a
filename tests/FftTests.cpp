// The FFT behind every analysis (a private FFTW in each binary): its results against a direct
// transform, its symbols kept inside the built bundles, and plans made and run on many threads at
// once while a host process holds both bundles.
#include "helpers/AnalysisSignals.h"
#include "helpers/HostedPlugin.h"
#include "helpers/TestEnvironment.h"
#include "platform/Fft.h"
#include "processor/KeyTempoDetection.h"
#include "processor/OfflineAnalysis.h"
#include "reader/ReaderLink.h"
#include "reader/ReaderSpectralAnalyser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <complex>
#include <dlfcn.h>
#include <random>
#include <thread>

using namespace nuvra;

namespace
{
std::vector<float> randomFrame (int size, unsigned seed)
{
    std::minstd_rand random (seed);
    std::vector<float> frame ((size_t) size);

    for (auto& v : frame)
        v = (float) random() / (float) std::minstd_rand::max() - 0.5f;

    return frame;
}

/** Bins 0..size/2 of the frame's transform, in double precision by the definition. */
std::vector<std::complex<double>> directTransform (const std::vector<float>& frame)
{
    const auto n = frame.size();
    std::vector<std::complex<double>> bins (n / 2 + 1);

    for (size_t k = 0; k < bins.size(); ++k)
        for (size_t i = 0; i < n; ++i)
            bins[k] += (double) frame[i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * (double) ((k * i) % n) / (double) n);

    return bins;
}

/** The frame's transform through platform::Fft, in a buffer of 2 × size floats starting `offset`
    floats into a vector (an offset of 1 leaves the buffer misaligned). */
std::vector<float> fftOf (const platform::Fft& fft, const std::vector<float>& frame, size_t offset, bool ignoreNegative)
{
    std::vector<float> storage (offset + 2 * frame.size(), 12345.0f);
    std::copy (frame.begin(), frame.end(), storage.begin() + (std::ptrdiff_t) offset);
    fft.performRealOnlyForwardTransform (storage.data() + offset, ignoreNegative);
    return { storage.begin() + (std::ptrdiff_t) offset, storage.end() };
}

/** The shared object inside a built .vst3 bundle. */
juce::File bundleBinary (const juce::String& bundlePath)
{
    const auto found = juce::File (bundlePath).findChildFiles (juce::File::findFiles, true, "*.so");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

struct FftCase
{
    int order;
    size_t offset;
};
} // namespace

TEST (Fft, MatchesTheDirectTransformOnAlignedAndMisalignedBuffers)
{
    for (const auto c : { FftCase { 3, 0 }, FftCase { 3, 1 }, FftCase { 11, 0 }, FftCase { 11, 1 }, FftCase { 12, 0 }, FftCase { 12, 3 } })
    {
        SCOPED_TRACE ("order " + std::to_string (c.order) + ", offset " + std::to_string (c.offset));
        const platform::Fft fft (c.order);
        const auto size = 1 << c.order;
        ASSERT_EQ (fft.getSize(), size);

        const auto frame = randomFrame (size, (unsigned) (c.order * 10 + c.offset));
        const auto expected = directTransform (frame);
        const auto full = fftOf (fft, frame, c.offset, false);
        const auto half = fftOf (fft, frame, c.offset, true);
        // Single-precision rounding of a sum of `size` terms of at most 0.5.
        const auto tolerance = 2e-6 * size;

        for (int k = 0; k <= size / 2; ++k)
        {
            EXPECT_NEAR (full[(size_t) (2 * k)], expected[(size_t) k].real(), tolerance) << "bin " << k;
            EXPECT_NEAR (full[(size_t) (2 * k + 1)], expected[(size_t) k].imag(), tolerance) << "bin " << k;
            EXPECT_EQ (half[(size_t) (2 * k)], full[(size_t) (2 * k)]);
            EXPECT_EQ (half[(size_t) (2 * k + 1)], full[(size_t) (2 * k + 1)]);
        }

        // The negative frequencies mirror the positive ones, or are left alone when not asked for.
        for (int k = size / 2 + 1; k < size; ++k)
        {
            EXPECT_EQ (full[(size_t) (2 * k)], full[(size_t) (2 * (size - k))]);
            EXPECT_EQ (full[(size_t) (2 * k + 1)], -full[(size_t) (2 * (size - k) + 1)]);
            EXPECT_EQ (half[(size_t) (2 * k + 1)], 12345.0f);
        }
    }
}

TEST (Fft, FrequencyOnlyGivesTheMagnitudesAndZeroesTheRest)
{
    const platform::Fft fft (11);
    const auto frame = randomFrame (2048, 3);
    const auto complexBins = fftOf (fft, frame, 0, false);

    for (const bool ignoreNegative : { true, false })
    {
        std::vector<float> work (4096, 7.0f);
        std::copy (frame.begin(), frame.end(), work.begin());
        fft.performFrequencyOnlyForwardTransform (work.data(), ignoreNegative);
        const auto limit = ignoreNegative ? 1025 : 2048;

        for (int k = 0; k < limit; ++k)
            EXPECT_EQ (work[(size_t) k], std::abs (std::complex<float> (complexBins[(size_t) (2 * k)], complexBins[(size_t) (2 * k + 1)])));

        for (int k = limit; k < 4096; ++k)
            ASSERT_EQ (work[(size_t) k], 0.0f) << k;
    }
}

TEST (Fft, TheReaderMeasuresWhatTheFrameworkTransformGaveToRounding)
{
    // FFTW replaced the framework's own transform: the same frames through both, and the Reader's
    // frame measures taken from each, differ only by single-precision rounding.
    auto music = test::signals::music (6.0, 48000.0);
    const auto hiss = test::signals::noise (2, music.getNumSamples(), 0.01);

    for (int c = 0; c < 2; ++c)
        music.addFrom (c, 0, hiss, c, 0, music.getNumSamples());
    ReaderSpectralAnalyser viaFftw, viaFramework;
    viaFftw.prepare (48000.0);
    viaFramework.prepare (48000.0);
    const platform::Fft fftw (ReaderSpectralAnalyser::fftOrder);
    const juce::dsp::FFT framework (ReaderSpectralAnalyser::fftOrder);
    constexpr int size = ReaderSpectralAnalyser::frameSize;
    ReaderMeasures a, b;
    double worstBin = 0.0, worstShare = 0.0, worstLevelDb = 0.0;

    for (int start = 0; start + size <= music.getNumSamples(); start += size)
    {
        std::vector<float> one (2 * size), other (2 * size);

        for (int i = 0; i < size; ++i)
            one[(size_t) i] = other[(size_t) i] = 0.5f * (music.getSample (0, start + i) + music.getSample (1, start + i))
                                                 * viaFftw.getWindow()[(size_t) i];

        fftw.performRealOnlyForwardTransform (one.data(), true);
        framework.performRealOnlyForwardTransform (other.data(), true);
        double largest = 0.0;

        for (int k = 0; k < size + 2; ++k)
            largest = std::max (largest, (double) std::abs (other[(size_t) k]));

        for (int k = 0; k < size + 2; ++k)
            worstBin = std::max (worstBin, std::abs ((double) one[(size_t) k] - other[(size_t) k]) / largest);

        viaFftw.analyseTransform (one.data(), -12.0, a);
        viaFramework.analyseTransform (other.data(), -12.0, b);

        for (int band = 0; band < numReaderBands; ++band)
        {
            worstShare = std::max (worstShare, (double) std::abs (a.bandShares[band] - b.bandShares[band]));
            // A band at the transform's own rounding floor (near -150 dB here) is noise in both.
            if (b.bandLevelsDb[band] > -100.0f)
                worstLevelDb = std::max (worstLevelDb, (double) std::abs (a.bandLevelsDb[band] - b.bandLevelsDb[band]));
        }

        EXPECT_EQ (a.pitchHz, b.pitchHz);
        EXPECT_NEAR (a.spectralFlatness, b.spectralFlatness, 1e-5f);
        EXPECT_NEAR (a.thdPercent, b.thdPercent, 1e-3f);
    }

    std::printf ("[ figures  ] FFTW against the framework FFT: bins %.2g of the largest, band shares %.2g, band levels above -100 dB %.2g dB\n",
                 worstBin, worstShare, worstLevelDb);
    EXPECT_LT (worstBin, 1e-5);
    EXPECT_LT (worstShare, 1e-5);
    EXPECT_LT (worstLevelDb, 1e-3);
}

TEST (FftThreads, TheBundlesKeepTheirFftwInside)
{
    // A host process may hold other code with its own FFTW: neither bundle may lend its copy to
    // it, or take another's, through the dynamic symbol table.
    for (const auto* path : { NUVRA_READER_VST3_PATH, NUVRA_MAIN_VST3_PATH })
    {
        const auto binary = bundleBinary (path);
        ASSERT_TRUE (binary.existsAsFile()) << path;
        auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        EXPECT_NE (dlsym (handle, "GetPluginFactory"), nullptr);

        for (const auto* symbol : { "fftwf_plan_dft_r2c_1d", "fftwf_execute_dft_r2c", "fftwf_destroy_plan",
                                    "fftwf_make_planner_thread_safe", "fftwf_malloc" })
            EXPECT_EQ (dlsym (handle, symbol), nullptr) << binary.getFileName() << " exports " << symbol;

        dlclose (handle);
    }
}

TEST (FftThreads, BothBundlesPlanAndTransformOnManyThreadsAtOnce)
{
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };
    ReaderLink observer { block.name };
    constexpr double readerRate = 48000.0, stemRate = 44100.0;
    constexpr int blockSize = 512, numReaders = 4, numWorkers = 4;
    const auto music = test::signals::music (3.0, readerRate);
    const auto stem = test::signals::music (4.0, stemRate);

    const auto slotOf = [] (juce::AudioPluginInstance& reader)
    {
        juce::MemoryBlock saved;
        reader.getStateInformation (saved);
        const auto own = test::componentStateOf (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        return xml != nullptr ? xml->getIntAttribute ("slot", -1) : -1;
    };

    // What one Reader publishes for the music, and what the analyses give, each run alone.
    ReaderSlotCopy alone {};
    {
        auto reader = test::loadPlugin (NUVRA_READER_VST3_PATH, readerRate, blockSize);
        ASSERT_NE (reader, nullptr);
        auto audio = music;
        test::processInBlocks (*reader, audio, blockSize);
        ASSERT_TRUE (observer.open());
        ASSERT_TRUE (observer.readSlot (slotOf (*reader), alone));
    }
    ASSERT_GT (alone.bandShares[0] + alone.bandShares[1] + alone.bandShares[2], 0.1f);

    const auto stemAlone = OfflineAnalysis::analyzeBuffer (stem, stemRate, -1);
    const auto keyAlone = KeyTempoDetection::detectKey (stem, stemRate);
    const auto frame = randomFrame (4096, 9);
    const auto transformAlone = fftOf (platform::Fft (12), frame, 0, true);

    // The hosted plug-ins that run during the storm, prepared on this (the message) thread.
    auto master = test::loadPlugin (NUVRA_MAIN_VST3_PATH, readerRate, blockSize);
    ASSERT_NE (master, nullptr);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> readers;
    std::vector<int> slots;

    for (int i = 0; i < numReaders; ++i)
    {
        readers.push_back (test::loadPlugin (NUVRA_READER_VST3_PATH, readerRate, blockSize));
        ASSERT_NE (readers.back(), nullptr);
        slots.push_back (slotOf (*readers.back()));
        ASSERT_GE (slots.back(), 0);
    }

    std::atomic<bool> go { false }, stop { false };
    std::atomic<int> workersLeft { numWorkers };
    std::vector<ReaderSlotCopy> published ((size_t) numReaders);
    std::vector<int> workerFailures ((size_t) numWorkers, 0);
    std::vector<std::thread> threads;

    const auto waitForGo = [&go]
    {
        while (! go.load())
            std::this_thread::yield();
    };

    // Audio threads: each Reader measures the music, records what it published, then goes on
    // transforming silence until the storm is over; the master bus runs the music throughout.
    for (int i = 0; i < numReaders; ++i)
    {
        threads.emplace_back ([&, i]
        {
            waitForGo();
            auto audio = music;
            test::processInBlocks (*readers[(size_t) i], audio, blockSize);
            observer.readSlot (slots[(size_t) i], published[(size_t) i]);
            juce::AudioBuffer<float> silence (2, blockSize);

            while (! stop.load())
            {
                silence.clear();
                test::processInBlocks (*readers[(size_t) i], silence, blockSize);
            }
        });
    }

    threads.emplace_back ([&]
    {
        waitForGo();

        while (! stop.load())
        {
            auto audio = music;
            test::processInBlocks (*master, audio, blockSize);
        }
    });

    // Workers: the main plug-in's file analyses, each making its own plans, several at once.
    for (int w = 0; w < numWorkers; ++w)
    {
        threads.emplace_back ([&, w]
        {
            waitForGo();
            auto& failures = workerFailures[(size_t) w];

            for (int round = 0; round < 2; ++round)
            {
                const auto snapshot = OfflineAnalysis::analyzeBuffer (stem, stemRate, -1);
                failures += std::memcmp (snapshot.bandShare, stemAlone.bandShare, sizeof (stemAlone.bandShare)) != 0;
                failures += std::memcmp (snapshot.bandDb, stemAlone.bandDb, sizeof (stemAlone.bandDb)) != 0;

                for (const auto field : { &AnalysisValues::correlationSub, &AnalysisValues::correlationHigh, &AnalysisValues::sibilance,
                                          &AnalysisValues::resonance1Hz, &AnalysisValues::pitchHz, &AnalysisValues::thdPercent })
                    failures += snapshot.*field != stemAlone.*field;

                failures += KeyTempoDetection::detectKey (stem, stemRate) != keyAlone;

                for (int plan = 0; plan < 8; ++plan)
                    failures += fftOf (platform::Fft (12), frame, 0, true) != transformAlone;
            }

            --workersLeft;
        });
    }

    // The message thread meanwhile loads and unloads more plug-ins of both bundles, planning and
    // destroying plans while the others transform.
    go = true;
    int loads = 0;

    while (workersLeft.load() > 0 || loads < 4)
    {
        auto extra = test::loadPlugin (loads % 3 == 2 ? NUVRA_MAIN_VST3_PATH : NUVRA_READER_VST3_PATH, readerRate, blockSize);
        EXPECT_NE (extra, nullptr);
        extra.reset();
        ++loads;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    stop = true;

    for (auto& t : threads)
        t.join();

    for (int w = 0; w < numWorkers; ++w)
        EXPECT_EQ (workerFailures[(size_t) w], 0) << "worker " << w;

    // Every Reader published exactly what the lone Reader did.
    for (int i = 0; i < numReaders; ++i)
    {
        SCOPED_TRACE ("reader " + std::to_string (i));
        const auto& p = published[(size_t) i];
        EXPECT_EQ (std::memcmp (p.bandShares, alone.bandShares, sizeof (alone.bandShares)), 0);
        EXPECT_EQ (std::memcmp (p.bandLevelsDb, alone.bandLevelsDb, sizeof (alone.bandLevelsDb)), 0);
        EXPECT_EQ (p.pitchHz, alone.pitchHz);
        EXPECT_EQ (p.spectralFlatness, alone.spectralFlatness);
        EXPECT_EQ (p.thdPercent, alone.thdPercent);
        EXPECT_EQ (p.momentaryLufs, alone.momentaryLufs);
    }

    for (auto& reader : readers)
        reader->releaseResources();

    master->releaseResources();
}
