/*
 * Drives one module instance for a host and keeps its controls and meters. Setters store host
 * values in atomics and raise controlsChanged_; the next Process or ProcessStereo converts them
 * into moduleControls_, where the module's control ports point, then connects the audio buffers
 * and runs the module. Frames and reference energy add up across blocks until a meter interval is
 * full, when UpdateMeters publishes the engine's state to the atomics and to meterChannel_.
 * Construction only connects the control ports; the module itself is activated by Reset, which a
 * successful Activate ends with.
 */
#include "plugins/daw/daw_processor.h"

#include <cmath>
#include <new>

namespace zvk_daw {

namespace {

constexpr const zvk_plugins::PluginInfo& InfoOf(PluginVariant variant) {
  switch (variant) {
    case PluginVariant::Sidechain:
      return zvk_plugins::kSidechainPlugin;
    case PluginVariant::Stereo:
      return zvk_plugins::kStereoPlugin;
    case PluginVariant::Mono:
      break;
  }
  return zvk_plugins::kMonoPlugin;
}

// Amplitude to dB within limits: 4 gives about 12.04, and 100 gives 40, cut to `high` when that is
// 24. The negated test sends NaN to `low` along with zero and negative values, which have no
// logarithm.
float ClampedDb(float linear, float low, float high) {
  if (!(linear > 0.0f)) return low;
  const float db = 20.0f * std::log10(linear);
  return db < low ? low : (db > high ? high : db);
}

}  // namespace

std::unique_ptr<DawProcessor> DawProcessor::Create(PluginVariant variant, double sampleRate) {
  auto module = zvk_plugins::ModulePlugin::Create(InfoOf(variant), sampleRate);
  if (module == nullptr) return nullptr;
  try {
    // The constructor is private, so make_unique cannot reach it. If new throws, a unique_ptr
    // still owns the module and frees it.
    return std::unique_ptr<DawProcessor>(new DawProcessor(variant, std::move(module)));
  } catch (...) {
    return nullptr;  // out of memory: no processor, nothing thrown into the host
  }
}

DawProcessor::DawProcessor(PluginVariant variant, std::unique_ptr<zvk_plugins::ModulePlugin> module)
    : variant_(variant), module_(std::move(module)) {
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    controls_[i].store(kDawParameters[i].defaultValue, std::memory_order_relaxed);
  }
  for (std::uint32_t i = 0; i < kMeterCount; ++i) {
    meters_[i].store(kDawParameters[kControlCount + i].defaultValue, std::memory_order_relaxed);
  }
  const zvk_plugins::PluginInfo& info = InfoOf(variant);
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    // The module keeps these addresses inside this object, so a DawProcessor must stay where it
    // was built. The array holds zeros until the first block, when controlsChanged_, initially
    // true, has it filled.
    module_->ConnectPort(info.firstControlPort + i, &moduleControls_[i]);
  }
  meterIntervalFrames_ = module_->streamRate() / 1000 * kMeterIntervalMs;
}

DawProcessor::~DawProcessor() = default;

bool DawProcessor::Activate(double sampleRate) {
  if (zvk_plugins::StreamRate(sampleRate) != module_->streamRate()) {
    // The new instance is created and connected before it replaces the old one, so a failure
    // returns with the old module, its meters and its state untouched.
    auto module = zvk_plugins::ModulePlugin::Create(InfoOf(variant_), sampleRate);
    if (module == nullptr) return false;
    const zvk_plugins::PluginInfo& info = InfoOf(variant_);
    for (std::uint32_t i = 0; i < kControlCount; ++i) {
      module->ConnectPort(info.firstControlPort + i, &moduleControls_[i]);
    }
    module_ = std::move(module);
  }
  Reset();
  return true;
}

void DawProcessor::Reset() {
  module_->Activate();
  meterIntervalFrames_ = module_->streamRate() / 1000 * kMeterIntervalMs;
  // The frame count and the energy are cleared together, because their quotient is the reference's
  // mean square. The interval above is worked out again since Activate may have changed the
  // module.
  framesSinceMeters_ = 0;
  referenceEnergy_ = 0.0;
  for (std::uint32_t i = 0; i < kMeterCount; ++i) {
    meters_[i].store(kDawParameters[kControlCount + i].defaultValue, std::memory_order_relaxed);
  }
  meterChannel_.Write(MeterSnapshot{});
}

