#pragma once

#include "reader/BandTable.h"

#include <cstddef>
#include <cstdint>

namespace nuvra
{
/** Layout version of the shared block; part of the block's name as well. */
constexpr int32_t readerSchemaVersion = 8;
constexpr int numReaderSlots = 32;
constexpr bool isValidReaderSlot (int slot) noexcept { return slot >= 0 && slot < numReaderSlots; }
constexpr int numReaderBands = BandTable::count;
constexpr int readerNameBytes = 64;

/** The block's base name; the platform layer adds the user id. */
constexpr const char* readerSharedBlockName = "NUVRA_SharedMemory_V8";

/** One Reader's record in the shared block: a binary format that every deliverable follows
    byte for byte (little-endian, natural alignment). Written only by the Reader that holds it.
*/
struct ReaderSlot
{
    int32_t sequence;                     // odd while a publish is in progress
    char channelName[readerNameBytes];    // written on every publish, not read by the main plug-in
    float momentaryLufs;
    float peakDb;
    float rmsDb;
    float crestDb;
    float bandShares[numReaderBands];
    float correlation;
    float stereoWidth;
    int32_t clipFlag;
    int32_t activeFlag;
    int32_t updateCount;
    int32_t sampleRate;
    float bandLevelsDb[numReaderBands];
    float transientIndex;
    float attackMs;
    float decayMs;
    float pitchHz;
    float pitchConfidence;
    float dynVariance;
    float thdPercent;
    float oddEvenRatio;
    float spectralFlatness;
    float delayMs;
    float delayWet;
    float loudnessRange;
    float secondsAnalysed;
    uint64_t heartbeatMs;
    char names[2][readerNameBytes];       // double-buffered channel name
    int32_t nameSelector;                 // bit 0 picks the current name buffer
    float resonance1Hz;
    float resonance1Db;
    float resonance2Hz;
    float resonance2Db;
    float tailFloorDb;
    int32_t tailFloorValid;
    int32_t reserved;
};

/** The whole shared block: a 32-byte header and 32 slots. */
struct ReaderSharedBlock
{
    int32_t schemaVersion;
    int32_t reserved[7];
    ReaderSlot readerSlots[numReaderSlots];
};

static_assert (sizeof (float) == 4);
static_assert (offsetof (ReaderSlot, sequence) == 0);
static_assert (offsetof (ReaderSlot, channelName) == 4);
static_assert (offsetof (ReaderSlot, momentaryLufs) == 68);
static_assert (offsetof (ReaderSlot, peakDb) == 72);
static_assert (offsetof (ReaderSlot, rmsDb) == 76);
static_assert (offsetof (ReaderSlot, crestDb) == 80);
static_assert (offsetof (ReaderSlot, bandShares) == 84);
static_assert (offsetof (ReaderSlot, correlation) == 112);
static_assert (offsetof (ReaderSlot, stereoWidth) == 116);
static_assert (offsetof (ReaderSlot, clipFlag) == 120);
static_assert (offsetof (ReaderSlot, activeFlag) == 124);
static_assert (offsetof (ReaderSlot, updateCount) == 128);
static_assert (offsetof (ReaderSlot, sampleRate) == 132);
static_assert (offsetof (ReaderSlot, bandLevelsDb) == 136);
static_assert (offsetof (ReaderSlot, transientIndex) == 164);
static_assert (offsetof (ReaderSlot, attackMs) == 168);
static_assert (offsetof (ReaderSlot, decayMs) == 172);
static_assert (offsetof (ReaderSlot, pitchHz) == 176);
static_assert (offsetof (ReaderSlot, pitchConfidence) == 180);
static_assert (offsetof (ReaderSlot, dynVariance) == 184);
static_assert (offsetof (ReaderSlot, thdPercent) == 188);
static_assert (offsetof (ReaderSlot, oddEvenRatio) == 192);
static_assert (offsetof (ReaderSlot, spectralFlatness) == 196);
static_assert (offsetof (ReaderSlot, delayMs) == 200);
static_assert (offsetof (ReaderSlot, delayWet) == 204);
static_assert (offsetof (ReaderSlot, loudnessRange) == 208);
static_assert (offsetof (ReaderSlot, secondsAnalysed) == 212);
static_assert (offsetof (ReaderSlot, heartbeatMs) == 216);
static_assert (offsetof (ReaderSlot, names) == 224);
static_assert (offsetof (ReaderSlot, names) + readerNameBytes == 288);
static_assert (offsetof (ReaderSlot, nameSelector) == 352);
static_assert (offsetof (ReaderSlot, resonance1Hz) == 356);
static_assert (offsetof (ReaderSlot, resonance1Db) == 360);
static_assert (offsetof (ReaderSlot, resonance2Hz) == 364);
static_assert (offsetof (ReaderSlot, resonance2Db) == 368);
static_assert (offsetof (ReaderSlot, tailFloorDb) == 372);
static_assert (offsetof (ReaderSlot, tailFloorValid) == 376);
static_assert (offsetof (ReaderSlot, reserved) == 380);
static_assert (sizeof (ReaderSlot) == 384);
static_assert (offsetof (ReaderSharedBlock, readerSlots) == 32);
static_assert (sizeof (ReaderSharedBlock) == 12320);
static_assert (alignof (ReaderSharedBlock) == 8);

/** The measures a Reader publishes into its slot, with their "no signal" values. */
struct ReaderMeasures
{
    float momentaryLufs = -70.0f;
    float peakDb = -70.0f;
    float rmsDb = -70.0f;
    float bandShares[numReaderBands] {};
    float bandLevelsDb[numReaderBands] { -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f };
    float correlation = 1.0f;
    float stereoWidth = 0.0f;
    float transientIndex = 0.0f;
    float attackMs = 5.0f;
    float decayMs = 0.0f;
    float pitchHz = 0.0f;
    float pitchConfidence = 0.0f;
    float dynVariance = 0.0f;
    float thdPercent = 0.0f;
    float oddEvenRatio = 1.0f;
    float spectralFlatness = 0.0f;
    float delayMs = 0.0f;
    float delayWet = 0.0f;
    float loudnessRange = 0.0f;
    float secondsAnalysed = 0.0f;
    float resonance1Hz = 0.0f;
    float resonance1Db = 0.0f;
    float resonance2Hz = 0.0f;
    float resonance2Db = 0.0f;
    float tailFloorDb = 0.0f;
    bool tailFloorValid = false;
};
} // namespace nuvra
