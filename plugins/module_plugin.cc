#include "plugins/module_plugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "adapter/stereo_process.h"
#include "interface/exports.h"

namespace zvk_plugins {

std::uint32_t StreamRate(double hostRate) {
  if (!(hostRate > 0.0)) return 0;
  if (hostRate >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::llround(hostRate));
}

std::unique_ptr<ModulePlugin> ModulePlugin::Create(const PluginInfo& plugin, double hostRate) {
  try {
    IZVKTechWrapper* instance = ZVKCreateTechInstance();
    if (instance == nullptr) return nullptr;
    std::unique_ptr<ModulePlugin> created;
    try {
      created.reset(new ModulePlugin(plugin, StreamRate(hostRate), instance));
    } catch (...) {
      ZVKDestroyTechInstance(instance);
      throw;
    }
    created->SizeModuleBuffer();
    created->Activate();
    return created;
  } catch (...) {
    // A plugin may not throw into its host (the module's construction can
    // throw std::bad_alloc or CAtlException): no instance is the answer.
    return nullptr;
  }
}

ModulePlugin::ModulePlugin(const PluginInfo& plugin, std::uint32_t rate, IZVKTechWrapper* instance)
    : plugin_(plugin),
      rate_(rate),
      instance_(instance),
      interleaved_(new float[kChunkFrames * plugin.channels]()),
      processed_(new float[kChunkFrames * plugin.channels]()) {}

ModulePlugin::~ModulePlugin() { ZVKDestroyTechInstance(instance_); }

void ModulePlugin::ConnectPort(std::uint32_t port, void* data) {
  if (port == plugin_.referencePort) {
    reference_ = static_cast<const float*>(data);
  } else if (port == plugin_.primaryPort) {
    primary_ = static_cast<const float*>(data);
  } else if (port == plugin_.outputPort) {
    output_ = static_cast<float*>(data);
  } else if (port == plugin_.secondReferencePort) {
    secondReference_ = static_cast<const float*>(data);
  } else if (port == plugin_.secondPrimaryPort) {
    secondPrimary_ = static_cast<const float*>(data);
  } else if (port == plugin_.secondOutputPort) {
    secondOutput_ = static_cast<float*>(data);
  } else if (port >= plugin_.firstControlPort && port - plugin_.firstControlPort < kControlCount) {
    controls_[port - plugin_.firstControlPort] = static_cast<const float*>(data);
  }
}

void ModulePlugin::SizeModuleBuffer() {
  // The module grows its buffer in Process to the longest call so far, so
  // one call of the longest length this plugin makes, on silence, sizes it
  // for good; the Initialize of Activate clears what it left in the engine.
  instance_->Initialize(rate_, plugin_.channels, 1, true);
  // The stereo mode keeps no buffer of its own.
  if (plugin_.variant == PluginVariant::Stereo) return;
  // Two channels are handed over channel after channel (the host's buffers
  // copied whole, not interleaved); the instance keeps the switch.
  if (plugin_.channels == 2) instance_->SetParameter(ParamPlanarInput, 1);
  instance_->Process(interleaved_.get(), kChunkFrames, processed_.get());
}

void ModulePlugin::Activate() {
  instance_->Initialize(rate_, plugin_.channels, 1, true);
  lastCallFrames_ = 0;
  // Every control is set, a control at its default too: the module takes a
  // set percentage p as p/100 + 0.001, not as its initial level, so a
  // control left unset would sound different from the same value set, and
  // the output would depend on whether the control had ever been moved.
  // Setting the reference gain also returns the part above 24 dB, which
  // the instance keeps across Initialize, to the port's value.
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    const float value = PortValue(i);
    portBits_[i] = std::bit_cast<std::uint32_t>(value);
    applied_[i] = ControlValue(kControlPorts[i], value);
    instance_->SetParameter(kControlPorts[i].id, applied_[i]);
  }
}

