/*
 * Checks the built-in knowledge base's stem-name aliases against track names as people type them
 * in their DAWs, and checks that the stem-type list holds every required type. A table of name and
 * type pairs drives the first test: each name goes through classifyStemName and must give exactly
 * its type, or nothing at all. The second test asks a store built the same way for its list of
 * types and looks up a fixed set of names in it. Each test builds its own store from
 * test::builtInToleranceStore and they share no state, so they can run in any order.
 */
#include "processor/ToleranceStore.h"

#include "helpers/BuiltInKnowledgeBase.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// One row of the table: a name as typed and the type it must get. Both members are plain pointers,
// and the table's rows point at string literals, which last for the whole program.
struct NamedTrack
{
    // Passed to classifyStemName exactly as written, with its case, leading numbers, separators
    // and file extension kept. So "KICK.wav", "kick_01" and "01 Kick In" must each still give
    // "kick", and "Lead_Vocal.wav" must give "lead_vocal".
    const char* name;
    // The test compares against juce::String (expectedType). So a row like { "Audio 7", "" }
    // passes only when classifyStemName returns an empty string for that name.
    const char* expectedType; // empty: no stem type
};

// Track names as producers type them in their DAWs (numbered, prefixed, abbreviated, as file names,
// effect returns and buses), with the type the built-in aliases must give.
const NamedTrack realWorldTracks[] = {
    // Kick
    { "01 Kick In", "kick" }, { "02 Kick Out", "kick" }, { "Kick In", "kick" }, { "KICK OUT", "kick" },
    { "Kick Sub", "kick" }, { "Kick_Sub", "kick" }, { "Sub Kick", "kick" }, { "BD", "kick" }, { "Kick 1", "kick" },
    { "808 Kick", "kick" }, { "Bass Drum", "kick" }, { "Kik", "kick" }, { "Kck", "kick" }, { "Kick Drum", "kick" },
    { "Kickdrum", "kick" }, { "Kick Sample", "kick" }, { "Ghost Kick", "kick" }, { "KICK.wav", "kick" },
    { "kick_01", "kick" }, { "Kick Bus", "kick" }, { "Boom Kick", "kick" },
    // Snare
    { "03 Snare Top", "snare" }, { "04 Snare Bot", "snare" }, { "Snare Top", "snare" }, { "Snr Btm", "snare" },
    { "Snare Bottom", "snare" }, { "SD", "snare" }, { "Snare 2", "snare" }, { "Rimshot", "snare" },
    { "Rim Click", "snare" }, { "Side Stick", "snare" }, { "Cross Stick", "snare" }, { "Piccolo Snare", "snare" },
    { "Snare Sample", "snare" }, { "Trap Snare", "snare" }, { "Snare_Top", "snare" },
    // Hi-hat
    { "05 HH", "hihat" }, { "HH", "hihat" }, { "Hi-Hat", "hihat" }, { "Hi Hat Open", "hihat" }, { "Hats", "hihat" },
    { "Closed Hat", "hihat" }, { "Open Hat", "hihat" }, { "Hihat Loop", "hihat" }, { "Hi-Hats", "hihat" },
    { "808 Hat", "hihat" }, { "808 HH", "hihat" }, { "Trap Hats", "hihat" }, { "Hat Rolls", "hihat" },
    { "Hats_Open", "hihat" },
    // Overheads and rooms
    { "06 OH L", "overheads" }, { "07 OH R", "overheads" }, { "OH L", "overheads" }, { "OH R", "overheads" },
    { "OHs", "overheads" }, { "Overheads", "overheads" }, { "Overhead", "overheads" }, { "Ride", "overheads" },
    { "Ride Cymbal", "overheads" }, { "Crash", "overheads" }, { "China", "overheads" }, { "Cymbals", "overheads" },
    { "Room", "overheads" }, { "Room Mics", "overheads" }, { "Drum Room", "overheads" }, { "11 Room", "overheads" },
    { "OH_L", "overheads" },
    // Percussion, toms and drum loops
    { "08 Tom 1", "percussion" }, { "09 Tom 2", "percussion" }, { "10 Floor Tom", "percussion" },
    { "Rack Tom", "percussion" }, { "Hi Tom", "percussion" }, { "Toms", "percussion" }, { "Perc", "percussion" },
    { "Percs", "percussion" }, { "Percussion Loop", "percussion" }, { "Perc_Loop", "percussion" },
    { "Clap", "percussion" }, { "Claps", "percussion" }, { "Clap 2", "percussion" }, { "Snap", "percussion" },
    { "Finger Snaps", "percussion" }, { "Conga", "percussion" }, { "Congas", "percussion" },
    { "Bongos", "percussion" }, { "Shaker", "percussion" }, { "Tambourine", "percussion" }, { "Tamb", "percussion" },
    { "Cowbell", "percussion" }, { "Agogo", "percussion" }, { "Woodblock", "percussion" },
    { "Triangle", "percussion" }, { "Djembe", "percussion" }, { "Tabla", "percussion" },
    { "Timbales", "percussion" }, { "Timpani", "percussion" }, { "Cajon", "percussion" }, { "Guiro", "percussion" },
    { "Cabasa", "percussion" }, { "Maracas", "percussion" }, { "Claves", "percussion" }, { "Drums", "percussion" },
    { "Drum Loop", "percussion" }, { "Drum Kit", "percussion" }, { "Drum Bus", "percussion" },
    { "Kit", "percussion" }, { "Breaks", "percussion" }, { "Breakbeat", "percussion" },
    { "Amen Break", "percussion" }, { "Tops", "percussion" }, { "Top Loop", "percussion" },
    { "Orchestral Perc", "percussion" }, { "808 Clap", "percussion" }, { "Acoustic Drums", "percussion" },
    // Mallets
    { "Marimba", "mallets" }, { "Vibes", "mallets" }, { "Vibraphone", "mallets" }, { "Xylophone", "mallets" },
    { "Glock", "mallets" }, { "Glockenspiel", "mallets" }, { "Kalimba", "mallets" }, { "Celesta", "mallets" },
    { "Bells", "mallets" }, { "Tubular Bells", "mallets" }, { "Chimes", "mallets" }, { "Music Box", "mallets" },
    { "Handpan", "mallets" }, { "Steel Drum", "mallets" }, { "Steelpan", "mallets" }, { "Mallets", "mallets" },
    // Sub-bass and 808
    { "808", "sub_bass" }, { "808s", "sub_bass" }, { "808 Bass", "sub_bass" }, { "Bass 808", "sub_bass" },
    { "808_Sub", "sub_bass" }, { "Sub Bass", "sub_bass" }, { "Sub", "sub_bass" }, { "SubBass", "sub_bass" },
    { "Sub-Bass", "sub_bass" }, { "Low Sub", "sub_bass" }, { "Sub 808", "sub_bass" }, { "Subs", "sub_bass" },
    { "Sub Synth", "sub_bass" },
    // Bass
    { "Bass DI", "bass" }, { "Bass Amp", "bass" }, { "Bass", "bass" }, { "Synth Bass", "bass" },
    { "Bass Synth", "bass" }, { "Bass Guitar", "bass" }, { "Bass Gtr", "bass" }, { "Reese Bass", "bass" },
    { "Reese", "bass" }, { "Upright Bass", "bass" }, { "Double Bass", "bass" }, { "Acoustic Bass", "bass" },
    { "Electric Bass", "bass" }, { "Fretless", "bass" }, { "Bassline", "bass" }, { "Moog Bass", "bass" },
    { "Mid Bass", "bass" }, { "Wobble", "bass" }, { "Growl Bass", "bass" }, { "Neuro Bass", "bass" },
    { "Bass Pluck", "bass" }, { "12 Bass DI", "bass" }, { "13 Bass Amp", "bass" }, { "Bass_DI", "bass" },
    { "Acid Bass", "bass" }, { "Saw Bass", "bass" }, { "Hook Bass", "bass" },
    // Lead vocal
    { "Lead Vox", "lead_vocal" }, { "Vocal", "lead_vocal" }, { "Lead Vocal", "lead_vocal" },
    { "Main Vox", "lead_vocal" }, { "Vox", "lead_vocal" }, { "Vocals Comp", "lead_vocal" },
    { "Hook Vox", "lead_vocal" }, { "Hook", "lead_vocal" }, { "17 Lead Vox", "lead_vocal" },
    { "Ld Vox", "lead_vocal" }, { "Vox Comp", "lead_vocal" }, { "Verse Vox", "lead_vocal" },
    { "Chorus Vox", "lead_vocal" }, { "Rap Vox", "lead_vocal" }, { "Rapper 1", "lead_vocal" },
    { "Acapella", "lead_vocal" }, { "Vocal Take 3", "lead_vocal" }, { "Voice", "lead_vocal" },
    { "Vox_Lead_Comp", "lead_vocal" }, { "Lead_Vox", "lead_vocal" }, { "Lead_Vocal.wav", "lead_vocal" },
    { "Vocal Bus", "lead_vocal" }, { "Main Vocal", "lead_vocal" }, { "Singer", "lead_vocal" },
    { "Growl Vox", "lead_vocal" },
    // Backing vocals
    { "BV 2", "backing_vocal" }, { "18 BV 1", "backing_vocal" }, { "BV1", "backing_vocal" },
    { "BVs", "backing_vocal" }, { "BGV", "backing_vocal" }, { "BGVs", "backing_vocal" },
    { "Backing Vox", "backing_vocal" }, { "Backing Vocals L", "backing_vocal" }, { "Harmony 1", "backing_vocal" },
    { "Harmonies", "backing_vocal" }, { "Vox Harmony", "backing_vocal" }, { "Adlibs", "backing_vocal" },
    { "Ad Libs", "backing_vocal" }, { "Ad-Lib", "backing_vocal" }, { "Vox Double", "backing_vocal" },
    { "Double Vox", "backing_vocal" }, { "Vocal Double L", "backing_vocal" },
    { "Lead Vocal Double", "backing_vocal" }, { "Lead Vox Dbl", "backing_vocal" }, { "Dbl Vox", "backing_vocal" },
    { "Oohs", "backing_vocal" }, { "Aahs", "backing_vocal" }, { "Gang Vox", "backing_vocal" },
    { "Vox Stack", "backing_vocal" }, { "Chants", "backing_vocal" }, { "Background Vocals", "backing_vocal" },
    { "BV Bus", "backing_vocal" },
    // Choir
    { "Choir", "choir" }, { "Gospel Choir", "choir" }, { "Choir Aahs", "choir" }, { "Choral", "choir" },
    { "Soprano", "choir" }, { "Alto", "choir" }, { "SATB", "choir" }, { "Vocal Ensemble", "choir" },
    // Piano
    { "Piano", "piano" }, { "Grand Piano", "piano" }, { "Upright", "piano" }, { "Pno", "piano" },
    { "Felt Piano", "piano" }, { "Piano L", "piano" }, { "Acoustic Piano", "piano" }, { "Piano Chords", "piano" },
    { "Upright Piano", "piano" },
    // Keys
    { "Rhodes", "keys" }, { "Keys", "keys" }, { "16 Keys", "keys" }, { "Wurli", "keys" }, { "Wurlitzer", "keys" },
    { "Organ", "keys" }, { "Hammond B3", "keys" }, { "Electric Piano", "keys" }, { "E Piano", "keys" },
    { "EPiano", "keys" }, { "Clav", "keys" }, { "Clavinet", "keys" }, { "Mellotron", "keys" },
    { "Harpsichord", "keys" }, { "Keyboard", "keys" }, { "Synth Keys", "keys" }, { "Chords", "keys" },
    { "Hook Keys", "keys" },
    // Pads
    { "Pad Wide", "pad" }, { "Pad", "pad" }, { "Pads", "pad" }, { "20 Pad", "pad" }, { "Synth Pad", "pad" },
    { "Subtle Pad", "pad" }, { "Warm Pad", "pad" }, { "String Pad", "pad" }, { "Choir Pad", "pad" },
    { "Atmos", "pad" }, { "Atmosphere", "pad" }, { "Drone", "pad" }, { "Texture", "pad" }, { "Ambience", "pad" },
    { "Soundscape", "pad" }, { "Swells", "pad" }, { "Pad_Wide", "pad" },
    // Lead synth
    { "Lead Synth", "lead_synth" }, { "Synth Lead", "lead_synth" }, { "Lead", "lead_synth" },
    { "Leads", "lead_synth" }, { "Arp", "lead_synth" }, { "Arps", "lead_synth" }, { "Arpeggio", "lead_synth" },
    { "Pluck", "lead_synth" }, { "Plucks", "lead_synth" }, { "Stab", "lead_synth" }, { "Supersaw", "lead_synth" },
    { "Saw Lead", "lead_synth" }, { "Melody", "lead_synth" }, { "Seq", "lead_synth" }, { "Sequence", "lead_synth" },
    { "Acid", "lead_synth" }, { "303", "lead_synth" }, { "Main Synth", "lead_synth" }, { "Drop Lead", "lead_synth" },
    { "Hook Synth", "lead_synth" }, { "Synth 1", "lead_synth" }, { "Synths", "lead_synth" },
    { "Vocoder", "lead_synth" }, { "Subtle Arp", "lead_synth" }, { "Synth_Lead", "lead_synth" },
    { "Hook Lead", "lead_synth" }, { "Hook Arp", "lead_synth" },
    // Guitar
    { "Gtr DI L", "guitar" }, { "Gtr Amp R", "guitar" }, { "14 Gtr L", "guitar" }, { "Guitar L", "guitar" },
    { "Guitars", "guitar" }, { "Acoustic", "guitar" }, { "Acoustic Gtr", "guitar" }, { "Ac Gtr", "guitar" },
    { "Electric Gtr", "guitar" }, { "Elec Gtr", "guitar" }, { "E-Gtr", "guitar" }, { "Lead Gtr", "guitar" },
    { "Lead Guitar", "guitar" }, { "Rhythm Gtr", "guitar" }, { "Gtr Chords", "guitar" },
    { "Guitar Chords", "guitar" }, { "Double Tracked Gtr", "guitar" }, { "Clean Gtr", "guitar" },
    { "Dist Gtr", "guitar" }, { "Slide Gtr", "guitar" }, { "Banjo", "guitar" }, { "Mandolin", "guitar" },
    { "Ukulele", "guitar" }, { "Uke", "guitar" }, { "Sitar", "guitar" }, { "Nylon Guitar", "guitar" },
    { "12 String", "guitar" }, { "Strat", "guitar" }, { "Les Paul", "guitar" }, { "Riff", "guitar" },
    { "Gtr_Lead", "guitar" }, { "Gtr Dbl", "guitar" }, { "Hook Gtr", "guitar" }, { "Guitar Hook", "guitar" },
    // Strings
    { "Strings", "strings" }, { "Violins", "strings" }, { "Violin 1", "strings" }, { "Vln 1", "strings" },
    { "Viola", "strings" }, { "Cello", "strings" }, { "Celli", "strings" }, { "Vlc", "strings" },
    { "Contrabass", "strings" }, { "Orchestra", "strings" }, { "Orch Strings", "strings" }, { "Harp", "strings" },
    { "Pizz", "strings" }, { "Pizzicato Strings", "strings" }, { "Legato Strings", "strings" },
    { "Spiccato", "strings" }, { "Str 1", "strings" }, { "Fiddle", "strings" }, { "String Section", "strings" },
    { "Quartet", "strings" },
    // Brass
    { "Brass", "brass" }, { "Horns", "brass" }, { "Horn Section", "brass" }, { "Trumpet", "brass" },
    { "Tpt", "brass" }, { "Trombone", "brass" }, { "Tbn", "brass" }, { "Tuba", "brass" }, { "Sax", "brass" },
    { "Alto Sax", "brass" }, { "Tenor Sax", "brass" }, { "Bari Sax", "brass" }, { "Saxophone", "brass" },
    { "Flugelhorn", "brass" }, { "French Horn", "brass" }, { "Horn Stabs", "brass" }, { "Brass Stabs", "brass" },
    { "Lead Sax", "brass" }, { "Cornet", "brass" },
    // Woodwinds
    { "Flute", "woodwinds" }, { "Flutes", "woodwinds" }, { "Clarinet", "woodwinds" },
    { "Bass Clarinet", "woodwinds" }, { "Oboe", "woodwinds" }, { "Bassoon", "woodwinds" },
    { "Piccolo", "woodwinds" }, { "Recorder", "woodwinds" }, { "Pan Flute", "woodwinds" },
    { "Harmonica", "woodwinds" }, { "Whistle", "woodwinds" }, { "English Horn", "woodwinds" },
    // Effects, returns and sends
    { "FX", "fx" }, { "SFX", "fx" }, { "Riser", "fx" }, { "Impact", "fx" }, { "Reverse Cymbal", "fx" },
    { "Reverse Crash", "fx" }, { "White Noise", "fx" }, { "White Noise Riser", "fx" }, { "Vox Delay", "fx" },
    { "Vocal Delay", "fx" }, { "Lead Vocal Reverb", "fx" }, { "Lead Vocal Delay", "fx" }, { "Lead Vox Verb", "fx" },
    { "Main Vocal Verb", "fx" }, { "Sub Drop", "fx" }, { "Vocal Chops", "fx" }, { "Vox Chop", "fx" },
    { "Breakdown FX", "fx" }, { "Reverb", "fx" }, { "Verb", "fx" }, { "Delay", "fx" }, { "Reverb Return", "fx" },
    { "Delay Return", "fx" }, { "FX Return", "fx" }, { "Return A", "fx" }, { "Send B", "fx" }, { "Aux 1", "fx" },
    { "Plate", "fx" }, { "Vocal Plate", "fx" }, { "Hall Verb", "fx" }, { "Room Verb", "fx" }, { "Kick Verb", "fx" },
    { "Snare Verb", "fx" }, { "Snare Reverb", "fx" }, { "Clap Verb", "fx" }, { "Piano Verb", "fx" },
    { "Echo", "fx" }, { "Throw Delay", "fx" }, { "Vocal Throws", "fx" }, { "Shimmer", "fx" }, { "Glitch", "fx" },
    { "Stutter", "fx" }, { "Tape Stop", "fx" }, { "Transition", "fx" }, { "Whoosh", "fx" }, { "Sweep", "fx" },
    { "Uplifter", "fx" }, { "Downlifter", "fx" }, { "Build FX", "fx" }, { "Vinyl Crackle", "fx" }, { "Foley", "fx" },
    { "Atmos FX", "fx" }, { "Vox Reverb Return", "fx" }, { "Delay Bus", "fx" },
    // Nothing to go by
    { "Master Bus", "" }, { "Audio 7", "" }, { "Ch 3", "" }, { "Track 12", "" }, { "Instrument 1", "" },
    { "Group 2", "" }, { "MIDI 4", "" }, { "Print", "" }, { "Click", "" }, { "Sidechain", "" }, { "Mix Bus", "" },
    { "Stereo Out", "" },
};

} // namespace

