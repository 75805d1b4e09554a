#!/usr/bin/env python3
"""Writes genre_tolerances.json, the readable source of NUVRA's built-in knowledge base, from the
compact per-genre and per-stem-type tables below. Run it after changing a table and commit both
files; the build only reads the JSON (see README.md for where the numbers come from). The
knowledge-base consistency tests judge every genre's ideal values with the report code: a change
that makes the table contradict itself (an ideal out of its own range, an ideal master or stem
raising an anti-pattern flag or a hierarchy complaint) fails them.

Units, as the plug-in reads them:
  *_pct               share of the stem's energy in a band, percent (the seven bands sum to ~100)
  transient_index     transient strength, dB, 0..30
  decay_ms            body decay after a hit, ms
  stereo_correlation  -1..1;  stereo_width  side/mid RMS ratio, 0..2
  thd_pct             harmonic distortion as the Reader measures it, percent
  lufs_short          the stem's short-term loudness, LUFS
  master: lufs_integrated (LUFS), true_peak (dBTP), lra (LU), band_db_below_rms (band level minus
          mix RMS, dB), correlation_* (per-band correlation)
  mixing_rules/stem_hierarchy_db: stem loudness minus the mix's average stem loudness, dB
Every range is [min, max, ideal].
"""
import json
import math
import os

BANDS = ["sub", "mud", "box", "mid", "presence", "harsh", "air"]

# ---------------------------------------------------------------------------------------------
# Stem types in classification order: on equally long aliases the earlier type wins. Effect
# returns come first, so "Main Vocal Verb" is the reverb return and not the vocal; sub-bass comes
# last, so the bare "sub" loses every tie ("Subtle Pad", "Subtle Arp").
# aliases: lower-case substrings of track or file names. Where a short word of one type sits inside
# a common name of another type, the longer name is listed under the type it belongs to.
STEM_TYPES = [
    ("fx", ["fx", "sfx", "efx", "riser", "risers", "uplifter", "downlifter", "sweep", "sweeps", "impact", "impacts",
            "noise", "white noise", "whoosh", "swoosh", "reverse", "rev cymbal", "reverse cymbal", "sub drop",
            "transition", "foley", "vinyl", "crackle", "tape hiss", "reverb", " reverb", "verb", " verb", "delay",
            " delay", "echo", "return", " return", "send", "aux", "plate", "shimmer", "throw", "throws", "vocal chop",
            "vocal chops", "vox chop", "vox chops", "chops", "vocal delay", "vocal reverb", "vocal verb", "vocal echo",
            "vox delay", "vox reverb", "vox verb", "vocal fx", "vox fx", "breakdown fx", "build fx", "buildup",
            "build-up", "drop fx", "atmos fx", "glitch", "stutter", "tape stop", "snare verb", "snare reverb"]),
    ("kick", ["kick", "kik", "kck", "bd", "bassdrum", "bass drum", "kickdrum", "kick drum", "kick in", "kick out",
              "kick sub", "kick_sub", "kick_in", "kick_out", "sub kick", "808 kick", "ghost kick"]),
    ("snare", ["snare", "snr", "sd", "rimshot", "rim shot", "rim click", "rimclick", "side stick", "sidestick",
               "cross stick", "snare top", "snare bottom", "snare btm", "snare bot", "piccolo snare"]),
    ("hihat", ["hihat", "hihats", "hi-hat", "hi-hats", "hi hat", "hi hats", "hat", "hats", "hh", "open hat",
               "closed hat", "808 hh", "808 hat"]),
    ("overheads", ["oh", "ohs", "overhead", "overheads", "cymbal", "cymbals", "ride", "crash", "china", "room",
                   "rooms", "room mic", "drum room", "drum rooms"]),
    ("percussion", ["perc", "percs", "percussion", "clap", "claps", "snap", "snaps", "finger snap", "conga", "congas",
                    "bongo", "bongos", "shaker", "tambourine", "tamb", "cowbell", "agogo", "woodblock", "triangle",
                    "djembe", "tabla", "timbale", "timbales", "timpani", "cajon", "guiro", "cabasa", "maracas", "clave",
                    "claves", "drum", "drums", "drum loop", "drum kit", "drumkit", "kit", "acoustic kit",
                    "acoustic drums", "breaks", "breakbeat", "drum break", "amen", "tops", "top loop", "tom", "toms",
                    "floor tom", "rack tom", "hi tom", "lo tom", "high tom", "low tom", "orch perc", "orchestral perc"]),
    ("mallets", ["mallet", "mallets", "marimba", "vibraphone", "vibes", "xylophone", "xylo", "glockenspiel", "glock",
                 "kalimba", "celesta", "celeste", "bell", "bells", "chimes", "tubular bells", "music box", "handpan",
                 "hang drum", "steel drum", "steelpan", "steel pan"]),
    ("bass", ["bass", "bassline", "bass di", "bass amp", "bass guitar", "bass gtr", "synth bass", "bass synth",
              "double bass", "upright bass", "acoustic bass", "electric bass", "e-bass", "fretless", "reese",
              "moog bass", "mid bass", "bass pluck", "wobble", "growl", "neuro"]),
    ("lead_vocal", ["vocal", "vocals", "vox", "voc", "voice", "lead vocal", "lead vox", "main vocal", "main vox",
                    "ld vox", "ld vocal", "lead_vox", "vox lead", "vox_lead", "vocal lead", "singer", "verse vox", "hook", "hook vox", "rap vox", "rap vocal", "rapper", "growl vox",
                    "acapella", "a cappella"]),
    ("backing_vocal", ["bv", "bvs", "bgv", "bgvs", "bvox", "bg vox", "bg vocals", "backing", "backings",
                       "backing vocal", "backing vox", "background vocal", "background vox", "backgrounds",
                       "harmony", "harmonies", "vox double", "vocal double", "double vox", "double vocal", "vox dbl",
                       "lead vox dbl", "dbl vox", "vocal dbl", "adlib", "adlibs", "ad-lib", "ad lib", "ooh", "oohs", "aah", "ahh",
                       "vox stack", "vocal stack", "gang vox", "gang vocal", "chant", "chants"]),
    ("choir", ["choir", "choirs", "choral", "chorale", "gospel", "ensemble vox", "vocal ensemble", "satb", "soprano",
               "alto", "tenor"]),
    ("piano", ["piano", "grand", "upright", "pno", "acoustic piano", "grand piano", "keys piano", "felt piano", "piano chord"]),
    ("keys", ["keys", "keyboard", "synth keys", "rhodes", "wurli", "wurlitzer", "e piano", "e-piano", "epiano",
              "electric piano", "organ", "hammond", "clav", "clavinet", "harpsichord", "mellotron", "chord", "chords", "hook keys"]),
    ("pad", ["pad", "pads", " pad", "pad ", "_pad", "synth pad", "string pad", "choir pad", "atmos", "atmosphere", "drone", "texture",
             "textures", "ambience", "ambient", "soundscape", "swell", "swells"]),
    ("lead_synth", ["synth", "synths", "lead", "leads", "lead synth", "synth lead", "arp", "arps", "arpeggio", "pluck",
                    "plucks", "stab", "stabs", "saw", "supersaw", "melody", "seq", "sequence", "acid", "303",
                    "main synth", "drop lead", "hook lead", "hook arp", "vocoder", "chiptune", "bleep", "bleeps"]),
    ("guitar", ["guitar", "guitars", "gtr", "gtrs", "guit", "acoustic", "acoustic gtr", "acoustic guitar",
                "electric gtr", "electric guitar", "elec gtr", "e gtr", "e-gtr", "lead gtr", "gtr lead", "lead_gtr", "gtr_lead",
                "rhythm gtr", "hook gtr", "gtr chord", "guitar chord", "les paul", "strat", "riff", "banjo", "mandolin",
                "ukulele", "uke", "bouzouki", "sitar", "dobro", "12 string", "12-string"]),
    ("strings", ["strings", "string", "str ", "strs", "violin", "violins", "viola", "violas", "cello", "cellos",
                 "celli", "vln", "vla", "vlc", "contrabass", "orchestra", "orch", "harp", "pizz", "pizzicato",
                 "spiccato", "legato", "fiddle", "quartet", "string section"]),
    ("brass", ["brass", "horn", "horns", "trumpet", "trumpets", "tpt", "trombone", "tbn", "tbone", "tuba", "sax",
               "saxophone", "alto sax", "tenor sax", "bari sax", "soprano sax", "lead sax", "flugelhorn", "flugel",
               "french horn", "cornet", "euphonium", "horn section", "horn stab", "brass stab"]),
    ("woodwinds", ["woodwind", "woodwinds", "flute", "flutes", "clarinet", "bass clarinet", "oboe", "bassoon",
                   "piccolo", "recorder", "pan flute", "harmonica", "whistle", "english horn", "cor anglais",
                   "shakuhachi"]),
    ("sub_bass", ["808", "808s", "808 bass", "sub 808", "808 sub", "sub", "subs", "sub bass", "subbass", "sub-bass",
                  "low sub", "sub synth", "bass 808"]),
]

