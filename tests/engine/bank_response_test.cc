// The filter bank of every rate, evaluated from the stored coefficients in
// double-precision complex arithmetic, against the bank's characteristics:
// passband peak and ripple, equiripple and -3 dB edges, a stop band 30 dB
// below the peak, alternating polarity, stable poles and the section
// layout the band runner and the gain law rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/tables/rate_tables.h"

namespace zvk {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

enum class Kind { kLowBand, kRegular, kTop };

struct Band {
  const RateTables* tables;
  int index;
  Kind kind;
  int sections;
  double fs;

  const float* Section(int s) const { return BandSectionsOf(*tables, index) + kSectionFloats * s; }
};

int TopBandOf(const RateTables& t) { return t.band6Sections > 0 ? 6 : 5; }

std::vector<Band> AllBands() {
  std::vector<Band> bands;
  for (const RateTables* t : kAllRateTables) {
    for (int j = 0; j <= TopBandOf(*t); ++j) {
      const Kind kind = j == 0 ? Kind::kLowBand : j == TopBandOf(*t) ? Kind::kTop : Kind::kRegular;
      bands.push_back({t, j, kind, BandSectionCount(*t, j), static_cast<double>(t->rate)});
    }
  }
  return bands;
}

Complex Response(const Band& band, double f) {
  const Complex z1 = std::polar(1.0, -2.0 * kPi * f / band.fs);
  Complex h = 1.0;
  for (int s = 0; s < band.sections; ++s) {
    const float* c = band.Section(s);
    const double b0 = c[0], c1 = c[1], b1 = c[2], c2 = c[3], b2 = c[4];
    h *= (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 - c1 * z1 - c2 * z1 * z1);
  }
  return h;
}

double LevelDb(const Band& band, double f) {
  return 20.0 * std::log10(std::abs(Response(band, f)));
}

double RippleDb(const Band& band) { return band.kind == Kind::kRegular ? 0.5 : 0.7; }
double PeakDb(const Band& band) { return band.kind == Kind::kRegular ? 0.51 : 0.98; }

// Frequencies of the transmission zeros (numerators b0 (1 - 2 cos w z^-1 + z^-2)).
std::vector<double> ZeroFrequencies(const Band& band) {
  std::vector<double> zeros;
  for (int s = 0; s < band.sections; ++s) {
    const float* c = band.Section(s);
    zeros.push_back(band.fs / (2.0 * kPi) * std::acos(-double(c[2]) / (2.0 * double(c[0]))));
  }
  std::sort(zeros.begin(), zeros.end());
  return zeros;
}

struct Measurement {
  double peak;                   // dB
  double passLow, passHigh;      // equiripple edges
  double minInPass;              // lowest level between them
  double minus3Low, minus3High;  // -3 dB edges relative to the peak
  double stopMax;                // highest level outside the zeros
};

// Outermost frequencies where the level reaches threshold, searched on the
// grid and refined by bisection. The top band's upper edge is Nyquist.
void Edges(const Band& band, const std::vector<double>& grid, double threshold, double& low,
           double& high) {
  auto above = [&](double f) { return LevelDb(band, f) >= threshold; };
  auto refine = [&](double out, double in) {
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (out + in);
      (above(mid) ? in : out) = mid;
    }
    return 0.5 * (out + in);
  };
  std::size_t first = 0;
  while (first < grid.size() && !above(grid[first])) ++first;
  std::size_t last = grid.size() - 1;
  while (last > first && !above(grid[last])) --last;
  low = first == 0 ? grid[0] : refine(grid[first - 1], grid[first]);
  high = last + 1 == grid.size() ? grid[last] : refine(grid[last + 1], grid[last]);
}

Measurement Measure(const Band& band) {
  const std::vector<double> zeros = ZeroFrequencies(band);
  const double nyquist = band.fs / 2.0;
  // Log grid between the zeros (the top band: from its zero to Nyquist).
  const double from = zeros.front() * 1.0001;
  const double to = band.kind == Kind::kTop ? nyquist : zeros.back() * 0.9999;
  std::vector<double> grid;
  const int points = 20000;
  for (int i = 0; i <= points; ++i) grid.push_back(from * std::pow(to / from, double(i) / points));
  grid.back() = to;

  Measurement m{};
  std::size_t best = 0;
  for (std::size_t i = 0; i < grid.size(); ++i)
    if (LevelDb(band, grid[i]) > LevelDb(band, grid[best])) best = i;
  double a = grid[best > 0 ? best - 1 : 0], b = grid[std::min(best + 1, grid.size() - 1)];
  for (int i = 0; i < 100; ++i) {  // golden-section refinement of the peak
    const double x1 = b - (b - a) * 0.618, x2 = a + (b - a) * 0.618;
    if (LevelDb(band, x1) < LevelDb(band, x2)) {
      a = x1;
    } else {
      b = x2;
    }
  }
  m.peak = std::max(LevelDb(band, 0.5 * (a + b)), LevelDb(band, grid[best]));

  Edges(band, grid, m.peak - RippleDb(band) - 0.005, m.passLow, m.passHigh);
  Edges(band, grid, m.peak - 3.0, m.minus3Low, m.minus3High);
  m.minInPass = m.peak;
  for (double f : grid)
    if (f > m.passLow && f < m.passHigh) m.minInPass = std::min(m.minInPass, LevelDb(band, f));

  m.stopMax = -1e9;
  const int stopPoints = 4000;
  for (int i = 0; i <= stopPoints; ++i) {
    const double below = zeros.front() * 0.9999 * i / stopPoints;
    m.stopMax = std::max(m.stopMax, LevelDb(band, below));
    if (band.kind != Kind::kTop) {
      const double above =
          zeros.back() * 1.0001 + (nyquist - zeros.back() * 1.0001) * i / stopPoints;
      m.stopMax = std::max(m.stopMax, LevelDb(band, above));
    }
  }
  return m;
}

