// Test audio: generated signals written as exact PCM codes or floats, files
// read back as codes or floats, and the module driven directly through its
// exports as a reference for the tool.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zvk_test {

enum class SampleType { Pcm16, Pcm24, Float };

int BitsOf(SampleType type);  // 16, 24, or 0 for float

// A deterministic test stream: interleaved, `channels` channels. Channel
// `channels - 1` carries speech-like tone bursts, channel 0 of a two-channel
// stream a loud low rumble that steers the engine. Values are already on
// the grid of `type`, so writing them is exact.
std::vector<float> MakeStream(int channels, int rate, int frames, SampleType type,
                              std::uint32_t seed = 1);

// One channel of an interleaved stream.
std::vector<float> ChannelOf(const std::vector<float>& interleaved, int channels, int channel);

// Writes a WAV file (or another major format) of the given type; returns
// false on failure.
bool WriteWav(const std::string& path, const std::vector<float>& interleaved, int channels,
              int rate, SampleType type, int major = SF_FORMAT_WAV);

struct ReadBack {
  int channels = 0;
  int rate = 0;
  int format = 0;
  std::vector<float> samples;       // as float, for float files
  std::vector<std::int32_t> codes;  // right-justified PCM codes, for PCM files
};
ReadBack ReadWav(const std::string& path);

// The module fed through ZVKCreateTechInstance and the slot interface:
// Initialize(rate, channels, 1, true), the settings in order, then buffers
// of `buffer` frames. Returns the interleaved output.
struct DirectSetting {
  std::uint32_t id;
  std::int32_t value;
};
std::vector<float> ProcessDirectly(const std::vector<float>& interleaved, int channels, int rate,
                                   int buffer, const std::vector<DirectSetting>& settings = {});

// The module's stereo mode fed directly (ZVKProcessStereo), in buffers of
// `buffer` frames: `programme` interleaved left and right, `reference`
// interleaved with `referenceChannels` channels (0 for none). Returns the
// interleaved left and right output.
std::vector<float> ProcessStereoDirectly(const std::vector<float>& programme,
                                         const std::vector<float>& reference, int referenceChannels,
                                         int rate, int buffer,
                                         const std::vector<DirectSetting>& settings = {});

// Two channels of `frames` frames, interleaved: left then right.
std::vector<float> Interleaved(const std::vector<float>& left, const std::vector<float>& right);

// Nearest code of `bits` bits, ties to even, clamped: what a PCM OUT holds.
std::int32_t NearestCode(float sample, int bits);

}  // namespace zvk_test