// Each row in the table is one case. Many rows pair a name with a longer name that starts the same
// way but must get a different type: "Lead Vocal" is lead_vocal, but "Lead Vocal Double" is
// backing_vocal and "Lead Vocal Reverb" is fx. Likewise "Sub" is sub_bass but "Sub Drop" is fx,
// "Kick" is kick but "Kick Verb" is fx, "Upright" is piano but "Upright Bass" is bass, and "Choir"
// is choir but "Choir Pad" is pad. Changing an alias for one of these names can break the other.
TEST (StemClassification, RealWorldTrackNamesGetTheirTypes)
{
    // Built once and used for every row. classifyStemName is called on a const store, so one
    // lookup cannot change the result of the next, and the order of the rows does not matter.
    const auto store = test::builtInToleranceStore();
    // std::size gives the table's element count at compile time. Requiring at least 400 makes the
    // test fail if a block of rows is lost, instead of passing on fewer cases. Adding rows never
    // trips this check, and removing rows trips it only once fewer than 400 remain.
    ASSERT_GE (std::size (realWorldTracks), 400u);

    // EXPECT_EQ rather than ASSERT_EQ, so one wrong name does not stop the loop. Every mismatch is
    // reported, and the streamed name shows which track it was, since several rows share the same
    // expected type.
    for (const auto& track : realWorldTracks)
        EXPECT_EQ (store.classifyStemName (track.name), juce::String (track.expectedType)) << track.name;
}

// Only checks that each listed type is present. Extra types in the store pass, and nothing here
// checks which aliases lead to a type; the table test above covers that.
TEST (StemClassification, EveryTypeTheReportsNameExists)
{
    // Taken from a fresh built-in store, not the one in the test above. The list comes from the
    // store's own data, so a type the store has no entry for is missing here even if some alias
    // somewhere names it.
    const auto types = test::builtInToleranceStore().listStemTypes();

    // Eighteen names, iterated as an initializer list of C strings and looked up one by one, each
    // failure naming the missing type. "overheads" and "woodwinds" are not in this list, although
    // the table test expects rows to classify as them. So this test alone does not require those
    // two types, and only the classification test would catch their loss.
    for (const auto* required : { "kick", "snare", "hihat", "percussion", "mallets", "bass", "sub_bass", "lead_vocal",
                                  "backing_vocal", "choir", "keys", "piano", "pad", "lead_synth", "guitar", "strings",
                                  "brass", "fx" })
        EXPECT_TRUE (types.contains (required)) << required;
}