# Per stem type: band shares (percent, Sub..Air) of a clean source, transient_index, decay_ms,
# stereo_correlation, stereo_width, THD at a middle amount of drive, as [min, max, ideal], and the
# level slot in the mix (dB from the average stem) with its half width.
STEM_PROFILES = {
    #                  shares (%)                             transient       decay              corr                width               thd            slot  half
    "kick":          ([45, 35, 6, 6, 5, 1.5, 1.5],            [12, 22, 17],   [150, 450, 280],   [0.9, 1.0, 0.99],   [0.0, 0.15, 0.03],  [30, 80, 55],  3.0,  2.5),
    "snare":         ([2, 30, 22, 22, 14, 5, 5],              [10, 22, 16],   [120, 400, 230],   [0.7, 1.0, 0.9],    [0.0, 0.4, 0.15],   [20, 70, 45],  2.0,  2.5),
    "hihat":         ([0.2, 0.8, 1, 6, 22, 30, 40],           [8, 20, 14],    [30, 200, 90],     [0.4, 1.0, 0.8],    [0.0, 0.7, 0.3],    [10, 60, 30], -4.0,  3.0),
    "overheads":     ([1, 10, 10, 20, 22, 17, 20],            [6, 18, 12],    [200, 1200, 600],  [0.3, 0.95, 0.6],   [0.3, 1.0, 0.6],    [10, 60, 35], -3.0,  3.0),
    "percussion":    ([1, 12, 15, 27, 23, 11, 11],            [8, 20, 14],    [60, 350, 160],    [0.3, 1.0, 0.7],    [0.1, 0.9, 0.4],    [15, 70, 40], -4.0,  3.5),
    "mallets":       ([0.5, 10, 25, 40, 16, 5, 3.5],          [6, 18, 12],    [200, 1200, 600],  [0.3, 0.95, 0.65],  [0.2, 0.9, 0.5],    [5, 40, 20],  -4.0,  3.0),
    "sub_bass":      ([78, 19, 1.5, 0.8, 0.4, 0.15, 0.15],    [2, 12, 6],     [250, 1500, 700],  [0.95, 1.0, 1.0],   [0.0, 0.1, 0.0],    [3, 50, 18],   1.5,  2.5),
    "bass":          ([30, 48, 10, 8, 3, 0.5, 0.5],           [2, 12, 6],     [150, 900, 400],   [0.85, 1.0, 0.96],  [0.0, 0.3, 0.1],    [8, 50, 25],   1.5,  2.5),
    "lead_vocal":    ([0.3, 18, 27, 36, 12, 4, 2.7],          [2, 10, 5],     [150, 800, 400],   [0.8, 1.0, 0.95],   [0.0, 0.3, 0.1],    [10, 50, 25],  3.5,  2.5),
    "backing_vocal": ([0.2, 12, 24, 38, 16, 5.5, 4.3],        [1, 8, 4],      [150, 900, 450],   [0.2, 0.9, 0.55],   [0.3, 1.2, 0.7],    [10, 50, 25], -3.5,  3.0),
    "choir":         ([0.5, 15, 25, 37, 15, 4.5, 3],          [0.5, 6, 2.5],  [300, 1800, 900],  [0.2, 0.85, 0.5],   [0.4, 1.2, 0.8],    [8, 45, 22],  -3.0,  3.0),
    "piano":         ([2, 28, 22, 30, 12, 3.5, 2.5],          [5, 16, 10],    [300, 2000, 900],  [0.4, 0.95, 0.7],   [0.2, 0.9, 0.5],    [8, 45, 22],  -1.0,  3.0),
    "keys":          ([2, 30, 24, 30, 10, 2.5, 1.5],          [3, 12, 7],     [200, 1200, 600],  [0.3, 0.95, 0.65],  [0.2, 1.0, 0.55],   [8, 50, 25],  -3.0,  3.0),
    "pad":           ([3, 28, 20, 28, 12, 4.5, 4.5],          [0.5, 5, 1.5],  [500, 2500, 1400], [0.1, 0.8, 0.45],   [0.5, 1.4, 0.9],    [5, 45, 20],  -5.0,  3.5),
    "lead_synth":    ([1, 14, 16, 32, 22, 8, 7],              [2, 12, 6],     [100, 800, 350],   [0.4, 1.0, 0.75],   [0.1, 0.9, 0.45],   [10, 60, 30],  0.0,  3.0),
    "guitar":        ([1, 20, 22, 33, 17, 4.5, 2.5],          [3, 14, 8],     [150, 1200, 500],  [0.3, 1.0, 0.7],    [0.1, 1.0, 0.5],    [15, 70, 40], -1.0,  3.0),
    "strings":       ([2, 24, 22, 31, 14, 4, 3],              [0.5, 8, 3],    [300, 2000, 1000], [0.2, 0.85, 0.5],   [0.4, 1.2, 0.8],    [10, 50, 25], -3.0,  3.0),
    "brass":         ([0.5, 14, 22, 38, 18, 5, 2.5],          [2, 10, 6],     [150, 900, 400],   [0.4, 0.95, 0.7],   [0.2, 0.9, 0.5],    [15, 60, 35], -3.0,  3.0),
    "woodwinds":     ([0.5, 8, 20, 42, 20, 5.5, 4],           [1, 8, 4],      [150, 900, 400],   [0.5, 1.0, 0.8],    [0.1, 0.7, 0.35],   [8, 45, 22],  -4.0,  3.0),
    "fx":            ([3, 12, 12, 23, 20, 14, 16],            [0, 12, 4],     [200, 2500, 1000], [0.0, 0.8, 0.4],    [0.3, 1.5, 0.9],    [5, 70, 30],  -7.0,  4.5),
}

