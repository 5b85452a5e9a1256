/*
 * Makes repeatable interleaved test signals, moves them to and from sound files with libsndfile,
 * and runs the module on them in memory to give reference output. The bit depth from BitsOf sets
 * both the grid the generated values are rounded to and the scale of the codes written, so a
 * generated stream survives the trip through a file exactly. Both direct runs keep one order:
 * create the instance, initialise it, apply the settings, process block by block, destroy it.
 * Streams are interleaved at the interfaces here; the stereo run splits them into planes for the
 * module and joins the result again.
 */
#include "tests/tools/test_audio.h"

#include <cmath>
#include <stdexcept>

#include "adapter/stereo_process.h"
#include "interface/exports.h"

namespace zvk_test {

// Zero stands for float, and callers test for it before using the depth as a scale.
int BitsOf(SampleType type) {
  switch (type) {
    case SampleType::Pcm16:
      return 16;
    case SampleType::Pcm24:
      return 24;
    case SampleType::Float:
      return 0;
  }
  return 0;
}

// The tone goes to the last channel, which is channel 0 of a mono stream. Only a two-channel
// stream gets the rumble; with more channels, those before the last stay at zero.
std::vector<float> MakeStream(int channels, int rate, int frames, SampleType type,
                              std::uint32_t seed) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<float> out(static_cast<std::size_t>(channels) * frames);
  std::uint32_t noise = seed * 2654435761u + 1;
  const int bits = BitsOf(type);
  // Rounds to the nearest code and scales back: for 16 bits, 0.1 becomes 3276.8, then 3277 /
  // 32768. Nothing is clamped here, so the signals must stay below full scale. A float holds each
  // 16- and 24-bit code exactly.
  auto onGrid = [bits](double x) {
    if (bits == 0) return static_cast<float>(x);
    double full = std::ldexp(1.0, bits - 1);
    // + 0.0 turns a rounded -0 into the +0 that a PCM code of 0 reads back as.
    return static_cast<float>((std::nearbyint(x * full) + 0.0) / full);
  };
  for (int k = 0; k < frames; ++k) {
    // Time is worked out afresh from the frame number, so no rounding error builds up along the
    // stream.
    double t = static_cast<double>(k) / rate;
    noise = noise * 1664525u + 1013904223u;
    // The upper 24 bits of the state run from 0 to 16777215, which maps to -1 up to just below 1.
    double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    // Bursts of a 180 Hz harmonic tone, four per second.
    double burst = std::sin(kPi * std::fmod(t * 4.0 + seed * 0.1, 1.0));
    double tone = 0.0;
    for (int h = 1; h <= 6; ++h) tone += std::sin(2.0 * kPi * 180.0 * h * t) / h;
    // The six harmonics add to at most 2.45, so the peak stays under 0.25 * 2.45 + 0.01, about
    // 0.62.
    double primary = 0.25 * burst * burst * tone + 0.01 * white;
    out[static_cast<std::size_t>(k) * channels + (channels - 1)] = onGrid(primary);
    if (channels == 2) {
      // Rumble at 45 and 90 Hz swelling over one second.
      double swell = 0.5 - 0.5 * std::cos(2.0 * kPi * t);
      // The bound is 0.6 * 1 * 1.5 = 0.9, still below full scale.
      double rumble = 0.6 * swell *
                      (std::sin(2.0 * kPi * 45.0 * t) + 0.5 * std::sin(2.0 * kPi * 90.0 * t + 0.3));
      out[static_cast<std::size_t>(k) * channels] = onGrid(rumble);
    }
  }
  return out;
}

std::vector<float> ChannelOf(const std::vector<float>& interleaved, int channels, int channel) {
  // The division drops an incomplete last frame.
  std::vector<float> out(interleaved.size() / channels);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = interleaved[k * channels + channel];
  return out;
}

// For PCM the samples must already be on the grid of the type and lie in [-1, 1): the conversion
// truncates and does not clamp.
bool WriteWav(const std::string& path, const std::vector<float>& interleaved, int channels,
              int rate, SampleType type, int major) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  const int bits = BitsOf(type);
  info.format = major | (bits == 16   ? SF_FORMAT_PCM_16
                         : bits == 24 ? SF_FORMAT_PCM_24
                                      : SF_FORMAT_FLOAT);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / channels);
  sf_count_t written = 0;
  if (bits == 0) {
    written = sf_writef_float(file, interleaved.data(), frames);
  } else {
    // Codes, left-justified as libsndfile's int interface takes them.
    std::vector<int> codes(interleaved.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      // At 16 bits, -0.5 becomes code -16384, and the shift by 16 gives -1073741824. Shifting as
      // unsigned avoids a left shift of a negative number.
      auto code =
          static_cast<std::int64_t>(std::ldexp(static_cast<double>(interleaved[i]), bits - 1));
      codes[i] = static_cast<int>(static_cast<std::uint32_t>(code) << (32 - bits));
    }
    written = sf_writef_int(file, codes.data(), frames);
  }
  // The close comes first in the condition so that the file is closed even when too few frames
  // were written.
  return sf_close(file) == 0 && written == frames;
}

