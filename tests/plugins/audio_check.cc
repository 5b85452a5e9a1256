// Comparisons for the plugin tests that run real hosts.
//   zvk-audio-check same A B [TOLERANCE]
//       channel 0 of both: equal length, and equal bit for bit, or within
//       TOLERANCE (absolute) of each other
//   zvk-audio-check sane FILE FRAMES
//       FRAMES frames, every sample finite, not all silent
//   zvk-audio-check differ A B
//       channel 0 of both: the difference is at least 1% of A in RMS
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds a whole file in memory. at() does no range check, so callers stay below frames() and ask
// for channel 0, which needs at least one channel.
struct Audio {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;  // interleaved
  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
  float at(std::size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// Ends the process with status 1. Because it does not return, the callers need no path for going
// on after a failed check.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zvk-audio-check: %s\n", message.c_str());
  std::exit(1);
}

Audio Read(const char* path) {
  // libsndfile wants the format field to be zero when a file is opened for reading, hence the
  // empty braces.
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  // No handle exists after a failed open, so the null argument asks for the library's last general
  // error.
  if (file == nullptr) Fail(std::string("cannot read ") + path + ": " + sf_strerror(nullptr));
  Audio audio;
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
  // The count is in frames, not in single samples: 4800 stereo frames fill 9600 floats, the size
  // reserved above.
  sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  return audio;
}

int Same(const char* a, const char* b, double tolerance) {
  const Audio x = Read(a), y = Read(b);
  if (x.frames() != y.frames()) {
    Fail(std::string(a) + " has " + std::to_string(x.frames()) + " frames, " + b + " " +
         std::to_string(y.frames()));
  }
  double worst = 0.0;
  for (std::size_t k = 0; k < x.frames(); ++k) {
    const float p = x.at(k, 0), q = y.at(k, 0);
    // Without a tolerance the bits decide: 0.0 and -0.0 differ, while two NaNs of the same pattern
    // are equal. With a tolerance a NaN fails, since its comparison is false.
    const bool equal = tolerance > 0.0 ? std::fabs(static_cast<double>(p) - q) <= tolerance
                                       : std::memcmp(&p, &q, sizeof p) == 0;
    // fmax passes over a NaN difference, so the reported maximum stays a number.
    worst = std::fmax(worst, std::fabs(static_cast<double>(p) - q));
    if (!equal) {
      Fail("frame " + std::to_string(k) + " differs: " + std::to_string(p) + " against " +
           std::to_string(q));
    }
  }
  std::printf("%zu frames equal (largest difference %g)\n", x.frames(), worst);
  return 0;
}

int Sane(const char* path, long frames) {
  const Audio x = Read(path);
  if (static_cast<long>(x.frames()) != frames) {
    Fail(std::string(path) + " has " + std::to_string(x.frames()) + " frames, expected " +
         std::to_string(frames));
  }
  double energy = 0.0;
  for (float sample : x.samples) {
    if (!std::isfinite(sample)) Fail(std::string(path) + " holds a sample that is not finite");
    energy += static_cast<double>(sample) * sample;
  }
  // An exact test is enough, because even the smallest float has a non-zero square in double. A
  // file with zero frames also ends here, before the division below.
  if (energy == 0.0) Fail(std::string(path) + " is silent");
  std::printf("%ld frames, finite, RMS %g\n", frames, std::sqrt(energy / x.samples.size()));
  return 0;
}

int Differ(const char* a, const char* b) {
  const Audio x = Read(a), y = Read(b);
  if (x.frames() != y.frames()) Fail("the two files differ in length");
  double energy = 0.0, difference = 0.0;
  for (std::size_t k = 0; k < x.frames(); ++k) {
    energy += static_cast<double>(x.at(k, 0)) * x.at(k, 0);
    const double d = static_cast<double>(x.at(k, 0)) - y.at(k, 0);
    difference += d * d;
  }
  // A silent first file gives 0 and so counts as no difference. Energies of 0.04 and 4 give
  // sqrt(0.01) = 0.1, well above the limit of 0.01.
  const double ratio = energy > 0.0 ? std::sqrt(difference / energy) : 0.0;
  std::printf("relative RMS difference %g\n", ratio);
  if (ratio < 0.01) Fail("the outputs are (nearly) the same");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "same" && (argc == 4 || argc == 5)) {
    // atof returns 0 for text that is not a number, which selects the bitwise comparison.
    return Same(argv[2], argv[3], argc == 5 ? std::atof(argv[4]) : 0.0);
  }
  if (command == "sane" && argc == 4) return Sane(argv[2], std::atol(argv[3]));
  if (command == "differ" && argc == 4) return Differ(argv[2], argv[3]);
  std::fprintf(stderr, "usage: see the head of tests/plugins/audio_check.cc\n");
  return 2;
}