# Band curves of driven low end: a saturated 808 spreads its harmonics into Mud, Box and Mid so it
# reads on small speakers; a growl or reese bass lives in the mids. Mixed in by the genre's drive.
DRIVEN_SHARES = {
    "sub_bass": [52, 30, 8, 6.5, 2.5, 0.6, 0.4],
    "bass": [18, 36, 16, 18, 8, 2.5, 1.5],
}

# Band ranges of these types are wider: their tone varies more between productions.
SHARE_SPREAD = {"lead_vocal": 1.25, "backing_vocal": 1.25, "pad": 1.25, "fx": 1.4, "percussion": 1.2}

# ---------------------------------------------------------------------------------------------
# Per genre. lufs / tp / lra: master targets [min, max, ideal]. shares: the master's band curve in
# percent of energy (Sub..Air); tol: factor on the widths of the master band ranges. low: weight of
# the sub band on kick and bass types; bright: weight of Presence..Air on every stem; punch: dB
# added to the transient ranges of drums (half of it on other sources); decay: factor on decay times
# (tempo and space); width: factor on the side content of stems (width and decorrelation); room:
# 0..1, how much of the sound is acoustic instruments in a room; drive: 0..1, how much saturation
# the style uses (scales THD, and pushes 808s and basses towards their driven curves);
# guitar_drive: the same for guitars where the style's guitars are driven (at most 0.5 otherwise);
# mwidth / mcorr: master width and correlation; lowmono: 0..1, how strictly the master's low end
# stays mono (club systems and vinyl cuts want it 1); limiter: dB the master limiter adds over the
# pre-master mix, which sets the stems' own loudness; slots: the genre's level slots (dB from the
# average stem) where they differ from the stem profiles.
GENRES = {
    "Tech House":  dict(lufs=[-9.0, -6.0, -7.5], tp=[-3.0, -1.0, -1.2], lra=[3.0, 7.0, 5.0],
                        shares=[33, 30, 9, 13, 8, 3.5, 3.2], tol=1.0, low=1.15, bright=1.0, punch=1.0, decay=0.9,
                        width=0.9, room=0.0, drive=0.5, mwidth=[0.2, 0.6, 0.35], mcorr=[0.45, 0.95, 0.75],
                        lowmono=1.0,
                        slots=dict(kick=4.5, bass=3.0, sub_bass=2.0, hihat=-2.5, percussion=-2.5, lead_vocal=1.5,
                                   backing_vocal=-5.0, pad=-6.0, lead_synth=-1.0)),
    "Afro House":  dict(lufs=[-10.0, -7.0, -8.5], tp=[-3.0, -1.0, -1.2], lra=[4.0, 8.0, 6.0],
                        shares=[27, 30, 11, 15, 9, 4, 3.8], tol=1.05, low=1.05, bright=1.0, punch=0.5, decay=1.0,
                        width=1.0, room=0.2, drive=0.4, mwidth=[0.25, 0.7, 0.45], mcorr=[0.4, 0.95, 0.7],
                        lowmono=0.9,
                        slots=dict(kick=3.5, percussion=-1.0, hihat=-3.0, bass=2.0, lead_vocal=2.5, pad=-5.0,
                                   keys=-2.0, mallets=-3.0)),
    "EDM":         dict(lufs=[-8.0, -5.0, -6.5], tp=[-3.0, -1.0, -1.0], lra=[3.0, 7.0, 5.0],
                        shares=[27, 27, 10, 16, 10, 5, 5], tol=1.0, low=1.1, bright=1.15, punch=1.0, decay=1.0,
                        width=1.15, room=0.0, drive=0.6, mwidth=[0.3, 0.8, 0.5], mcorr=[0.35, 0.9, 0.65],
                        lowmono=1.0,
                        slots=dict(kick=4.0, snare=2.5, lead_synth=2.5, bass=2.0, sub_bass=2.0, lead_vocal=2.5,
                                   pad=-4.0, fx=-5.0)),
    "Drum & Bass": dict(lufs=[-8.0, -5.5, -6.5], tp=[-3.0, -1.0, -1.0], lra=[3.0, 7.0, 5.0],
                        shares=[31, 25, 9, 15, 10, 5, 4.6], tol=1.0, low=1.1, bright=1.1, punch=1.5, decay=0.75,
                        width=1.0, room=0.0, drive=0.7, mwidth=[0.25, 0.7, 0.45], mcorr=[0.4, 0.95, 0.7],
                        lowmono=1.0,
                        slots=dict(snare=3.5, kick=3.0, bass=3.5, sub_bass=2.5, hihat=-3.0, percussion=-2.5,
                                   lead_vocal=1.5, pad=-5.0)),
    "Dubstep":     dict(lufs=[-8.0, -4.5, -6.0], tp=[-3.0, -1.0, -1.0], lra=[3.0, 7.0, 4.5],
                        shares=[34, 27, 8, 14, 9, 4.5, 3.5], tol=1.0, low=1.2, bright=1.1, punch=1.5, decay=0.85,
                        width=1.1, room=0.0, drive=1.0, mwidth=[0.25, 0.75, 0.45], mcorr=[0.4, 0.95, 0.7],
                        lowmono=1.0,
                        slots=dict(bass=4.0, sub_bass=2.5, kick=3.0, snare=4.0, lead_vocal=1.0, lead_synth=0.0,
                                   fx=-5.0)),
    "Trap":        dict(lufs=[-9.0, -6.0, -7.0], tp=[-3.0, -1.0, -1.0], lra=[3.0, 8.0, 5.5],
                        shares=[42, 23, 7, 12, 8, 3.5, 4.0], tol=1.0, low=1.25, bright=1.05, punch=1.0, decay=1.3,
                        width=1.0, room=0.0, drive=0.9, mwidth=[0.2, 0.65, 0.4], mcorr=[0.45, 0.95, 0.75],
                        lowmono=1.0,
                        slots=dict(sub_bass=4.5, kick=2.0, snare=2.5, hihat=-2.0, lead_vocal=4.0,
                                   backing_vocal=-3.0, bass=1.0, percussion=-4.5, pad=-6.0, piano=-2.0,
                                   lead_synth=-1.5)),
    "Hip-Hop":     dict(lufs=[-10.0, -7.0, -8.5], tp=[-3.0, -1.0, -1.2], lra=[4.0, 8.0, 6.0],
                        shares=[36, 28, 9, 13, 8, 3, 2.7], tol=1.1, low=1.2, bright=0.95, punch=0.5, decay=1.1,
                        width=0.9, room=0.1, drive=0.75, mwidth=[0.15, 0.6, 0.35], mcorr=[0.5, 0.95, 0.8],
                        lowmono=1.0,
                        slots=dict(lead_vocal=4.5, kick=3.5, sub_bass=3.5, snare=3.0, bass=2.5, hihat=-4.0,
                                   backing_vocal=-3.0, piano=-1.5, keys=-2.5)),
    "Pop":         dict(lufs=[-11.0, -7.0, -9.0], tp=[-3.0, -1.0, -1.2], lra=[4.0, 9.0, 6.0],
                        shares=[22, 28, 12, 18, 11, 4.5, 4.2], tol=1.1, low=1.0, bright=1.1, punch=0.0, decay=1.0,
                        width=1.05, room=0.2, drive=0.4, mwidth=[0.25, 0.75, 0.45], mcorr=[0.4, 0.95, 0.7],
                        lowmono=0.8,
                        slots=dict(lead_vocal=4.5, kick=2.5, snare=2.0, bass=1.5, sub_bass=1.0,
                                   backing_vocal=-3.0)),
    "Jazz":        dict(lufs=[-18.0, -12.0, -15.0], tp=[-6.0, -1.0, -2.0], lra=[6.0, 14.0, 9.0],
                        shares=[12, 33, 17, 22, 10.5, 3, 2.5], tol=1.3, low=0.7, bright=0.9, punch=-1.0, decay=1.3,
                        width=1.1, room=0.8, drive=0.15, mwidth=[0.25, 0.85, 0.5], mcorr=[0.35, 0.9, 0.65],
                        lowmono=0.4,
                        slots=dict(kick=-1.0, snare=-1.0, overheads=0.0, hihat=-4.5, bass=2.0, sub_bass=-2.0,
                                   piano=2.0, brass=1.5, woodwinds=0.5, guitar=0.5, lead_vocal=3.5, strings=-2.0,
                                   lead_synth=-4.0, pad=-6.0, fx=-9.0)),
    "Lo-Fi":       dict(lufs=[-14.0, -9.0, -11.5], tp=[-4.0, -1.0, -1.5], lra=[4.0, 9.0, 6.0],
                        shares=[25, 35, 14, 16, 7, 2, 1], tol=1.2, low=1.0, bright=0.6, punch=-2.0, decay=1.2,
                        width=0.9, room=0.3, drive=0.85, guitar_drive=0.6, mwidth=[0.15, 0.6, 0.35], mcorr=[0.5, 0.95, 0.8],
                        lowmono=0.7,
                        slots=dict(kick=3.0, snare=2.5, hihat=-3.0, piano=1.0, keys=0.5, guitar=0.0, bass=1.5,
                                   sub_bass=0.5, lead_vocal=1.5, fx=-6.0, pad=-4.0)),
    "Minimal":     dict(lufs=[-11.0, -8.0, -9.5], tp=[-3.0, -1.0, -1.2], lra=[4.0, 8.0, 6.0],
                        shares=[35, 28, 9, 14, 7.5, 3.5, 3], tol=1.0, low=1.15, bright=0.95, punch=1.0, decay=0.9,
                        width=0.95, room=0.0, drive=0.45, mwidth=[0.2, 0.65, 0.4], mcorr=[0.45, 0.95, 0.75],
                        lowmono=1.0,
                        slots=dict(kick=4.5, percussion=-2.0, hihat=-2.5, bass=2.5, sub_bass=2.0, lead_vocal=0.5,
                                   lead_synth=-1.5, pad=-5.0)),
    "Techno":      dict(lufs=[-9.0, -6.0, -7.5], tp=[-3.0, -1.0, -1.2], lra=[3.0, 7.0, 5.0],
                        shares=[34, 29, 9, 13, 8, 4, 3], tol=1.0, low=1.15, bright=1.0, punch=1.5, decay=0.9,
                        width=0.95, room=0.0, drive=0.65, mwidth=[0.2, 0.65, 0.4], mcorr=[0.45, 0.95, 0.75],
                        lowmono=1.0,
                        slots=dict(kick=5.0, percussion=-2.5, hihat=-2.5, bass=2.0, sub_bass=2.0, lead_synth=0.0,
                                   pad=-5.0, lead_vocal=0.0, fx=-6.0)),
    "Melodic":     dict(lufs=[-10.0, -7.0, -8.5], tp=[-3.0, -1.0, -1.2], lra=[4.0, 9.0, 6.0],
                        shares=[30, 29, 10, 15, 8.5, 3.5, 4], tol=1.05, low=1.1, bright=1.0, punch=0.5, decay=1.2,
                        width=1.15, room=0.0, drive=0.45, mwidth=[0.3, 0.8, 0.5], mcorr=[0.35, 0.9, 0.65],
                        lowmono=0.9,
                        slots=dict(kick=3.5, lead_synth=2.0, pad=-3.0, bass=2.0, sub_bass=1.5, lead_vocal=2.0,
                                   strings=-2.5, fx=-6.0)),
    "Club":        dict(lufs=[-9.0, -6.0, -7.5], tp=[-3.0, -1.0, -1.2], lra=[3.0, 7.0, 5.0],
                        shares=[33, 29, 9, 14, 8, 3.5, 3.3], tol=1.0, low=1.15, bright=1.05, punch=1.0, decay=0.9,
                        width=1.0, room=0.0, drive=0.5, mwidth=[0.2, 0.65, 0.4], mcorr=[0.45, 0.95, 0.75],
                        lowmono=1.0,
                        slots=dict(kick=4.5, bass=2.5, sub_bass=2.0, snare=2.0, hihat=-3.0, lead_vocal=2.0,
                                   lead_synth=0.5)),
    "Rock":        dict(lufs=[-11.0, -7.0, -9.0], tp=[-3.0, -1.0, -1.2], lra=[4.0, 9.0, 6.0],
                        shares=[16, 30, 15, 21, 12, 4.5, 2.5], tol=1.1, low=0.8, bright=1.1, punch=0.5, decay=1.0,
                        width=1.05, room=0.6, drive=0.8, guitar_drive=1.0, mwidth=[0.25, 0.75, 0.45], mcorr=[0.4, 0.95, 0.7],
                        lowmono=0.7,
                        slots=dict(snare=3.0, kick=2.5, guitar=1.5, lead_vocal=4.0, bass=1.5, overheads=-2.0,
                                   backing_vocal=-3.5, keys=-3.5)),
    "R&B":         dict(lufs=[-11.0, -8.0, -9.5], tp=[-3.0, -1.0, -1.2], lra=[4.0, 9.0, 6.0],
                        shares=[30, 28, 10, 16, 9, 3, 4], tol=1.1, low=1.1, bright=1.0, punch=0.0, decay=1.15,
                        width=1.05, room=0.1, drive=0.4, mwidth=[0.25, 0.7, 0.45], mcorr=[0.4, 0.95, 0.7],
                        lowmono=0.8,
                        slots=dict(lead_vocal=4.5, backing_vocal=-2.5, kick=2.5, snare=1.5, sub_bass=2.5, bass=2.0,
                                   keys=-1.5, piano=-1.0, pad=-4.0)),
    "Classical":   dict(lufs=[-24.0, -16.0, -19.0], tp=[-6.0, -1.0, -2.0], lra=[8.0, 20.0, 13.0],
                        shares=[8, 30, 19, 24, 12, 4, 3], tol=1.4, low=0.6, bright=0.95, punch=-1.5, decay=1.5,
                        width=1.2, room=1.0, drive=0.0, mwidth=[0.3, 0.95, 0.6], mcorr=[0.3, 0.9, 0.6],
                        lowmono=0.2,
                        slots=dict(strings=3.0, piano=2.0, brass=0.5, woodwinds=0.5, choir=1.5, lead_vocal=3.0,
                                   percussion=-4.0, kick=-5.0, snare=-4.0, overheads=-5.0, hihat=-9.0, bass=0.0,
                                   sub_bass=-5.0, pad=-7.0, lead_synth=-6.0, fx=-10.0, mallets=-3.0)),
    "Ambient":     dict(lufs=[-20.0, -12.0, -16.0], tp=[-6.0, -1.0, -2.0], lra=[5.0, 15.0, 9.0],
                        shares=[18, 30, 14, 19, 10, 3.5, 5.5], tol=1.4, low=0.85, bright=1.0, punch=-2.0, decay=1.6,
                        width=1.3, room=0.3, drive=0.2, mwidth=[0.35, 1.0, 0.65], mcorr=[0.2, 0.9, 0.55],
                        lowmono=0.3,
                        slots=dict(pad=2.5, fx=-2.0, strings=-1.0, keys=-2.0, piano=0.0, lead_synth=-2.0,
                                   kick=-1.5, snare=-3.0, hihat=-6.0, percussion=-5.0, bass=0.0, sub_bass=-1.0,
                                   lead_vocal=1.5, backing_vocal=-4.0, choir=-2.0)),
}

