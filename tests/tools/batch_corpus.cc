/*
 * Derives each file's format, rate, channel count, length, path and signal seed from its index
 * alone, so the corpus needs no random state and comes out the same again. Good files are
 * generated and encoded first; the broken ones follow, either made whole and then shortened on
 * disk or written as plain bytes. The list is sorted at the end, since generation order is not
 * path order.
 */
#include "tests/tools/batch_corpus.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/tools/test_audio.h"

namespace zvk_test {
namespace {

namespace fs = std::filesystem;

struct Shape {
  const char* extension;
  int major;
  // Picks the generated samples and the stored encoding, except for Ogg, which is stored as Vorbis
  // whatever this says.
  SampleType type;
};

// Vorbis is lossy and slow to encode: one file in eleven.
constexpr std::array<Shape, 11> kShapes = {{
    {"wav", SF_FORMAT_WAV, SampleType::Pcm16},
    {"flac", SF_FORMAT_FLAC, SampleType::Pcm16},
    {"wav", SF_FORMAT_WAV, SampleType::Pcm24},
    {"aiff", SF_FORMAT_AIFF, SampleType::Pcm16},
    {"wav", SF_FORMAT_WAV, SampleType::Float},
    {"flac", SF_FORMAT_FLAC, SampleType::Pcm24},
    {"caf", SF_FORMAT_CAF, SampleType::Float},
    {"ogg", SF_FORMAT_OGG, SampleType::Float},
    {"wav", SF_FORMAT_WAV, SampleType::Pcm16},
    {"au", SF_FORMAT_AU, SampleType::Pcm24},
    {"w64", SF_FORMAT_W64, SampleType::Pcm16},
}};

// The engine's rates and some it maps onto them.
constexpr std::array<int, 10> kRates = {8000,  11025, 16000, 22050, 24000,
                                        32000, 44100, 48000, 12000, 96000};

void Write(const fs::path& path, const std::vector<float>& samples, int channels, int rate,
           const Shape& shape) {
  fs::create_directories(path.parent_path());
  bool written = false;
  if (shape.major == SF_FORMAT_OGG) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file != nullptr) {
      // The samples are interleaved, so a frame is one sample from each channel.
      const auto frames = static_cast<sf_count_t>(samples.size() / channels);
      written = sf_writef_float(file, samples.data(), frames) == frames;
      // sf_close comes first in the condition so that the file is closed even after a short write.
      written = sf_close(file) == 0 && written;
    }
  } else {
    written = WriteWav(path.string(), samples, channels, rate, shape.type, shape.major);
  }
  if (!written) throw std::runtime_error("cannot write " + path.string());
}

// Only the tail goes: a header at the front keeps the length it had before the cut.
void CutTo(const fs::path& path, double fraction) {
  const auto size = fs::file_size(path);
  fs::resize_file(path, static_cast<std::uintmax_t>(static_cast<double>(size) * fraction));
}

}  // namespace

std::vector<CorpusFile> WriteCorpus(const std::string& dir, int count, double seconds,
                                    bool broken) {
  std::vector<CorpusFile> files;
  for (int i = 0; i < count; ++i) {
    // With i = 7: an Ogg file at 22050 Hz (7 / 2 = 3), mono, 1.25 times `seconds` long, named
    // set3/take7.ogg.
    const Shape& shape = kShapes[static_cast<std::size_t>(i) % kShapes.size()];
    const int rate = kRates[static_cast<std::size_t>(i / 2) % kRates.size()];
    const int channels = 1 + (i / 3) % 2;
    const double length = seconds * (1.0 + 0.125 * (i % 5));
    // At least one frame, even when `seconds` is zero or tiny.
    const int frames = std::max(1, static_cast<int>(length * rate));
    // Up to two levels of directories.
    std::string name = "set" + std::to_string(i % 4) + "/";
    if (i % 3 == 0) name += "part" + std::to_string(i % 2) + "/";
    name += "take" + std::to_string(i) + "." + shape.extension;
    Write(fs::path(dir) / name,
          MakeStream(channels, rate, frames, shape.type, static_cast<std::uint32_t>(100 + i)),
          channels, rate, shape);
    files.push_back({name, CorpusKind::Good, length});
  }
  if (broken) {
    // Entries 0 and 1 must stay WAV and FLAC to match the names below.
    const Shape wav = kShapes[0];
    const Shape flac = kShapes[1];
    Write(fs::path(dir) / "broken/truncated.wav", MakeStream(2, 16000, 16000, wav.type, 7), 2,
          16000, wav);
    CutTo(fs::path(dir) / "broken/truncated.wav", 0.6);
    files.push_back({"broken/truncated.wav", CorpusKind::Truncated, 1.0});
    Write(fs::path(dir) / "broken/cut.flac", MakeStream(1, 48000, 48000, flac.type, 8), 1, 48000,
          flac);
    CutTo(fs::path(dir) / "broken/cut.flac", 0.5);
    files.push_back({"broken/cut.flac", CorpusKind::CutFlac, 1.0});
    // The writes above have already made the directory; an ofstream would not.
    std::ofstream(fs::path(dir) / "broken/notes.wav") << "not a sound\n";
    files.push_back({"broken/notes.wav", CorpusKind::NotAudio, 0.0});
    // Opening the stream is enough to leave a file of zero bytes.
    std::ofstream(fs::path(dir) / "broken/empty.flac");
    files.push_back({"broken/empty.flac", CorpusKind::Empty, 0.0});
  }
  // Paths compare as text, so take10 sorts before take2 in the same directory.
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace zvk_test
