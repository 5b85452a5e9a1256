// A technology for testing the base class: its hooks write what they were
// called with into a transcript and answer from a small parameter store.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "interface/tech_wrapper.h"

class RecordingWrapper : public ZVKTechWrapper {
 public:
  using Transcript = std::vector<std::string>;

  // The transcript may live outside the object, to be read after it died.
  explicit RecordingWrapper(Transcript* transcript = nullptr)
      : transcript_(transcript != nullptr ? transcript : &ownTranscript_) {}
  ~RecordingWrapper() override { Note("destroyed"); }

  Transcript& transcript() { return *transcript_; }
  void Note(const std::string& line) { transcript_->push_back(line); }

  // Ids above this are rejected by DoSetParameter and DoGetParameter.
  std::uint32_t highestId = 16;
  bool initializeResult = true;
  // Run inside the hooks, after recording; may throw or re-enter.
  std::function<void()> onInitialize, onSetParameter, onProcess;

  const std::uint8_t* GetTechId() override {
    static constexpr std::uint8_t kId[16] = {1};
    return kId;
  }

  bool DoInitialize(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t info,
                    bool restoreDefaults) override {
    Note("DoInitialize " + std::to_string(sampleRate) + " " + std::to_string(channels) + " " +
         std::to_string(info) + " " + std::to_string(restoreDefaults) +
         (IsInitialized() ? " while initialised" : ""));
    if (onInitialize) onInitialize();
    return initializeResult;
  }

  bool DoSetParameterData(std::uint32_t id, const std::uint8_t* data, std::uint32_t size) override {
    std::string line = "DoSetParameterData " + std::to_string(id) + " [";
    for (std::uint32_t i = 0; i < size; ++i) {
      // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) on a
      // temporary built from a C string plus a std::string.
      if (i != 0) line += ' ';
      line += std::to_string(data[i]);
    }
    Note(line + "]" + (data == nullptr ? " null" : ""));
    return ZVKTechWrapper::DoSetParameterData(id, data, size);
  }

  bool DoSetParameter(std::uint32_t id, std::int32_t value) override {
    Note("DoSetParameter " + std::to_string(id) + " " + std::to_string(value));
    if (onSetParameter) onSetParameter();
    if (id > highestId) return false;
    values_[id] = value;
    return true;
  }

  bool DoGetParameter(std::uint32_t id, std::int32_t* value) override {
    if (id > highestId) return false;
    *value = values_[id];
    return true;
  }

  bool DoProcess(float* input, std::uint32_t frameCount, float* output) override {
    char line[96];
    std::snprintf(line, sizeof line, "DoProcess %p %u %p", static_cast<void*>(input), frameCount,
                  static_cast<void*>(output));
    Note(line);
    if (onProcess) onProcess();
    return true;
  }

  // The base's lock, for tests that must free it after a failure.
  zvk::platform::CriticalSection& lockForTesting() { return lock; }
  std::size_t queuedForTesting() const { return pendingQueue.size(); }

 private:
  Transcript ownTranscript_;
  Transcript* transcript_;
  std::map<std::uint32_t, std::int32_t> values_;
};