LOW_WEIGHTED = {"kick", "sub_bass", "bass"}
LOW_END_TYPES = {"kick", "sub_bass", "bass"}
DRUM_TYPES = {"kick", "snare", "hihat", "overheads", "percussion"}
PERCUSSIVE_TYPES = {"kick", "snare", "hihat", "mallets"}
# Played and sung sources: the driven styles saturate them far less than drums, basses and synths.
ACOUSTIC_TYPES = {"lead_vocal", "backing_vocal", "choir", "piano", "strings", "brass", "woodwinds", "mallets"}

# Global thresholds of the anti-pattern rules (one set for every genre):
# - Over-limited master: a crest and DR below 4.5 dB at above -9 LUFS. The loudest genre's ideal
#   master (-6 LUFS at -1 dBTP) keeps 5 dB between peak and loudness, and its RMS reads at or below
#   its loudness, so no genre's ideal trips it; a master squashed beyond that is over-limited in
#   every genre. How loud each genre may be is judged by its lufs_integrated range.
# - Kick HPF: the sub band more than 20 dB under the peak of a hot kick. A healthy kick keeps its
#   sub band within about 18 dB of its peak (crest ~14 dB plus the sub band's share).
ANTI_PATTERN_THRESHOLDS = {
    "master_overlimit_crest_max_db": 4.5, "master_overlimit_lufs_min": -9, "master_overlimit_dr_max_db": 4.5,
    "master_true_peak_max_dbtp": -1, "master_phase_correlation_max": 0.5, "master_phase_rms_min": -30,
    "master_mud_buildup_gap_db": 3, "master_mud_buildup_mud_min": -16, "master_mud_buildup_rms_min": -30,
    "master_top_skew_gap_db": 3, "master_top_skew_air_min": -22, "master_lra_crushed_max": 2,
    "master_lra_crushed_rms_min": -30, "master_dc_offset_min": 0.005, "sample_pack_air_min_pct": 0.2,
    "sample_pack_transient_min": 12, "sample_pack_thd_max_pct": 5, "kick_hpf_too_aggressive_sub_db": -32,
    "kick_hpf_too_aggressive_peak": -12, "vocal_overcomp_dr_max_db": 4, "vocal_overcomp_transient_max": 4,
    "vocal_overcomp_peak_min": -25, "brickwall_peak_min": -1, "brickwall_dr_max_db": 6, "wide_bass_width_min": 1,
    "wide_bass_correlation_max": 0.4, "drum_lost_transient_max": 3, "drum_lost_transient_peak_min": -10,
    "lead_dull_thd_max_pct": 2, "lead_dull_peak_min": -20, "lead_dull_peak_max": -3,
}

