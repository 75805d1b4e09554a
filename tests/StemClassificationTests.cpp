#include "processor/ToleranceStore.h"

#include "NuvraBinaryData.h"
#include "processor/ToleranceCodec.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
struct NamedTrack
{
    const char* name;
    const char* expectedType; // empty: no stem type
};

// Track names as producers type them in their DAWs, with the type the built-in aliases must give.
const NamedTrack realWorldTracks[] = {
    { "Kick In", "kick" }, { "KICK OUT", "kick" }, { "Kick Sub", "kick" }, { "BD", "kick" },
    { "Kick 1", "kick" }, { "808 Kick", "kick" }, { "Bass Drum", "kick" }, { "Kik", "kick" },
    { "Snare Top", "snare" }, { "Snr Btm", "snare" }, { "Snare Bottom", "snare" }, { "SD", "snare" },
    { "Snare 2", "snare" }, { "Rimshot", "snare" }, { "HH", "hihat" }, { "Hi-Hat", "hihat" },
    { "Hi Hat Open", "hihat" }, { "Hats", "hihat" }, { "Closed Hat", "hihat" }, { "Hihat Loop", "hihat" },
    { "OH L", "overheads" }, { "OH R", "overheads" }, { "Overheads", "overheads" }, { "Ride", "overheads" },
    { "Crash", "overheads" }, { "Room Mics", "overheads" }, { "Cymbals", "overheads" }, { "Perc", "percussion" },
    { "Percussion Loop", "percussion" }, { "Clap", "percussion" }, { "Clap 2", "percussion" }, { "Shaker", "percussion" },
    { "Conga", "percussion" }, { "Bongos", "percussion" }, { "Tambourine", "percussion" }, { "Cowbell", "percussion" },
    { "Tom 1", "percussion" }, { "Floor Tom", "percussion" }, { "Drums", "percussion" }, { "Drum Loop", "percussion" },
    { "Tops", "percussion" }, { "Snap", "percussion" }, { "Marimba", "mallets" }, { "Vibes", "mallets" },
    { "Glock", "mallets" }, { "Kalimba", "mallets" }, { "Bells", "mallets" }, { "Steel Drum", "mallets" },
    { "808", "sub_bass" }, { "808 Bass", "sub_bass" }, { "Sub Bass", "sub_bass" }, { "Sub", "sub_bass" },
    { "SubBass", "sub_bass" }, { "Bass DI", "bass" }, { "Bass Amp", "bass" }, { "Bass", "bass" },
    { "Synth Bass", "bass" }, { "Bass Guitar", "bass" }, { "Reese Bass", "bass" }, { "Upright Bass", "bass" },
    { "Bassline", "bass" }, { "Double Bass", "bass" }, { "Lead Vox", "lead_vocal" }, { "Vocal", "lead_vocal" },
    { "Lead Vocal", "lead_vocal" }, { "Main Vox", "lead_vocal" }, { "Vox", "lead_vocal" }, { "Vocals Comp", "lead_vocal" },
    { "Hook Vox", "lead_vocal" }, { "BV 2", "backing_vocal" }, { "BVs", "backing_vocal" }, { "Backing Vox", "backing_vocal" },
    { "Harmony 1", "backing_vocal" }, { "Adlibs", "backing_vocal" }, { "Vox Double", "backing_vocal" }, { "BGV", "backing_vocal" },
    { "Choir", "choir" }, { "Gospel Choir", "choir" }, { "Piano", "piano" }, { "Grand Piano", "piano" },
    { "Upright", "piano" }, { "Rhodes", "keys" }, { "Keys", "keys" }, { "Wurli", "keys" },
    { "Organ", "keys" }, { "Electric Piano", "keys" }, { "Chords", "keys" }, { "Pad Wide", "pad" },
    { "Pad", "pad" }, { "Synth Pad", "pad" }, { "Atmos", "pad" }, { "Drone", "pad" },
    { "Lead Synth", "lead_synth" }, { "Synth Lead", "lead_synth" }, { "Arp", "lead_synth" }, { "Pluck", "lead_synth" },
    { "Supersaw", "lead_synth" }, { "Lead", "lead_synth" }, { "Gtr DI", "guitar" }, { "Guitar L", "guitar" },
    { "Acoustic Gtr", "guitar" }, { "Electric Gtr", "guitar" }, { "Strings", "strings" }, { "Violins", "strings" },
    { "Cello", "strings" }, { "Harp", "strings" }, { "Brass", "brass" }, { "Horns", "brass" },
    { "Trumpet", "brass" }, { "Sax", "brass" }, { "Flute", "woodwinds" }, { "Clarinet", "woodwinds" },
    { "FX", "fx" }, { "Riser", "fx" }, { "Impact", "fx" }, { "Reverse Cymbal", "fx" },
    { "White Noise", "fx" }, { "Vox Delay", "fx" }, { "Sub Drop", "fx" }, { "Vocal Chops", "fx" },
    { "Master Bus", "" }, { "Audio 7", "" },
};

ToleranceStore makeBuiltInStore()
{
    ToleranceStore store;
    store.setDocument (decodeToleranceData (NuvraBinaryData::genre_tolerances_dat, NuvraBinaryData::genre_tolerances_datSize));
    return store;
}
} // namespace

TEST (StemClassification, RealWorldTrackNamesGetTheirTypes)
{
    const auto store = makeBuiltInStore();
    ASSERT_GE (std::size (realWorldTracks), 100u);

    for (const auto& track : realWorldTracks)
        EXPECT_EQ (store.classifyStemName (track.name), juce::String (track.expectedType)) << track.name;
}

TEST (StemClassification, EveryTypeTheReportsNameExists)
{
    const auto types = makeBuiltInStore().listStemTypes();

    for (const auto* required : { "kick", "snare", "hihat", "percussion", "mallets", "bass", "sub_bass", "lead_vocal",
                                  "backing_vocal", "choir", "keys", "piano", "pad", "lead_synth", "guitar", "strings",
                                  "brass", "fx" })
        EXPECT_TRUE (types.contains (required)) << required;
}