float DawProcessor::Parameter(std::uint32_t id) const {
  if (id < kControlCount) return controls_[id].load(std::memory_order_relaxed);
  if (id < kParameterCount) return meters_[id - kControlCount].load(std::memory_order_relaxed);
  return 0.0f;
}

void DawProcessor::SetParameter(std::uint32_t id, float value) {
  if (id >= kControlCount) return;
  controls_[id].store(HeldValue(id, value), std::memory_order_relaxed);
  // Raised after the value is stored: the release pairs with the acquire in TakeChangedControls,
  // so a block that sees the flag also sees the value. Raised earlier, it could be consumed with
  // the old value still in place.
  controlsChanged_.store(true, std::memory_order_release);
}

void DawProcessor::Process(const float* main, const float* sidechain, float* output,
                           std::uint32_t frames) {
  // Leaving before the flag is taken keeps a pending change for the next real block, and a zero
  // frame count never reaches the meters' division.
  if (output == nullptr || frames == 0) return;
  // The module's ports change only here, so it reads them only then.
  const bool changed = TakeChangedControls();
  const zvk_plugins::PluginInfo& info = InfoOf(variant_);
  if (info.referencePort != zvk_plugins::kNoPort) {
    module_->ConnectPort(info.referencePort, const_cast<float*>(sidechain));
  }
  module_->ConnectPort(info.primaryPort, const_cast<float*>(main));
  module_->ConnectPort(info.outputPort, output);
  // Read before the run: the output may be the sidechain's buffer.
  if (info.referencePort != zvk_plugins::kNoPort) AddReference(sidechain, nullptr, frames);
  module_->Run(frames, changed);
  CountMeterFrames(frames);
}

bool DawProcessor::TakeChangedControls() {
  // The module's ports take the module's integers; bypass is inverted here.
  // A plain load first: the exchange, a locked instruction, only when a
  // control has changed.
  if (!controlsChanged_.load(std::memory_order_relaxed) ||
      !controlsChanged_.exchange(false, std::memory_order_acquire)) {
    return false;
  }
  // The flag is already down here, so a control set during this loop raises it again and is picked
  // up by the next block. Clearing it after the loop could lose that change.
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    moduleControls_[i] =
        static_cast<float>(ModuleValue(i, controls_[i].load(std::memory_order_relaxed)));
  }
  return true;
}

void DawProcessor::AddReference(const float* first, const float* second, std::uint32_t frames) {
  if (first == nullptr) return;  // no reference: silence
  // Summed apart so the block can be checked before it joins the running total. In double, the
  // square of any finite float stays finite.
  double energy = 0.0;
  if (second == nullptr) {
    for (std::uint32_t i = 0; i < frames; ++i) energy += static_cast<double>(first[i]) * first[i];
  } else {
    for (std::uint32_t i = 0; i < frames; ++i) {
      const double mean = 0.5 * (static_cast<double>(first[i]) + second[i]);
      energy += mean * mean;
    }
  }
  // A non-finite sample leaves the meter at its floor for this interval
  // rather than carrying NaN into the next.
  if (std::isfinite(energy)) referenceEnergy_ += energy;
}

void DawProcessor::CountMeterFrames(std::uint32_t frames) {
  framesSinceMeters_ += frames;
  if (framesSinceMeters_ >= meterIntervalFrames_) {
    // Must run before the resets, as it divides by framesSinceMeters_. With a 480-frame interval
    // and blocks of 256, it runs after 512 frames and averages over all 512; the surplus 32 are
    // not carried over.
    UpdateMeters();
    framesSinceMeters_ = 0;
    referenceEnergy_ = 0.0;
  }
}

void DawProcessor::ProcessStereo(const float* const main[2], const float* const sidechain[2],
                                 float* const output[2], std::uint32_t frames) {
  if (output[0] == nullptr || output[1] == nullptr || frames == 0) return;
  // The module's ports change only here, so it reads them only then.
  const bool changed = TakeChangedControls();
  const zvk_plugins::PluginInfo& info = InfoOf(variant_);
  // These ports are connected without the kNoPort test of Process, so this call is for the Stereo
  // variant only.
  module_->ConnectPort(info.referencePort, const_cast<float*>(sidechain[0]));
  module_->ConnectPort(info.secondReferencePort, const_cast<float*>(sidechain[1]));
  module_->ConnectPort(info.primaryPort, const_cast<float*>(main[0]));
  module_->ConnectPort(info.secondPrimaryPort, const_cast<float*>(main[1]));
  module_->ConnectPort(info.outputPort, output[0]);
  module_->ConnectPort(info.secondOutputPort, output[1]);
  AddReference(sidechain[0], sidechain[1], frames);
  module_->Run(frames, changed);
  CountMeterFrames(frames);
}