MEASURED_KEYS = [b + "_pct" for b in BANDS] + ["transient_index", "decay_ms", "stereo_correlation",
                                                 "stereo_width", "thd_pct"]

# The average stem sits this far under the pre-master mix: a dozen stems of similar loudness sum
# about 10 dB above each of them.
AVERAGE_STEM_BELOW_MIX_DB = 10.0


def r1(x):
    return round(x + 0.0, 1) + 0.0


def r2(x):
    return round(x + 0.0, 2) + 0.0


def clamp(x, lo, hi):
    return max(lo, min(hi, x))


def driven_amount(genre):
    # Only the styles built on saturation move their low end far towards the driven curve.
    return GENRES[genre]["drive"] ** 2


def weighted_shares(shares, stem, genre):
    g = GENRES[genre]
    shares = list(shares)
    if stem in LOW_WEIGHTED:
        shares[0] *= g["low"]
    for i in (4, 5, 6):
        shares[i] *= g["bright"]
    total = sum(shares)
    return [100.0 * s / total for s in shares]


def band_shares(stem, genre):
    shares = STEM_PROFILES[stem][0]
    if stem in DRIVEN_SHARES:
        t = driven_amount(genre)
        shares = [(1 - t) * c + t * d for c, d in zip(shares, DRIVEN_SHARES[stem])]
    return weighted_shares(shares, stem, genre)


