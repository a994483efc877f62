// Listening to the extra volume's candidates and keeping the ones that sound: every candidate
// is played once on a private engine, its peak and RMS are measured, and those loud enough,
// both absolutely and against the mean of the whole field, are kept (at most 500, in
// proposal order) with their names made unique.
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

// Draws the 1,200 candidates, auditions them on `workers` threads (0: a few, by the cores),
// reports progress(i + 1, 1200) in candidate order as the measurements come in, and selects.
std::vector<ExtraCandidate> generate_extra_patches(const ProgressReporter& progress);
std::vector<ExtraCandidate> generate_extra_patches(const ProgressReporter& progress, const ExtraAuditioner& audition,
                                                   unsigned workers = 0);

// The process's list: the first call runs generate_extra_patches(progress) and keeps the
// result; later calls (and callers that waited for the first) get it without progress.
const std::vector<ExtraCandidate>& extra_candidates(const ProgressReporter& progress);

}  // namespace moravox