void DawProcessor::UpdateMeters() {
  ZVKEngineSnapshot engine{};
  // On failure the last published meters stay, though the caller still starts a new interval.
  if (!module_->Inspect(&engine)) return;
  const float mix = engine.curvesValid ? engine.mixCurveMean : 0.0f;
  const float lift = engine.curvesValid
                         ? ClampedDb(engine.gainCurveMean, kLiftMeterMinimumDb, kLiftMeterMaximumDb)
                         : 0.0f;
  // Bands 1 to 5 are the adaptive ones; the mix blends their gains with unity.
  float bandGain = 0.0f;
  for (int band = 1; band <= 5; ++band) bandGain += engine.bandGain[band];
  bandGain /= 5.0f;
  // With a mix of 0.5 and a mean band gain of 3 this is 2, shown as about 6.02 dB. With no valid
  // curves the mix is 0, which gives unity and 0 dB.
  const float applied = 1.0f + mix * (bandGain - 1.0f);
  meters_[kMeterLiftDb - kControlCount].store(lift, std::memory_order_relaxed);
  meters_[kMeterGainState - kControlCount].store(static_cast<float>(engine.gainState),
                                                 std::memory_order_relaxed);
  meters_[kMeterMixPercent - kControlCount].store(mix * 100.0f, std::memory_order_relaxed);
  meters_[kMeterBandLevelDb - kControlCount].store(
      ClampedDb(applied, -kBandMeterRangeDb, kBandMeterRangeDb), std::memory_order_relaxed);

  MeterSnapshot snapshot;
  // The energy is already squared, hence 10 and not 20 in the logarithm: a steady 0.5 has a mean
  // square of 0.25, about -6.02 dB.
  const double meanSquare = referenceEnergy_ / static_cast<double>(framesSinceMeters_);
  snapshot.referenceDb =
      meanSquare > 0.0 ? static_cast<float>(10.0 * std::log10(meanSquare)) : kReferenceMeterFloorDb;
  if (!(snapshot.referenceDb > kReferenceMeterFloorDb))
    snapshot.referenceDb = kReferenceMeterFloorDb;
  snapshot.liftDb = lift;
  snapshot.gainState = static_cast<float>(engine.gainState);
  for (int band = 0; band < kEditorBandCount; ++band) {
    snapshot.bandDb[band] = engine.curvesValid ? ClampedDb(engine.appliedBandGain[band],
                                                           -kBandMeterRangeDb, kBandMeterRangeDb)
                                               : 0.0f;
  }
  meterChannel_.Write(snapshot);
}

ControlValues DawProcessor::Controls() const {
  ControlValues values{};
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    // Reads the atomics and not moduleControls_, so a saved state includes changes no block has
    // taken up yet.
    values[i] = ModuleValue(i, controls_[i].load(std::memory_order_relaxed));
  }
  return values;
}

void DawProcessor::SetControls(const ControlValues& values) {
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    controls_[i].store(HostValue(i, values[i]), std::memory_order_relaxed);
  }
  // One flag after all the stores. A block that overlaps them may run with a mix of old and new
  // controls, and this makes the next one read the full set.
  controlsChanged_.store(true, std::memory_order_release);
}

std::size_t DawProcessor::SaveState(char* out, std::size_t capacity) const {
  return WriteState(Controls(), out, capacity);
}

bool DawProcessor::LoadState(std::string_view state) {
  ControlValues values{};
  // Parsed into a local first, so a refused state never reaches the controls.
  if (!ReadState(state, &values)) return false;
  SetControls(values);
  return true;
}

bool DawProcessor::LoadPreset(std::uint32_t index) {
  const auto presets = FactoryPresets();
  if (index >= presets.size()) return false;
  SetControls(presets[index].values);
  return true;
}

std::uint32_t DawProcessor::streamRate() const { return module_->streamRate(); }

}  // namespace zvk_daw