// Every band measured once for all the tests below.
struct MeasuredBand {
  Band band;
  Measurement m;
};
const std::vector<MeasuredBand>& MeasuredBands() {
  static const std::vector<MeasuredBand> measured = [] {
    std::vector<MeasuredBand> all;
    for (const Band& band : AllBands()) all.push_back({band, Measure(band)});
    return all;
  }();
  return measured;
}

std::string Name(const Band& band) {
  return std::to_string(band.tables->rate) + " Hz band " + std::to_string(band.index);
}

// Band-pass edges of bands 1..5, the same at every rate: equiripple
// passband and -3 dB band.
struct RegularEdges {
  double passLow, passHigh, minus3Low, minus3High;
};
constexpr RegularEdges kRegularEdges[6] = {
    {},
    {224, 357, 206, 389},
    {448, 714, 412, 777},
    {896, 1428, 823, 1554},
    {1793, 2856, 1647, 3106},
    {3585, 5714, 3287, 6191},
};

// The analog band-pass behind band k is the same at every rate up to its
// pre-warped edges, so a -3 dB edge at 48000 Hz maps to rate fs through the
// bilinear warping W = tan(pi f / fs): the prototype frequency
// x = (W^2 - W1 W2) / (W (W2 - W1)) of the edge stays put. Near Nyquist
// this moves the -3 dB edges while the equiripple edges stay.
double WarpedEdge(double edge48000, const RegularEdges& e, double fs) {
  auto warp = [](double f, double rate) { return std::tan(kPi * f / rate); };
  auto prototype = [&](double rate, double& centre2, double& width) {
    const double w1 = warp(e.passLow, rate), w2 = warp(e.passHigh, rate);
    centre2 = w1 * w2;
    width = w2 - w1;
  };
  double centre2, width;
  prototype(48000.0, centre2, width);
  const double w = warp(edge48000, 48000.0);
  const double x = (w * w - centre2) / (w * width);
  prototype(fs, centre2, width);
  const double wAtRate = (x * width + std::sqrt(x * x * width * width + 4.0 * centre2)) / 2.0;
  return fs / kPi * std::atan(wAtRate);
}

// Lower -3 dB edge of the top band per rate.
double TopMinus3Edge(int rate) {
  switch (rate) {
    case 8000:
      return 2967;
    case 11025:
      return 3309;
    case 16000:
      return 6300;
    case 22050:
    case 24000:
      return 6800;
    case 32000:
      return 7200;
    case 44100:
      return 7000;
    default:
      return 7040;
  }
}

// Band 4 at 8000 Hz has its upper part bent by the nearby Nyquist frequency.
bool UpperPartBent(const Band& band) { return band.tables->rate == 8000 && band.index == 4; }

void ExpectNear(double value, double expected, double relative, const char* what) {
  EXPECT_NEAR(value, expected, expected * relative) << what;
}

TEST(BankResponse, PassbandPeakAndRipple) {
  for (const auto& [band, m] : MeasuredBands()) {
    SCOPED_TRACE(Name(band));
    EXPECT_NEAR(m.peak, PeakDb(band), 0.02);
    // The ripple reaches its full depth and goes no deeper.
    EXPECT_NEAR(m.minInPass, m.peak - RippleDb(band), 0.02);
    if (band.kind == Kind::kTop) {
      // The prototype's passband minimum lands on Nyquist.
      EXPECT_NEAR(LevelDb(band, band.fs / 2.0), m.peak - RippleDb(band), 0.02);
      EXPECT_DOUBLE_EQ(m.passHigh, band.fs / 2.0);
    }
  }
}

