// The plugin record's calls: lifecycle and process.
#include "plugins/clap/plugin.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "plugins/clap/extensions.h"

namespace zvk_clap {

namespace {

// The rate the core starts at before the first activation: the parameters
// and the state work from Init on.
constexpr double kRateBeforeActivation = 44100.0;

bool PluginInit(const clap_plugin_t* plugin) { return ClapPlugin::Of(plugin)->Init(); }

void PluginDestroy(const clap_plugin_t* plugin) { delete ClapPlugin::Of(plugin); }

bool PluginActivate(const clap_plugin_t* plugin, double sampleRate, std::uint32_t, std::uint32_t) {
  return ClapPlugin::Of(plugin)->Activate(sampleRate);
}

void PluginDeactivate(const clap_plugin_t* plugin) { ClapPlugin::Of(plugin)->Deactivate(); }

bool PluginStartProcessing(const clap_plugin_t* plugin) {
  return ClapPlugin::Of(plugin)->StartProcessing();
}

void PluginStopProcessing(const clap_plugin_t* plugin) { ClapPlugin::Of(plugin)->StopProcessing(); }

void PluginReset(const clap_plugin_t* plugin) { ClapPlugin::Of(plugin)->Reset(); }

clap_process_status PluginProcess(const clap_plugin_t* plugin, const clap_process_t* process) {
  return ClapPlugin::Of(plugin)->Process(process);
}

const void* PluginGetExtension(const clap_plugin_t*, const char* id) { return Extension(id); }

void PluginOnMainThread(const clap_plugin_t*) {}

// Channel 0 of port `index`, or null when the host gives none. A port with
// more channels than declared gives its first; ports past the declared
// ones are never read.
float* ChannelOf(const clap_audio_buffer_t* ports, std::uint32_t count, std::uint32_t index) {
  if (ports == nullptr || index >= count) return nullptr;
  const clap_audio_buffer_t& port = ports[index];
  if (port.channel_count < 1 || port.data32 == nullptr) return nullptr;
  return port.data32[0];
}

// Channel 1 of port `index`, or null when the port has fewer channels.
float* SecondChannelOf(const clap_audio_buffer_t* ports, std::uint32_t count, std::uint32_t index) {
  if (ports == nullptr || index >= count) return nullptr;
  const clap_audio_buffer_t& port = ports[index];
  if (port.channel_count < 2 || port.data32 == nullptr) return nullptr;
  return port.data32[1];
}

}  // namespace

ClapPlugin::ClapPlugin(const PluginDescription& description, const clap_host_t* host)
    : record_{&description.descriptor,
              this,
              PluginInit,
              PluginDestroy,
              PluginActivate,
              PluginDeactivate,
              PluginStartProcessing,
              PluginStopProcessing,
              PluginReset,
              PluginProcess,
              PluginGetExtension,
              PluginOnMainThread},
      description_(description),
      host_(host) {
  for (std::uint32_t i = 0; i < zvk_daw::kMeterCount; ++i) {
    sentMeters_[i] = zvk_daw::kDawParameters[zvk_daw::kControlCount + i].defaultValue;
  }
}

const clap_plugin_t* ClapPlugin::Create(const PluginDescription& description,
                                        const clap_host_t* host) {
  auto* plugin = new (std::nothrow) ClapPlugin(description, host);
  return plugin != nullptr ? &plugin->record_ : nullptr;
}

ClapPlugin* ClapPlugin::Of(const clap_plugin_t* plugin) {
  return plugin != nullptr ? static_cast<ClapPlugin*>(plugin->plugin_data) : nullptr;
}

bool ClapPlugin::Init() {
  if (core_ != nullptr) return true;
  silence_.reset(new (std::nothrow) float[kSilenceFrames]());
  if (silence_ == nullptr) return false;
  if (description_.variant == zvk_plugins::PluginVariant::Stereo) {
    discard_.reset(new (std::nothrow) float[kSilenceFrames]());
    if (discard_ == nullptr) return false;
  }
  core_ = zvk_daw::DawProcessor::Create(description_.variant, kRateBeforeActivation);
  return core_ != nullptr;
}

bool ClapPlugin::Activate(double sampleRate) {
  // A rate the module can run at; activating twice is the host's error.
  if (core_ == nullptr || active_.load(std::memory_order_acquire) || !std::isfinite(sampleRate) ||
      !(sampleRate >= 1.0) || !core_->Activate(sampleRate)) {
    return false;
  }
  active_.store(true, std::memory_order_release);
  return true;
}

void ClapPlugin::Deactivate() { active_.store(false, std::memory_order_release); }

bool ClapPlugin::StartProcessing() { return active_.load(std::memory_order_acquire); }

void ClapPlugin::StopProcessing() {}

void ClapPlugin::Reset() {
  if (active_.load(std::memory_order_acquire)) core_->Reset();
}

clap_process_status ClapPlugin::Process(const clap_process_t* process) {
  if (process == nullptr) return CLAP_PROCESS_ERROR;
  const std::uint32_t frames = process->frames_count;
  float* output = ChannelOf(process->audio_outputs, process->audio_outputs_count, 0);
  // Processing before activation is the host's error: silence, and no
  // module touched.
  if (!active_.load(std::memory_order_acquire)) {
    if (output != nullptr) std::fill_n(output, frames, 0.0f);
    return CLAP_PROCESS_ERROR;
  }
  // The block's events apply from its first frame.
  ApplyEvents(process->in_events);
  SendEdits(process->out_events, 0);
  if (output == nullptr || frames == 0) return CLAP_PROCESS_CONTINUE;
  process->audio_outputs[0].constant_mask = 0;
  if (description_.variant == zvk_plugins::PluginVariant::Stereo) {
    const clap_audio_buffer_t& port = process->audio_outputs[0];
    float* const outputs[2] = {output, port.channel_count >= 2 ? port.data32[1] : nullptr};
    ProcessStereo(process, outputs);
    SendMeters(process->out_events, frames - 1);
    return CLAP_PROCESS_CONTINUE;
  }
  const float* main = ChannelOf(process->audio_inputs, process->audio_inputs_count, 0);
  // An unrouted sidechain is silence.
  const float* sidechain = description_.inputs.size() > 1
                               ? ChannelOf(process->audio_inputs, process->audio_inputs_count, 1)
                               : nullptr;
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t count = std::min(kSilenceFrames, frames - done);
    core_->Process(main != nullptr ? main + done : silence_.get(),
                   sidechain != nullptr ? sidechain + done : silence_.get(), output + done, count);
    done += count;
  }
  SendMeters(process->out_events, frames - 1);
  return CLAP_PROCESS_CONTINUE;
}