// Fills just one of the two vectors: samples for a float file, codes for other subtypes. A file
// that can't be opened throws.
ReadBack ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  ReadBack result;
  result.channels = info.channels;
  result.rate = info.samplerate;
  result.format = info.format;
  std::size_t samples = static_cast<std::size_t>(info.frames) * info.channels;
  int subtype = info.format & SF_FORMAT_SUBMASK;
  if (subtype == SF_FORMAT_FLOAT) {
    result.samples.resize(samples);
    sf_readf_float(file, result.samples.data(), info.frames);
  } else {
    // libsndfile's int read puts the code in the top bits, so the shift right restores it with its
    // sign: -1073741824 >> 16 is -16384. A subtype other than 16-bit or float is taken as 24-bit.
    int shift = subtype == SF_FORMAT_PCM_16 ? 16 : 8;
    std::vector<int> codes(samples);
    sf_readf_int(file, codes.data(), info.frames);
    result.codes.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) result.codes[i] = codes[i] >> shift;
  }
  sf_close(file);
  return result;
}

std::vector<float> ProcessDirectly(const std::vector<float>& interleaved, int channels, int rate,
                                   int buffer, const std::vector<DirectSetting>& settings) {
  IZVKTechWrapper* instance = ZVKCreateTechInstance();
  if (instance == nullptr) throw std::runtime_error("no instance");
  instance->Initialize(static_cast<std::uint32_t>(rate), static_cast<std::uint32_t>(channels), 1,
                       true);
  for (const DirectSetting& setting : settings) instance->SetParameter(setting.id, setting.value);
  // The module is handed a copy, so the caller's samples can't change.
  std::vector<float> input = interleaved;
  std::vector<float> output(interleaved.size());
  const std::size_t frames = interleaved.size() / channels;
  // The buffer size must be above zero or the loop would not advance. With 1000 frames and buffers
  // of 480, the blocks are 480, 480 and 40.
  for (std::size_t first = 0; first < frames; first += buffer) {
    auto count = static_cast<std::uint32_t>(std::min<std::size_t>(buffer, frames - first));
    instance->Process(input.data() + first * channels, count, output.data() + first * channels);
  }
  ZVKDestroyTechInstance(instance);
  return output;
}

std::vector<float> ProcessStereoDirectly(const std::vector<float>& programme,
                                         const std::vector<float>& reference, int referenceChannels,
                                         int rate, int buffer,
                                         const std::vector<DirectSetting>& settings) {
  IZVKTechWrapper* instance = ZVKCreateTechInstance();
  if (instance == nullptr) throw std::runtime_error("no instance");
  instance->Initialize(static_cast<std::uint32_t>(rate), 2, 1, true);
  for (const DirectSetting& setting : settings) instance->SetParameter(setting.id, setting.value);
  const std::size_t frames = programme.size() / 2;
  // Takes one channel out into its own plane. The length comes from the programme, so the
  // reference must have at least as many frames.
  const auto planar = [frames](const std::vector<float>& interleaved, int channels, int channel) {
    std::vector<float> one(frames);
    for (std::size_t k = 0; k < frames; ++k) one[k] = interleaved[k * channels + channel];
    return one;
  };
  const std::vector<float> left = planar(programme, 2, 0);
  const std::vector<float> right = planar(programme, 2, 1);
  // A plane left empty here becomes a null pointer in the buffers below, which is how a missing
  // reference channel is passed.
  std::vector<float> ref0, ref1;
  if (referenceChannels > 0) ref0 = planar(reference, referenceChannels, 0);
  if (referenceChannels > 1) ref1 = planar(reference, referenceChannels, 1);
  std::vector<float> outLeft(frames), outRight(frames);
  for (std::size_t first = 0; first < frames; first += buffer) {
    auto count = static_cast<std::uint32_t>(std::min<std::size_t>(buffer, frames - first));
    // The planes hold one sample per frame, so the offset is the frame number, with no channel
    // factor.
    const ZVKStereoBuffers buffers{{left.data() + first, right.data() + first},
                                   {ref0.empty() ? nullptr : ref0.data() + first,
                                    ref1.empty() ? nullptr : ref1.data() + first},
                                   {outLeft.data() + first, outRight.data() + first}};
    if (!ZVKProcessStereo(instance, buffers, count)) throw std::runtime_error("stereo refused");
  }
  ZVKDestroyTechInstance(instance);
  return Interleaved(outLeft, outRight);
}

// The left side sets the length; the right must be at least as long.
std::vector<float> Interleaved(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> both(2 * left.size());
  for (std::size_t k = 0; k < left.size(); ++k) {
    both[2 * k] = left[k];
    both[2 * k + 1] = right[k];
  }
  return both;
}

std::int32_t NearestCode(float sample, int bits) {
  const double full = std::ldexp(1.0, bits - 1);
  // In the default rounding mode ties go to the even code: at 16 bits, 0.5 / 32768 gives 0 and 1.5
  // / 32768 gives 2.
  double code = std::nearbyint(static_cast<double>(sample) * full);
  // The limits are applied while the value is still a double. A sample of 1.0 gives 32768 and is
  // held at 32767, while -1.0 gives -32768, which fits.
  if (code > full - 1) return static_cast<std::int32_t>(full - 1);
  if (code < -full) return static_cast<std::int32_t>(-full);
  return static_cast<std::int32_t>(code);
}

}  // namespace zvk_test