def share_ranges(stem, genre):
    """Per band [min, max, ideal]. Judged on whole percents, so the bounds are whole numbers; small
    bands may reach 0. A driven style's range also holds the clean version of the source: trap
    producers use clean and distorted 808s alike."""
    spread = SHARE_SPREAD.get(stem, 1.0)
    ideals = band_shares(stem, genre)
    clean = weighted_shares(STEM_PROFILES[stem][0], stem, genre)
    ranges = []
    for ideal, plain in zip(ideals, clean):
        low = math.floor(min(ideal, plain) * (1.0 - 0.4 * spread))
        high = min(100, math.ceil(max(ideal, plain) * (1.0 + 0.5 * spread) + 1))
        ranges.append([low, high, r1(ideal)])
    return ranges


def transient_range(stem, genre):
    g = GENRES[genre]
    punch = g["punch"] if stem in DRUM_TYPES else 0.5 * g["punch"]
    low, high, ideal = [clamp(v + punch, 0, 30) for v in STEM_PROFILES[stem][1]]
    # Above 22 the stem report calls the attack over-sharpened; a range stops there.
    return [r1(low), r1(min(high, 22.0)), r1(max(ideal, 1.0))]


def correlation_range(stem, genre):
    g = GENRES[genre]
    low, high, ideal = STEM_PROFILES[stem][3]
    if stem in LOW_END_TYPES:
        # Low end stays mono; close-miked acoustic kicks and basses pick up a little room.
        low -= 0.15 * g["room"]
        ideal -= 0.05 * g["room"]
    else:
        spread = g["width"] * (1.0 + 0.2 * g["room"])
        low = max(min(low, 0.1), 1.0 - (1.0 - low) * spread)
        # Kept above 0.35: below 0.3 the Full Mix report calls a channel a mono risk.
        ideal = clamp(1.0 - (1.0 - ideal) * spread, 0.35, high)
    return [r2(low), r2(high), r2(ideal)]