// The stereo plugin's block: a main port of one channel is both channels
// of the programme; a sidechain of one channel is a mono reference, of
// none a silent one; a right output the host does not give is discarded.
void ClapPlugin::ProcessStereo(const clap_process_t* process, float* const output[2]) {
  const std::uint32_t frames = process->frames_count;
  const clap_audio_buffer_t* inputs = process->audio_inputs;
  const std::uint32_t ports = process->audio_inputs_count;
  const float* mainLeft = ChannelOf(inputs, ports, 0);
  const float* mainRight = SecondChannelOf(inputs, ports, 0);
  if (mainRight == nullptr) mainRight = mainLeft;
  const float* sideLeft = ChannelOf(inputs, ports, 1);
  const float* sideRight = sideLeft != nullptr ? SecondChannelOf(inputs, ports, 1) : nullptr;
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t count = std::min(kSilenceFrames, frames - done);
    const float* const main[2] = {mainLeft != nullptr ? mainLeft + done : silence_.get(),
                                  mainRight != nullptr ? mainRight + done : silence_.get()};
    const float* const sidechain[2] = {sideLeft != nullptr ? sideLeft + done : nullptr,
                                       sideRight != nullptr ? sideRight + done : nullptr};
    float* const out[2] = {output[0] + done,
                           output[1] != nullptr ? output[1] + done : discard_.get()};
    core_->ProcessStereo(main, sidechain, out, count);
    done += count;
  }
}

}  // namespace zvk_clap