TEST(BankResponse, EquirippleAndMinus3dBEdges) {
  for (const auto& [band, m] : MeasuredBands()) {
    SCOPED_TRACE(Name(band));
    switch (band.kind) {
      case Kind::kRegular: {
        const RegularEdges& e = kRegularEdges[band.index];
        ExpectNear(m.passLow, e.passLow, 0.005, "equiripple low");
        if (UpperPartBent(band)) {
          EXPECT_LT(m.passHigh, e.passHigh * 0.95);
          break;
        }
        ExpectNear(m.passHigh, e.passHigh, 0.005, "equiripple high");
        ExpectNear(m.minus3Low, WarpedEdge(e.minus3Low, e, band.fs), 0.005, "-3 dB low");
        ExpectNear(m.minus3High, WarpedEdge(e.minus3High, e, band.fs), 0.005, "-3 dB high");
        break;
      }
      case Kind::kLowBand:
        ExpectNear(m.passLow, 50, 0.005, "equiripple low");
        ExpectNear(m.passHigh, 161, 0.02, "equiripple high");
        ExpectNear(m.minus3Low, 43, 0.01, "-3 dB low");
        EXPECT_GE(m.minus3High, 174.0);
        EXPECT_LE(m.minus3High, 187.0);
        break;
      case Kind::kTop:
        ExpectNear(m.minus3Low, TopMinus3Edge(band.tables->rate), 0.01, "-3 dB low");
        EXPECT_LT(m.minus3Low, m.passLow);
        break;
    }
  }
}

TEST(BankResponse, StopBandThirtyDecibelsBelowThePeak) {
  for (const auto& [band, m] : MeasuredBands()) {
    SCOPED_TRACE(Name(band));
    EXPECT_LE(m.stopMax, m.peak - 30.0 + 0.05);
    EXPECT_GE(m.stopMax, m.peak - 30.0 - 0.1);  // equiripple: the floor is reached, not overshot
  }
}

TEST(BankResponse, AdjacentBandsHaveOppositePolarity) {
  for (const auto& [band, m] : MeasuredBands()) {
    SCOPED_TRACE(Name(band));
    // The prototype's DC maps to the pre-warped centre of a band-pass and to
    // Nyquist for the top band; the response there is real.
    double f = band.fs / 2.0;
    if (band.kind != Kind::kTop) {
      const double k1 = std::tan(kPi * m.passLow / band.fs);
      const double k2 = std::tan(kPi * m.passHigh / band.fs);
      f = band.fs / kPi * std::atan(std::sqrt(k1 * k2));
    }
    const Complex h = Response(band, f);
    const double sign = band.index % 2 == 0 ? 1.0 : -1.0;
    EXPECT_GT(h.real() * sign, 0.9) << "H = " << h;
    EXPECT_LT(std::abs(h.imag()), 0.05 * std::abs(h.real())) << "H = " << h;
  }
}

TEST(BankResponse, PolesInsideTheUnitCircle) {
  for (const Band& band : AllBands()) {
    SCOPED_TRACE(Name(band));
    for (int s = 0; s < band.sections; ++s) {
      const float* c = band.Section(s);
      // Poles: z^2 - c1 z - c2 = 0.
      const Complex root = std::sqrt(Complex(double(c[1]) * c[1] + 4.0 * c[3]));
      EXPECT_LT(std::abs((double(c[1]) + root) / 2.0), 1.0) << "section " << s + 1;
      EXPECT_LT(std::abs((double(c[1]) - root) / 2.0), 1.0) << "section " << s + 1;
    }
  }
}

TEST(BankResponse, SectionLayout) {
  for (const RateTables* t : kAllRateTables) {
    int sectionsBefore = 0;
    for (int j = 0; j < 7; ++j) {
      SCOPED_TRACE(std::to_string(t->rate) + " Hz band " + std::to_string(j));
      const int sections = BandSectionCount(*t, j);
      // The bands' sections lie back to back, five floats each.
      EXPECT_EQ(BandSectionsOf(*t, j), t->bank + kSectionFloats * sectionsBefore);
      sectionsBefore += sections;
      for (int s = 0; s < sections; ++s) {
        const float* c = BandSectionsOf(*t, j) + kSectionFloats * s;
        EXPECT_EQ(c[0], c[4]) << "b0 = b2 in section " << s + 1;
        if (s == 1) {
          EXPECT_EQ(c[0], 1.0f) << "section 2 numerator {1, b1, 1}";
        }
        // Zeros on the unit circle: |b1| <= 2 |b0|.
        EXPECT_LE(std::abs(c[2]), 2.0f * std::abs(c[0]));
      }
    }
    EXPECT_EQ(kSectionFloats * sectionsBefore, BankFloats(t->band5Sections, t->band6Sections));
    // 8000 and 11025 Hz: band 5 is the single-section top band, band 6 empty.
    const bool low = t->rate <= 11025;
    EXPECT_EQ(t->band5Sections, low ? 1 : 2) << t->rate;
    EXPECT_EQ(t->band6Sections, low ? 0 : 1) << t->rate;
  }
}

}  // namespace
}  // namespace zvk
