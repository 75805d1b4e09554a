#!/usr/bin/env python3
"""Writes genre_tolerances.json, the readable source of NUVRA's built-in knowledge base, from the
compact per-genre and per-stem-type tables below. Run it after changing a table and commit both
files; the build only reads the JSON (see README.md for where the numbers come from).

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
# Stem types in classification order (on equally long aliases the earlier type wins).
# aliases: lower-case substrings of track or file names.
STEM_TYPES = [
    ("kick", ["kick", "kik", "bd", "bassdrum", "bass drum", "kick in", "kick out", "kick sub", "808 kick"]),
    ("snare", ["snare", "snr", "sd", "rimshot", "rim shot", "snare top", "snare bottom", "snare btm"]),
    ("hihat", ["hihat", "hi-hat", "hi hat", "hat", "hats", "hh", "open hat", "closed hat"]),
    ("overheads", ["oh", "overhead", "overheads", "cymbal", "cymbals", "ride", "crash", "room"]),
    ("percussion", ["perc", "percussion", "clap", "claps", "snap", "conga", "bongo", "shaker", "tambourine",
                    "tamb", "cowbell", "agogo", "woodblock", "triangle", "djembe", "tabla", "timbale", "cajon",
                    "drum", "drums", "drum loop", "break", "tops", "drum kit", "tom ", "toms", "floor tom", "rack tom"]),
    ("mallets", ["mallet", "marimba", "vibraphone", "vibes", "xylophone", "glockenspiel", "glock", "kalimba",
                 "celesta", "bell", "bells", "steel drum", "steelpan"]),
    ("sub_bass", ["808", "808 bass", "sub", "sub bass", "subbass", "sub-bass", "low sub"]),
    ("bass", ["bass", "bassline", "bass di", "bass amp", "bass guitar", "synth bass", "double bass", "upright bass",
              "reese", "moog bass", "e-bass"]),
    ("lead_vocal", ["vocal", "vocals", "vox", "voice", "lead vocal", "lead vox", "main vocal", "main vox", "singer",
                    "verse vox", "hook vox", "acapella"]),
    ("backing_vocal", ["bv", "bvs", "bgv", "bgvs", "backing", "backing vocal", "backing vox", "backings", "harmony",
                       "harmonies", "double", "dbl", "adlib", "ad-lib", "ad lib", "ooh", "aah"]),
    ("choir", ["choir", "choral", "ensemble vox", "gospel", "chorale"]),
    ("piano", ["piano", "grand", "upright", "pno", "acoustic piano", "keys piano"]),
    ("keys", ["keys", "keyboard", "rhodes", "wurli", "wurlitzer", "e piano", "e-piano", "epiano", "electric piano",
              "organ", "clav", "clavinet", "mellotron", "chord", "chords"]),
    ("pad", ["pad", "pads", "synth pad", "atmos", "atmosphere", "drone", "texture", "ambience", "ambient"]),
    ("lead_synth", ["synth", "lead", "lead synth", "synth lead", "arp", "arps", "pluck", "plucks", "stab", "stabs",
                    "saw", "supersaw", "hook", "melody", "seq", "sequence", "acid", "303"]),
    ("guitar", ["guitar", "gtr", "gtrs", "guit", "acoustic gtr", "acoustic guitar", "electric gtr", "les paul", "riff",
                "banjo", "mandolin", "ukulele", "uke"]),
    ("strings", ["strings", "string", "str ", "violin", "viola", "cello", "celli", "vln", "vla", "vlc", "contrabass",
                 "orchestra", "orch", "harp", "pizz", "spiccato", "legato"]),
    ("brass", ["brass", "horn", "horns", "trumpet", "tpt", "trombone", "tbn", "tuba", "sax", "saxophone",
               "flugelhorn", "french horn"]),
    ("woodwinds", ["woodwind", "woodwinds", "flute", "clarinet", "oboe", "bassoon", "piccolo", "recorder", "pan flute"]),
    ("fx", ["fx", "sfx", "riser", "uplifter", "downlifter", "sweep", "impact", "noise", "whoosh", "swoosh",
            "reverse", "rev cymbal", "sub drop", "boom", "transition", "foley", "vinyl", "crackle", "reverb", "verb",
            "delay", "return", "send", "vocal chop", "vox chop", "chops"]),
]

# Per stem type: band shares (percent, Sub..Air), transient_index, decay_ms, stereo_correlation,
# stereo_width, thd_pct as [min, max, ideal], loudness offset from the master target (LU) and
# hierarchy slot (dB from the mix's average stem loudness) as [min, max, ideal].
STEM_PROFILES = {
    #                  shares (%)                                  transient         decay              corr                width               thd             loud  hierarchy
    "kick":          ([45, 35, 6, 6, 5, 1.5, 1.5],                 [12, 22, 17],     [150, 450, 280],   [0.9, 1.0, 0.99],   [0.0, 0.15, 0.03],  [30, 80, 55],   -4,  [0.5, 5.5, 3.0]),
    "snare":         ([2, 30, 22, 22, 14, 5, 5],                   [10, 22, 16],     [120, 400, 230],   [0.7, 1.0, 0.9],    [0.0, 0.4, 0.15],   [20, 70, 45],   -7,  [-1.5, 3.5, 1.0]),
    "hihat":         ([0.2, 0.8, 1, 6, 22, 30, 40],                [8, 20, 14],      [30, 200, 90],     [0.4, 1.0, 0.8],    [0.0, 0.7, 0.3],    [5, 60, 30],    -14, [-9.0, -2.0, -5.0]),
    "overheads":     ([1, 10, 10, 20, 22, 17, 20],                 [6, 18, 12],      [200, 1200, 600],  [0.3, 0.9, 0.6],    [0.3, 1.0, 0.6],    [10, 60, 35],   -12, [-7.0, 0.0, -3.0]),
    "percussion":    ([1, 12, 15, 27, 23, 11, 11],                 [8, 20, 14],      [60, 350, 160],    [0.3, 1.0, 0.7],    [0.1, 0.9, 0.4],    [15, 70, 40],   -14, [-9.0, -1.5, -5.0]),
    "mallets":       ([0.5, 10, 25, 40, 16, 5, 3.5],               [6, 18, 12],      [200, 1200, 600],  [0.3, 0.95, 0.65],  [0.2, 0.9, 0.5],    [5, 40, 20],    -14, [-8.0, -1.0, -4.0]),
    "sub_bass":      ([75, 22, 1.5, 0.8, 0.4, 0.15, 0.15],         [2, 12, 6],       [250, 1500, 700],  [0.95, 1.0, 1.0],   [0.0, 0.1, 0.0],    [2, 35, 12],    -5,  [-1.0, 4.0, 1.5]),
    "bass":          ([30, 48, 10, 8, 3, 0.5, 0.5],                [2, 12, 6],       [150, 900, 400],   [0.85, 1.0, 0.95],  [0.0, 0.3, 0.1],    [8, 50, 25],    -6,  [-1.5, 3.5, 1.0]),
    "lead_vocal":    ([0.5, 14, 20, 34, 20, 7, 4.5],               [2, 10, 5],       [150, 800, 400],   [0.8, 1.0, 0.95],   [0.0, 0.3, 0.1],    [10, 50, 25],   -5,  [1.0, 6.0, 3.0]),
    "backing_vocal": ([0.3, 10, 18, 34, 23, 8, 6.7],               [1, 8, 4],        [150, 900, 450],   [0.2, 0.9, 0.55],   [0.3, 1.2, 0.7],    [10, 50, 25],   -12, [-7.0, -1.5, -4.0]),
    "choir":         ([0.5, 14, 22, 36, 18, 5, 4.5],               [0.5, 6, 2.5],    [300, 1800, 900],  [0.2, 0.85, 0.5],   [0.4, 1.2, 0.8],    [8, 45, 22],    -11, [-6.0, 0.0, -3.0]),
    "piano":         ([2, 28, 22, 30, 12, 3.5, 2.5],               [5, 16, 10],      [300, 2000, 900],  [0.4, 0.95, 0.7],   [0.2, 0.9, 0.5],    [8, 45, 22],    -9,  [-4.0, 2.0, -1.0]),
    "keys":          ([2, 30, 24, 30, 10, 2.5, 1.5],               [3, 12, 7],       [200, 1200, 600],  [0.3, 0.95, 0.65],  [0.2, 1.0, 0.55],   [8, 50, 25],    -11, [-6.0, 0.0, -3.0]),
    "pad":           ([3, 28, 20, 28, 12, 4.5, 4.5],               [0, 5, 1.5],      [500, 2500, 1400], [0.1, 0.8, 0.45],   [0.5, 1.4, 0.9],    [5, 45, 20],    -13, [-9.0, -2.0, -5.0]),
    "lead_synth":    ([1, 14, 16, 32, 22, 8, 7],                   [2, 12, 6],       [100, 800, 350],   [0.4, 1.0, 0.75],   [0.1, 0.9, 0.45],   [10, 60, 30],   -8,  [-3.0, 3.0, 0.0]),
    "guitar":        ([1, 20, 22, 33, 17, 4.5, 2.5],               [3, 14, 8],       [150, 1200, 500],  [0.3, 1.0, 0.7],    [0.1, 1.0, 0.5],    [15, 70, 40],   -9,  [-4.0, 2.0, -1.0]),
    "strings":       ([2, 24, 22, 31, 14, 4, 3],                   [0.5, 8, 3],      [300, 2000, 1000], [0.2, 0.85, 0.5],   [0.4, 1.2, 0.8],    [10, 50, 25],   -11, [-6.0, 0.0, -3.0]),
    "brass":         ([0.5, 14, 22, 38, 18, 5, 2.5],               [2, 10, 6],       [150, 900, 400],   [0.4, 0.95, 0.7],   [0.2, 0.9, 0.5],    [15, 60, 35],   -11, [-6.0, 0.0, -3.0]),
    "woodwinds":     ([0.5, 8, 20, 42, 20, 5.5, 4],                [1, 8, 4],        [150, 900, 400],   [0.5, 1.0, 0.8],    [0.1, 0.7, 0.35],   [8, 45, 22],    -12, [-7.0, -1.0, -4.0]),
    "fx":            ([3, 12, 12, 23, 20, 14, 16],                 [0, 12, 4],       [200, 2500, 1000], [0.0, 0.8, 0.4],    [0.3, 1.5, 0.9],    [5, 70, 30],    -15, [-12.0, -3.0, -7.0]),
}

# ---------------------------------------------------------------------------------------------
# Per genre. lufs / tp / lra: master targets [min, max, ideal]. shares: the master's band curve in
# percent of energy (Sub..Air). low: weight of the sub band on kick and bass types; bright: weight
# of Presence..Air on every stem; punch: dB added to the transient ranges; decay: factor on decay
# times (tempo and space); width: factor on stem widths; drums / vocal: dB added to the hierarchy
# slots of the drum and vocal types; mwidth / mcorr: master width and correlation ranges.
GENRES = {
    "Tech House":  dict(lufs=[-9.0, -6.0, -7.5],   tp=[-3.0, -1.0, -1.2], lra=[3.0, 7.0, 5.0],
                        shares=[34, 30, 9, 13, 7, 3.5, 3.5], low=1.15, bright=1.0, punch=1.0, decay=0.9,
                        width=0.9, drums=1.0, vocal=-0.5, mwidth=[0.2, 0.6, 0.35], mcorr=[0.4, 0.95, 0.75]),
    "Afro House":  dict(lufs=[-10.0, -7.0, -8.5],  tp=[-3.0, -1.0, -1.2], lra=[4.0, 8.0, 6.0],
                        shares=[28, 30, 11, 15, 8, 4, 4], low=1.05, bright=1.0, punch=0.5, decay=1.0,
                        width=1.0, drums=0.5, vocal=0.0, mwidth=[0.25, 0.7, 0.45], mcorr=[0.35, 0.95, 0.7]),
    "EDM":         dict(lufs=[-8.0, -5.0, -6.5],   tp=[-3.0, -1.0, -1.0], lra=[3.0, 7.0, 5.0],
                        shares=[28, 28, 10, 16, 9, 4.5, 4.5], low=1.1, bright=1.15, punch=1.0, decay=1.0,
                        width=1.15, drums=0.5, vocal=0.0, mwidth=[0.3, 0.8, 0.5], mcorr=[0.3, 0.9, 0.65]),
    "Drum & Bass": dict(lufs=[-8.0, -5.5, -6.5],   tp=[-3.0, -1.0, -1.0], lra=[3.0, 7.0, 5.0],
                        shares=[32, 26, 9, 15, 9, 4.5, 4.5], low=1.1, bright=1.1, punch=1.5, decay=0.75,
                        width=1.0, drums=1.0, vocal=-0.5, mwidth=[0.25, 0.7, 0.45], mcorr=[0.35, 0.95, 0.7]),
    "Dubstep":     dict(lufs=[-7.5, -4.5, -5.5],   tp=[-3.0, -1.0, -1.0], lra=[3.0, 7.0, 4.5],
                        shares=[36, 26, 8, 14, 8, 4, 4], low=1.2, bright=1.1, punch=1.5, decay=0.85,
                        width=1.1, drums=1.0, vocal=-1.0, mwidth=[0.25, 0.75, 0.45], mcorr=[0.3, 0.95, 0.7]),
    "Trap":        dict(lufs=[-9.0, -6.0, -7.0],   tp=[-3.0, -1.0, -1.0], lra=[3.0, 8.0, 5.5],
                        shares=[42, 24, 7, 12, 8, 3.5, 3.5], low=1.25, bright=1.05, punch=1.0, decay=1.3,
                        width=1.0, drums=0.0, vocal=1.0, mwidth=[0.2, 0.65, 0.4], mcorr=[0.4, 0.95, 0.75]),
    "Hip-Hop":     dict(lufs=[-10.0, -7.0, -8.5],  tp=[-3.0, -1.0, -1.2], lra=[4.0, 8.0, 6.0],
                        shares=[36, 28, 9, 13, 8, 3, 3], low=1.2, bright=0.95, punch=0.5, decay=1.1,
                        width=0.9, drums=0.0, vocal=1.5, mwidth=[0.15, 0.6, 0.35], mcorr=[0.45, 0.95, 0.8]),
    "Pop":         dict(lufs=[-11.0, -7.0, -9.0],  tp=[-3.0, -1.0, -1.2], lra=[4.0, 9.0, 6.0],
                        shares=[22, 28, 12, 18, 11, 4.5, 4.5], low=1.0, bright=1.1, punch=0.0, decay=1.0,
                        width=1.05, drums=-0.5, vocal=1.5, mwidth=[0.25, 0.75, 0.45], mcorr=[0.35, 0.95, 0.7]),
    "Jazz":        dict(lufs=[-18.0, -12.0, -15.0], tp=[-6.0, -1.0, -2.0], lra=[6.0, 14.0, 9.0],
                        shares=[12, 32, 17, 22, 11, 3.5, 2.5], low=0.7, bright=0.9, punch=-1.0, decay=1.3,
                        width=1.1, drums=-3.0, vocal=1.0, mwidth=[0.25, 0.85, 0.5], mcorr=[0.3, 0.9, 0.65]),
    "Lo-Fi":       dict(lufs=[-14.0, -9.0, -11.5], tp=[-4.0, -1.0, -1.5], lra=[4.0, 9.0, 6.0],
                        shares=[24, 34, 14, 17, 7, 2.5, 1.5], low=1.0, bright=0.6, punch=-2.0, decay=1.2,
                        width=0.9, drums=0.0, vocal=-1.0, mwidth=[0.15, 0.6, 0.35], mcorr=[0.45, 0.95, 0.8]),
    "Minimal":     dict(lufs=[-11.0, -8.0, -9.5],  tp=[-3.0, -1.0, -1.2], lra=[4.0, 8.0, 6.0],
                        shares=[36, 28, 9, 13, 7, 3.5, 3.5], low=1.15, bright=0.95, punch=1.0, decay=0.9,
                        width=0.95, drums=1.5, vocal=-1.0, mwidth=[0.2, 0.65, 0.4], mcorr=[0.4, 0.95, 0.75]),
    "Techno":      dict(lufs=[-9.0, -6.0, -7.5],   tp=[-3.0, -1.0, -1.2], lra=[3.0, 7.0, 5.0],
                        shares=[35, 29, 9, 13, 7.5, 3.5, 3], low=1.15, bright=1.0, punch=1.5, decay=0.9,
                        width=0.95, drums=1.5, vocal=-1.5, mwidth=[0.2, 0.65, 0.4], mcorr=[0.4, 0.95, 0.75]),
    "Melodic":     dict(lufs=[-10.0, -7.0, -8.5],  tp=[-3.0, -1.0, -1.2], lra=[4.0, 9.0, 6.0],
                        shares=[30, 29, 10, 15, 8, 4, 4], low=1.1, bright=1.0, punch=0.5, decay=1.2,
                        width=1.15, drums=0.5, vocal=0.0, mwidth=[0.3, 0.8, 0.5], mcorr=[0.3, 0.9, 0.65]),
    "Club":        dict(lufs=[-9.0, -6.0, -7.5],   tp=[-3.0, -1.0, -1.2], lra=[3.0, 7.0, 5.0],
                        shares=[33, 29, 9, 14, 8, 3.5, 3.5], low=1.15, bright=1.05, punch=1.0, decay=0.9,
                        width=1.0, drums=1.0, vocal=0.0, mwidth=[0.2, 0.65, 0.4], mcorr=[0.4, 0.95, 0.75]),
    "Rock":        dict(lufs=[-11.0, -7.0, -9.0],  tp=[-3.0, -1.0, -1.2], lra=[4.0, 9.0, 6.0],
                        shares=[16, 30, 15, 21, 11, 4, 3], low=0.8, bright=1.1, punch=0.5, decay=1.0,
                        width=1.05, drums=0.0, vocal=1.0, mwidth=[0.25, 0.75, 0.45], mcorr=[0.35, 0.95, 0.7]),
    "R&B":         dict(lufs=[-11.0, -8.0, -9.5],  tp=[-3.0, -1.0, -1.2], lra=[4.0, 9.0, 6.0],
                        shares=[30, 28, 10, 16, 9, 3.5, 3.5], low=1.1, bright=1.0, punch=0.0, decay=1.15,
                        width=1.05, drums=-0.5, vocal=1.5, mwidth=[0.25, 0.7, 0.45], mcorr=[0.35, 0.95, 0.7]),
    "Classical":   dict(lufs=[-24.0, -16.0, -19.0], tp=[-6.0, -1.0, -2.0], lra=[8.0, 20.0, 13.0],
                        shares=[8, 30, 19, 24, 12, 4, 3], low=0.6, bright=0.95, punch=-1.5, decay=1.5,
                        width=1.2, drums=-3.0, vocal=0.0, mwidth=[0.3, 0.95, 0.6], mcorr=[0.2, 0.9, 0.6]),
    "Ambient":     dict(lufs=[-20.0, -12.0, -16.0], tp=[-6.0, -1.0, -2.0], lra=[5.0, 15.0, 9.0],
                        shares=[18, 30, 14, 19, 10, 4.5, 4.5], low=0.85, bright=1.0, punch=-2.0, decay=1.6,
                        width=1.3, drums=-2.0, vocal=-1.0, mwidth=[0.35, 1.0, 0.65], mcorr=[0.1, 0.9, 0.5]),
}

LOW_WEIGHTED = {"kick", "sub_bass", "bass"}
DRUM_TYPES = {"kick", "snare", "hihat", "overheads", "percussion"}
VOCAL_TYPES = {"lead_vocal", "backing_vocal", "choir"}

ANTI_PATTERN_THRESHOLDS = {
    "master_overlimit_crest_max_db": 6, "master_overlimit_lufs_min": -9, "master_overlimit_dr_max_db": 5,
    "master_true_peak_max_dbtp": -1, "master_phase_correlation_max": 0.5, "master_phase_rms_min": -30,
    "master_mud_buildup_gap_db": 3, "master_mud_buildup_mud_min": -16, "master_mud_buildup_rms_min": -30,
    "master_top_skew_gap_db": 3, "master_top_skew_air_min": -22, "master_lra_crushed_max": 2,
    "master_lra_crushed_rms_min": -30, "master_dc_offset_min": 0.005, "sample_pack_air_min_pct": 0.2,
    "sample_pack_transient_min": 12, "sample_pack_thd_max_pct": 5, "kick_hpf_too_aggressive_sub_db": -25,
    "kick_hpf_too_aggressive_peak": -20, "vocal_overcomp_dr_max_db": 4, "vocal_overcomp_transient_max": 4,
    "vocal_overcomp_peak_min": -25, "brickwall_peak_min": -1, "brickwall_dr_max_db": 6, "wide_bass_width_min": 1,
    "wide_bass_correlation_max": 0.4, "drum_lost_transient_max": 3, "drum_lost_transient_peak_min": -10,
    "lead_dull_thd_max_pct": 2, "lead_dull_peak_min": -20, "lead_dull_peak_max": -3,
}

MEASURED_KEYS = [b + "_pct" for b in BANDS] + ["transient_index", "decay_ms", "stereo_correlation",
                                                 "stereo_width", "thd_pct"]


def r1(x):
    return round(x + 0.0, 1) + 0.0


def r2(x):
    return round(x + 0.0, 2) + 0.0


def clamp(x, lo, hi):
    return max(lo, min(hi, x))


def band_shares(stem, genre):
    shares = list(STEM_PROFILES[stem][0])
    g = GENRES[genre]
    if stem in LOW_WEIGHTED:
        shares[0] *= g["low"]
    for i in (4, 5, 6):
        shares[i] *= g["bright"]
    total = sum(shares)
    return [100.0 * s / total for s in shares]


def share_range(ideal):
    # Judged on whole percents, so the bounds are whole numbers; small bands may reach 0.
    low = math.floor(ideal * 0.6)
    high = min(100, math.ceil(ideal * 1.5 + 1))
    return [low, high, r1(ideal)]


def scaled(r, factor, digits=0):
    return [round(v * factor, digits) if digits else int(round(v * factor)) for v in r]


def stem_section(stem, genre):
    g = GENRES[genre]
    shares, transient, decay, corr, width, thd, loud, _ = STEM_PROFILES[stem]
    section = {}
    for band, share in zip(BANDS, band_shares(stem, genre)):
        section[band + "_pct"] = share_range(share)
    section["transient_index"] = [r1(clamp(v + g["punch"], 0, 30)) for v in transient]
    section["decay_ms"] = [int(round(clamp(v * g["decay"], 10, 3000) / 10.0) * 10) for v in decay]
    section["stereo_correlation"] = [r2(v) for v in corr]
    section["stereo_width"] = [r2(clamp(v * g["width"], 0, 2)) for v in width]
    section["thd_pct"] = list(thd)
    master = g["lufs"][2]
    spread = 6.0 if stem == "fx" else 4.0
    section["lufs_short"] = [r1(master + loud - spread), r1(min(master + loud + spread, -1.0)), r1(master + loud)]
    return section


def hierarchy(stem, genre):
    g = GENRES[genre]
    low, high, ideal = STEM_PROFILES[stem][7]
    shift = (g["drums"] if stem in DRUM_TYPES else 0.0) + (g["vocal"] if stem in VOCAL_TYPES else 0.0)
    return [r1(low + shift), r1(high + shift), r1(ideal + shift)]


def master_section(genre):
    g = GENRES[genre]
    total = sum(g["shares"])
    bands = {}
    widths = {"sub": 2.5, "mud": 2.5, "box": 3.0, "mid": 2.5, "presence": 3.0, "harsh": 3.5, "air": 3.5}
    for band, share in zip(BANDS, g["shares"]):
        ideal = 10.0 * math.log10(share / total)
        bands[band] = [r1(ideal - widths[band]), r1(ideal + widths[band]), r1(ideal)]
    open_field = g["mcorr"][0] < 0.3
    return {
        "lufs_integrated": g["lufs"],
        "true_peak": g["tp"],
        "lra": g["lra"],
        "stereo_width": g["mwidth"],
        "stereo_correlation": g["mcorr"],
        "correlation_sub": [0.7, 1.0, 0.95] if open_field else [0.9, 1.0, 0.98],
        "correlation_low_mid": [0.5, 1.0, 0.85] if open_field else [0.7, 1.0, 0.9],
        "correlation_mid": [0.3, 0.95, 0.7] if open_field else [0.4, 0.95, 0.75],
        "correlation_high": [0.1, 0.9, 0.55] if open_field else [0.2, 0.9, 0.6],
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