def thd_range(stem, genre):
    g = GENRES[genre]
    if stem == "guitar":
        d = g.get("guitar_drive", min(g["drive"], 0.5))
    elif stem in ACOUSTIC_TYPES:
        d = 0.6 * g["drive"]
    else:
        d = g["drive"]
    factor = 0.7 + 0.7 * d
    if stem == "sub_bass":
        factor *= factor
    low, high, ideal = STEM_PROFILES[stem][5]
    # The stem report calls THD very high above 85 % on percussive sources and above 60 % on
    # sustained ones; a range never reaches into that call.
    percussive = stem in PERCUSSIVE_TYPES or STEM_PROFILES[stem][1][2] > 5
    ceiling = 85.0 if percussive else 60.0
    return [int(round(max(1.0, low * math.sqrt(factor)))), int(round(min(ceiling, high * factor))),
            int(round(max(3.0, ideal * factor)))]


def slots(genre):
    """The level slots of every type for a genre, centred so that they average 0 dB: a session with
    every type on its slot has every stem exactly where its slot says."""
    g = GENRES[genre]
    ideal = {stem: g["slots"].get(stem, STEM_PROFILES[stem][6]) for stem, _ in STEM_TYPES}
    mean = sum(ideal.values()) / len(ideal)
    return {stem: ideal[stem] - mean for stem in ideal}


