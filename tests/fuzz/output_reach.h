// How far the module's output can reach from its input, derived from the
// engine's gain laws; the slot fuzzer holds every output sample to it, and
// an adapter test holds kBandImpulseSum to the rate tables.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine/engine_constants.h"
#include "engine/multiband.h"
#include "engine/rate_record.h"
#include "engine/soft_limiter.h"
#include "engine/tables/band_scale.h"
#include "engine/tables/multiband_tables.h"
#include "engine/tables/soft_limiter_curve.h"

namespace zvk_test {

// How far the output can reach from the loudest audio sample (one the input
// guard keeps) that has entered the band filters, derived from the engine's
// gain laws:
//  - every band's impulse response sums to at most 2.043 in magnitude at
//    every rate; 2.1 leaves room for the float arithmetic;
//  - the gain curve stays within 1..kMaxGain and is scaled by the post gain;
//  - band k's gain is ((bandOffset + adapted) * mix + 1) * gain curve, the
//    mix within 0..1 and the adapted gain within 0..kMaxGain * bandScale
//    (twice that for the lifted band); the extra band takes the gain curve;
//  - the soft limiter is at most about 1 below |x| = 4 and linear beyond.
// The band states remember every input gain of the past, the gains act now.
constexpr double kBandImpulseSum = 2.1;

struct OutputReach {
  double bandWeights = 0.0;   // the adaptive bands' largest gains over the gain curve
  double limiterHead = 0.0;   // the limiter's largest output below 4
  double limiterSlope = 0.0;  // its output over its input beyond 4

  OutputReach() {
    for (int k = 0; k < zvk::kAdaptiveBands; ++k) {
      const double lift = k == zvk::kLiftedBand ? zvk::kLiftedBandFactor : 1.0;
      const double adapted = zvk::kMaxGain * zvk::bandScale[k] * lift;
      // Linear in the mix and the adapted gain: the largest magnitude lies
      // at a corner.
      const double offset = zvk::bandOffset[k];
      bandWeights += std::max({1.0, std::fabs(1.0 + offset), std::fabs(1.0 + offset + adapted)});
    }
    constexpr int kSteps = 1 << 20;
    const float head = static_cast<float>(zvk::kSoftLimitSteps) / zvk::kSoftLimitStepsPerUnit;
    for (int i = 0; i <= kSteps; ++i) {
      float x = head * static_cast<float>(i) / kSteps;
      zvk::SoftLimit(&x, 1);
      limiterHead = std::max(limiterHead, static_cast<double>(x));
    }
    limiterHead += 1e-4;  // between the grid's points
    for (const float a : {head, 8.0f, 1e6f, 1e30f}) {
      float x = a;
      zvk::SoftLimit(&x, 1);
      limiterSlope = std::max(limiterSlope, static_cast<double>(x) / a * (1.0 + 1e-6));
    }
  }

  // drive: the largest |audio sample| times the input gain so far; the
  // controls as the instance holds them now.
  double Bound(double drive, double postGain, bool extraBand, bool limiter,
               double bypassPeak) const {
    const double mixed = zvk::kMaxGain * postGain * kBandImpulseSum *
                         (bandWeights + (extraBand ? 1.0 : 0.0)) * drive;
    const double processed = limiter ? std::max(limiterHead, limiterSlope * mixed) : mixed;
    // The product above rounds at every step in float.
    return std::max(processed, bypassPeak) * 1.001;
  }
};

}  // namespace zvk_test