float ModulePlugin::PortValue(std::uint32_t i) const {
  return controls_[i] != nullptr ? *controls_[i] : std::numeric_limits<float>::quiet_NaN();
}

void ModulePlugin::ApplyControls() {
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    const float port = PortValue(i);
    const auto bits = std::bit_cast<std::uint32_t>(port);
    if (bits == portBits_[i]) continue;
    portBits_[i] = bits;
    const std::int32_t value = ControlValue(kControlPorts[i], port);
    if (value == applied_[i]) continue;
    instance_->SetParameter(kControlPorts[i].id, value);
    applied_[i] = value;
  }
}

namespace {

// Channel 0 of `count` interleaved two-channel frames, four frames a step.
void CopyFirstChannel(const float* interleaved, std::uint32_t count, float* out) {
  std::uint32_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= count; k += 4) {
    const __m128 first = _mm_loadu_ps(interleaved + 2 * k);
    const __m128 second = _mm_loadu_ps(interleaved + 2 * k + 4);
    _mm_storeu_ps(out + k, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
  }
#endif
  for (; k < count; ++k) out[k] = interleaved[2 * k];
}

}  // namespace

void ModulePlugin::Run(std::size_t frames, bool controlsMayHaveChanged) {
  if (plugin_.variant == PluginVariant::Stereo) {
    RunStereo(frames, controlsMayHaveChanged);
    return;
  }
  if (output_ == nullptr || frames == 0) return;
  const bool sidechain = plugin_.variant == PluginVariant::Sidechain;
  if (primary_ == nullptr || (sidechain && reference_ == nullptr)) {
    std::fill_n(output_, frames, 0.0f);
    return;
  }
  // Control changes take effect here, between the host's blocks.
  if (controlsMayHaveChanged) ApplyControls();
  for (std::size_t done = 0; done < frames;) {
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(kChunkFrames, frames - done));
    if (sidechain) {
      // Channel 0 the reference, then channel 1 the primary. The copy also
      // lets the output share a buffer with either input.
      float* planar = interleaved_.get();
      std::copy_n(reference_ + done, count, planar);
      std::copy_n(primary_ + done, count, planar + count);
      instance_->Process(planar, count, processed_.get());
      CopyFirstChannel(processed_.get(), count, output_ + done);
    } else {
      // One channel: the host's buffers go to the module as they are; the
      // module accepts an output that is its input.
      instance_->Process(const_cast<float*>(primary_ + done), count, output_ + done);
    }
    done += count;
    lastCallFrames_ = count;
  }
}

void ModulePlugin::RunStereo(std::size_t frames, bool controlsMayHaveChanged) {
  if (output_ == nullptr || secondOutput_ == nullptr || frames == 0) return;
  if (primary_ == nullptr || secondPrimary_ == nullptr) {
    std::fill_n(output_, frames, 0.0f);
    std::fill_n(secondOutput_, frames, 0.0f);
    return;
  }
  if (controlsMayHaveChanged) ApplyControls();
  // No sidechain: a silent reference; its left port alone: a mono one.
  const float* secondReference = reference_ != nullptr ? secondReference_ : nullptr;
  for (std::size_t done = 0; done < frames;) {
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(kChunkFrames, frames - done));
    const ZVKStereoBuffers buffers{{primary_ + done, secondPrimary_ + done},
                                   {reference_ != nullptr ? reference_ + done : nullptr,
                                    secondReference != nullptr ? secondReference + done : nullptr},
                                   {output_ + done, secondOutput_ + done}};
    ZVKProcessStereo(instance_, buffers, count);
    done += count;
    lastCallFrames_ = count;
  }
}

bool ModulePlugin::Inspect(ZVKEngineSnapshot* snapshot) const {
  return lastCallFrames_ > 0 && ZVKInspectEngine(instance_, false, lastCallFrames_, snapshot);
}

}  // namespace zvk_plugins