def premaster_lufs(genre):
    g = GENRES[genre]
    # Dynamic genres are barely limited; the loudest gain about 5 dB in the limiter.
    limiter = clamp((g["lufs"][2] + 16.0) * 0.5, 1.0, 6.0)
    return g["lufs"][2] - limiter


def stem_section(stem, genre):
    g = GENRES[genre]
    shares, transient, decay, corr, width, thd, _, _ = STEM_PROFILES[stem]
    section = {}
    for band, share_range in zip(BANDS, share_ranges(stem, genre)):
        section[band + "_pct"] = share_range
    section["transient_index"] = transient_range(stem, genre)
    section["decay_ms"] = [int(round(clamp(v * g["decay"], 10, 3000) / 10.0) * 10) for v in decay]
    section["stereo_correlation"] = correlation_range(stem, genre)
    if stem in LOW_END_TYPES:
        # Mono in every genre; only an orchestral or upright bass recorded in a room spreads a little.
        room = g["room"] if stem == "bass" else 0.0
        section["stereo_width"] = [r2(width[0]), r2(width[1] + 0.3 * room), r2(width[2] + 0.1 * room)]
    else:
        section["stereo_width"] = [r2(clamp(v * g["width"], 0, 2)) for v in width]
    section["thd_pct"] = thd_range(stem, genre)
    loudness = premaster_lufs(genre) - AVERAGE_STEM_BELOW_MIX_DB + slots(genre)[stem]
    spread = 6.0 if stem == "fx" else 4.0
    section["lufs_short"] = [r1(loudness - spread), r1(min(loudness + spread, -1.0)), r1(loudness)]
    return section


def hierarchy(stem, genre):
    ideal = slots(genre)[stem]
    half = STEM_PROFILES[stem][7]
    return [r1(ideal - half), r1(ideal + half), r1(ideal)]


def master_section(genre):
    g = GENRES[genre]
    total = sum(g["shares"])
    bands = {}
    widths = {"sub": 2.5, "mud": 2.5, "box": 3.0, "mid": 2.5, "presence": 3.0, "harsh": 3.5, "air": 3.5}
    for band, share in zip(BANDS, g["shares"]):
        ideal = 10.0 * math.log10(share / total)
        width = widths[band] * g["tol"]
        bands[band] = [r1(ideal - width), r1(ideal + width), r1(ideal)]
    m = g["lowmono"]
    corr_min, _, corr_ideal = g["mcorr"]
    return {
        "lufs_integrated": g["lufs"],
        "true_peak": g["tp"],
        "lra": g["lra"],
        "stereo_width": g["mwidth"],
        "stereo_correlation": g["mcorr"],
        "correlation_sub": [r2(0.7 + 0.2 * m), 1.0, r2(0.9 + 0.08 * m)],
        "correlation_low_mid": [r2(0.5 + 0.25 * m), 1.0, r2(0.8 + 0.12 * m)],
        "correlation_mid": [r2(max(0.2, corr_min + 0.05)), 0.98, r2(corr_ideal + 0.05)],
        "correlation_high": [r2(max(0.0, corr_min - 0.15)), 0.95, r2(corr_ideal - 0.1)],
        "band_db_below_rms": bands,
    }


def build():
    aliases = {"_note": "Each type lists lower-case words looked for anywhere in a channel or file name; "
                        "the longest word found decides, the earlier type on a tie."}
    for name, words in STEM_TYPES:
        aliases[name] = words
    genres = {}
    for genre in GENRES:
        entry = {"master": master_section(genre)}
        for stem, _ in STEM_TYPES:
            entry[stem] = stem_section(stem, genre)
        entry["mixing_rules"] = {"stem_hierarchy_db": {stem: hierarchy(stem, genre) for stem, _ in STEM_TYPES}}
        genres[genre] = entry
    return {
        "version": "1",
        "default_genre": "Pop",
        "_measured_keys": {"keys": MEASURED_KEYS},
        "anti_pattern_thresholds": ANTI_PATTERN_THRESHOLDS,
        "stem_type_aliases": aliases,
        "genres": genres,
    }


def dump(value, indent=0):
    """JSON with every range on one line, so the file reads as a table."""
    pad = "  " * indent
    if isinstance(value, dict):
        items = [pad + "  " + json.dumps(k) + ": " + dump(v, indent + 1).lstrip() for k, v in value.items()]
        return pad + "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list) and any(isinstance(v, str) for v in value) and len(value) > 8:
        lines, line = [], []
        for v in value:
            line.append(json.dumps(v))
            if len(line) == 8:
                lines.append(", ".join(line))
                line = []
        if line:
            lines.append(", ".join(line))
        return pad + "[\n" + ",\n".join(pad + "  " + l for l in lines) + "\n" + pad + "]"
    return pad + json.dumps(value)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "genre_tolerances.json"), "w", encoding="utf-8") as out:
        out.write(dump(build()) + "\n")
