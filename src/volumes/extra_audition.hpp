// Listening to the extra volume's candidates and keeping the ones that sound: every candidate
// is played once on a private engine, its peak and RMS are measured, and those loud enough,
// both absolutely and against the mean of the whole field, are kept (at most 500, in
// proposal order) with their names made unique. A kept one that would drive the program's
// limiter too hard has its patch level lowered (the level step below).
//
// No draw depends on an audition, so all candidates are drawn first and auditioned on a few
// workers at lowered priority; each render depends on its own recipe only (fixed start
// phases, the engine's own voice draws), so the result is the same on any number of workers
// and in every process. The finished list is made at most once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "patch/synth_params.hpp"
#include "store/content_writers.hpp"
#include "volumes/extra_candidates.hpp"

namespace moravox {

inline constexpr float kExtraAuditionRate = 44100.0f;
inline constexpr std::size_t kExtraAuditionBlock = 512;
inline constexpr float kExtraAuditionMixGain = 1.24f;
inline constexpr std::size_t kExtraKeepMax = 500;
inline constexpr float kExtraPeakFloorDb = -18.0f;
inline constexpr float kExtraRmsFloorDb = -30.0f;

// truncate(clamp(attack + 0.3, 0.4, 1.8) × 44,100) in f32: 17,640 to 79,380.
std::size_t extra_audition_frames(float attack);

struct ExtraAudition {
  float peak_db = 0.0f;
  float rms_db = 0.0f;
  float input_peak_db = 0.0f;  // the largest sample of either side on its way into the limiter
  std::size_t frames = 0;    // the frames asked for
  std::size_t rendered = 0;  // whole blocks: frames rounded up to a multiple of 512
};

// Key 60 at velocity 1, never released, on a one-engine stack at 44,100 Hz (mix gain 1.24,
// final gain the patch's, no wavetables); the mono sum (L + R)·0.5 of every frame gives the
// peak and the RMS (the square sum in double), each as 20·log10(max(x, 0.000001)).
ExtraAudition audition_extra_recipe(const Recipe& recipe);

// Fills one candidate's measurements (a seam: tests put a cheaper one in). `index` is the
// candidate's slot.
using ExtraAuditioner = std::function<void(ExtraCandidate& candidate, std::size_t index)>;
void audition_extra_candidate(ExtraCandidate& candidate, std::size_t index);

// The selection over the whole field: the mean of rms_db (an f32 sum in order, divided by
// the field's size), then in order the candidates with peak_db > −18, rms_db > −30 and
// rms_db ≥ mean (one that is not a number is dropped), the first 500 of them, names made
// unique.
std::vector<ExtraCandidate> select_extra_candidates(std::vector<ExtraCandidate> field);

// ---- The level step ----------------------------------------------------------------------
//
// The bank audit plays every patch and asks that the summed signal into the stack's limiter
// peaks at or under +6 dBFS; a patch above that drives the limiter hard. A kept candidate
// whose limiter input would pass the ceiling has its patch level (the engine's level, before
// the limiter; the final gain sits after it) lowered until its peak is at +5.5 dBFS.
//
// The audit's note is some four times the audition's work, so only candidates whose audition
// came near the ceiling are measured: the audition plays louder (velocity 1, mix gain 1.24)
// but shorter, and over the whole field the audit's peak lies at most 2.7 dB above the
// audition's limiter input, so a candidate whose audition stays 3 dB under the ceiling is
// left as it is. The field never changes between runs; the release tree's volume check
// audits every written patch.

inline constexpr float kExtraLimiterCeilingDb = 6.0f;
inline constexpr float kExtraLevelTargetDb = 5.5f;
inline constexpr float kExtraLevelScreenDb = 3.0f;  // the audition's input peak that is measured

// The patch written for a candidate: its recipe expanded, the patch level times level_scale.
SynthParams extra_candidate_params(const ExtraCandidate& candidate);

// The limiter's input peak in dBFS (either side, before the final gain; 20·log10 with a floor
// of 0.000001) of key 60 as the bank audit plays the volume's patches: 48 kHz, one engine,
// mix gain 1, voice draws from 1, velocity 0.8, held max(2 s, attack + 0.5 s), then released
// for 1.5 s, in blocks of 128 frames.
float extra_audit_peak_db(const SynthParams& params);

// The measurement the level step calls (a seam for tests).
using ExtraPeakMeter = std::function<float(const SynthParams& params)>;

// A candidate whose audition input peak is above +3 dBFS is measured; above the ceiling, its
// patch level is scaled by 10^((5.5 − peak)/20) and measured again, at most three steps. A
// peak that is not finite is left alone (no level makes it pass).
void level_extra_candidate(ExtraCandidate& candidate, const ExtraPeakMeter& meter);

// Draws the 1,200 candidates, auditions them on `workers` threads (0: a few, by the cores),
// reports progress(i + 1, 1200) in candidate order as the measurements come in, and selects.
std::vector<ExtraCandidate> generate_extra_patches(const ProgressReporter& progress);
// The kept candidates then take the level step on the same number of workers.
std::vector<ExtraCandidate> generate_extra_patches(const ProgressReporter& progress, const ExtraAuditioner& audition,
                                                   unsigned workers = 0,
                                                   const ExtraPeakMeter& meter = extra_audit_peak_db);

// The process's list: the first call runs generate_extra_patches(progress) and keeps the
// result; later calls (and callers that waited for the first) get it without progress.
const std::vector<ExtraCandidate>& extra_candidates(const ProgressReporter& progress);

}  // namespace moravox
