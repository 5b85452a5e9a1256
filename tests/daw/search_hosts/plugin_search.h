// Where DAWs look for CLAP and VST3 plugins when no path is given, and the
// test run that both search hosts print a fingerprint of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace search_hosts {

// CLAP: CLAP_PATH first, then ~/.clap and /usr/lib/clap (Linux), or
// %LOCALAPPDATA%\Programs\Common\CLAP and %COMMONPROGRAMFILES%\CLAP (Windows).
std::vector<std::string> ClapSearchPath();
// VST3: ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3 (Linux), or
// %LOCALAPPDATA%\Programs\Common\VST3 and %COMMONPROGRAMFILES%\VST3 (Windows).
std::vector<std::string> Vst3SearchPath();

// Every entry named *`suffix` under the directories, in search order,
// without descending into a match (a VST3 bundle is a directory).
std::vector<std::string> FindBySuffix(const std::vector<std::string>& directories,
                                      const std::string& suffix);

// The test run: 2 s at 48 kHz of a tone over a sidechain of noise, then hum,
// in blocks of 480 frames.
constexpr double kRate = 48000.0;
constexpr std::uint32_t kFrames = 96000;
constexpr std::uint32_t kBlock = 480;

// FNV-1a over the samples' bit patterns, as 16 hex digits.
std::string Fingerprint(const std::vector<float>& samples);

}  // namespace search_hosts
