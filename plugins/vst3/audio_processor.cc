// IAudioProcessor: mono buses only, 32-bit samples, no latency and no
// tail; the host's blocks go to the module plugin as they come, parameter
// changes applied before the block they arrive with.
#include <algorithm>

#include "plugins/vst3/parameters.h"
#include "plugins/vst3/processor.h"

namespace zvk_vst3 {
namespace {

using Self = Processor;

constexpr v3_speaker_arrangement kMono = V3_SPEAKER_M;
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;

v3_result V3_API SetBusArrangements(void* self, v3_speaker_arrangement* inputs,
                                    std::int32_t inputCount, v3_speaker_arrangement* outputs,
                                    std::int32_t outputCount) {
  const Self& processor = *OwnerOf<Self>(self);
  // Every bus is mono, or for the stereo plugin stereo (its sidechain also
  // mono); anything else is refused, and the host keeps ours.
  if (inputCount != processor.BusCount(V3_AUDIO, V3_INPUT) ||
      outputCount != processor.BusCount(V3_AUDIO, V3_OUTPUT) ||
      (inputCount > 0 && inputs == nullptr) || outputs == nullptr) {
    return V3_FALSE;
  }
  if (processor.isStereo()) {
    const bool sidechainOk = inputCount < 2 || inputs[1] == kStereo || inputs[1] == V3_SPEAKER_M;
    return inputs[0] == kStereo && sidechainOk && outputs[0] == kStereo ? V3_OK : V3_FALSE;
  }
  for (std::int32_t i = 0; i < inputCount; ++i) {
    if (inputs[i] != V3_SPEAKER_M) return V3_FALSE;
  }
  return outputs[0] == V3_SPEAKER_M ? V3_OK : V3_FALSE;
}

v3_result V3_API GetBusArrangement(void* self, std::int32_t direction, std::int32_t index,
                                   v3_speaker_arrangement* arrangement) {
  if (arrangement == nullptr || index < 0 ||
      index >= OwnerOf<Self>(self)->BusCount(V3_AUDIO, direction)) {
    return V3_INVALID_ARG;
  }
  *arrangement = OwnerOf<Self>(self)->isStereo() ? kStereo : kMono;
  return V3_OK;
}

v3_result V3_API CanProcessSampleSize(void*, std::int32_t size) {
  return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE;
}

// The module adds no delay, and its output ends with its input.
std::uint32_t V3_API GetLatencySamples(void*) { return 0; }
std::uint32_t V3_API GetTailSamples(void*) { return 0; }

v3_result V3_API SetupProcessing(void* self, v3_process_setup* setup) {
  if (setup == nullptr) return V3_INVALID_ARG;
  return OwnerOf<Self>(self)->SetupProcessing(*setup);
}

v3_result V3_API SetProcessing(void* self, v3_bool state) {
  return OwnerOf<Self>(self)->SetProcessing(state != 0);
}

v3_result V3_API Process(void* self, v3_process_data* data) {
  if (data == nullptr) return V3_INVALID_ARG;
  return OwnerOf<Self>(self)->Process(*data);
}

// Channel `channel` of bus `index`, or null when the host gives none.
float* ChannelOf(v3_audio_bus_buffers* buses, std::int32_t count, std::int32_t index,
                 std::int32_t channel = 0) {
  if (buses == nullptr || index >= count || buses[index].num_channels < channel + 1 ||
      buses[index].channel_buffers_32 == nullptr) {
    return nullptr;
  }
  return buses[index].channel_buffers_32[channel];
}

}  // namespace

const v3_audio_processor_cpp kAudioProcessorTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref},
    {SetBusArrangements, GetBusArrangement, CanProcessSampleSize, GetLatencySamples,
     SetupProcessing, SetProcessing, Process, GetTailSamples}};

v3_result Processor::SetupProcessing(const v3_process_setup& setup) {
  if (setup.symbolic_sample_size != V3_SAMPLE_32 || !(setup.sample_rate > 0.0)) return V3_FALSE;
  // Taken up by the next activation, which may make a new module instance.
  rate_ = setup.sample_rate;
  return V3_OK;
}

v3_result Processor::SetProcessing(bool state) {
  // Processing starts from a fresh engine, as after activation.
  if (state && active_) core_->Reset();
  processing_.store(state, std::memory_order_relaxed);
  return V3_OK;
}

void Processor::ReadParameterChanges(v3_param_changes** changes) {
  if (changes == nullptr) return;
  v3_param_changes* list = v3_cpp_obj(changes);
  const std::int32_t count = list->get_param_count(changes);
  for (std::int32_t i = 0; i < count; ++i) {
    v3_param_value_queue** queue = list->get_param_data(changes, i);
    if (queue == nullptr) continue;
    v3_param_value_queue* points = v3_cpp_obj(queue);
    const v3_param_id id = points->get_param_id(queue);
    const std::int32_t last = points->get_point_count(queue) - 1;
    std::int32_t offset = 0;
    double value = 0.0;
    if ((id >= zvk_daw::kControlCount && id != kPresetId) || last < 0 ||
        points->get_point(queue, last, &offset, &value) != V3_OK) {
      continue;
    }
    // The block's last value holds for the whole block; a preset sets every
    // control, the changes after it in the list override it.
    if (id == kPresetId) {
      core_->LoadPreset(PresetIndex(value));
      controlsToHost_ = true;
    } else {
      core_->SetParameter(id, PlainValue(kDawParameters[id], value));
    }
  }
}

// The meters after a block of audio; after a program change also every
// control, which is how the host learns the preset's values without the
// controller calling it back.
void Processor::WriteOutputChanges(v3_param_changes** changes, bool meters) {
  if (changes == nullptr) return;
  v3_param_changes* list = v3_cpp_obj(changes);
  const v3_param_id first = controlsToHost_ ? 0 : zvk_daw::kControlCount;
  const v3_param_id end = meters ? kParameterCount : zvk_daw::kControlCount;
  controlsToHost_ = false;
  for (v3_param_id id = first; id < end; ++id) {
    std::int32_t index = 0;
    v3_param_value_queue** queue = list->add_param_data(changes, &id, &index);
    if (queue == nullptr) continue;
    v3_cpp_obj(queue)->add_point(queue, 0, Normalised(kDawParameters[id], core_->Parameter(id)),
                                 &index);
  }
}

v3_result Processor::Process(v3_process_data& data) {
  ReadParameterChanges(data.input_params);
  // A call without audio only passes parameters (a host's flush).
  if (data.nframes <= 0) {
    WriteOutputChanges(data.output_params, false);
    return V3_OK;
  }
  if (data.symbolic_sample_size != V3_SAMPLE_32) return V3_INVALID_ARG;
  float* output = ChannelOf(data.outputs, data.num_output_buses, 0);
  if (output == nullptr) return V3_OK;
  data.outputs[0].channel_silence_bitset = 0;
  const auto frames = static_cast<std::size_t>(data.nframes);
  if (!active_) {
    std::fill_n(output, frames, 0.0f);
    float* right = isStereo() ? ChannelOf(data.outputs, data.num_output_buses, 0, 1) : nullptr;
    if (right != nullptr) std::fill_n(right, frames, 0.0f);
    return V3_OK;
  }
  if (isStereo()) {
    ProcessStereo(data);
    WriteOutputChanges(data.output_params, true);
    return V3_OK;
  }
  const float* main = ChannelOf(data.inputs, data.num_input_buses, 0);
  const float* sidechain =
      sidechainActive_ ? ChannelOf(data.inputs, data.num_input_buses, 1) : nullptr;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = std::min(kSilenceFrames, frames - done);
    core_->Process(main != nullptr ? main + done : silence_.get(),
                   sidechain != nullptr ? sidechain + done : silence_.get(), output + done,
                   static_cast<std::uint32_t>(count));
    done += count;
  }
  WriteOutputChanges(data.output_params, true);
  return V3_OK;
}

// The stereo plugin's buffer: a main bus of one channel is both programme
// channels; a sidechain of one channel is a mono reference, of none or
// switched off a silent one; an output of one channel is the left channel
// alone (its right goes to the silence buffer, which nothing reads after).
void Processor::ProcessStereo(v3_process_data& data) {
  const auto frames = static_cast<std::size_t>(data.nframes);
  float* outLeft = ChannelOf(data.outputs, data.num_output_buses, 0);
  float* outRight = ChannelOf(data.outputs, data.num_output_buses, 0, 1);
  const float* mainLeft = ChannelOf(data.inputs, data.num_input_buses, 0);
  const float* mainRight = ChannelOf(data.inputs, data.num_input_buses, 0, 1);
  if (mainRight == nullptr) mainRight = mainLeft;
  const float* sideLeft =
      sidechainActive_ ? ChannelOf(data.inputs, data.num_input_buses, 1) : nullptr;
  const float* sideRight =
      sideLeft != nullptr ? ChannelOf(data.inputs, data.num_input_buses, 1, 1) : nullptr;
  if (outRight == nullptr) {
    outRight = discard_.get();
  }
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = std::min(kSilenceFrames, frames - done);
    const float* const main[2] = {mainLeft != nullptr ? mainLeft + done : silence_.get(),
                                  mainRight != nullptr ? mainRight + done : silence_.get()};
    const float* const sidechain[2] = {sideLeft != nullptr ? sideLeft + done : nullptr,
                                       sideRight != nullptr ? sideRight + done : nullptr};
    float* const output[2] = {outLeft + done,
                              outRight == discard_.get() ? outRight : outRight + done};
    core_->ProcessStereo(main, sidechain, output, static_cast<std::uint32_t>(count));
    done += count;
  }
}

}  // namespace zvk_vst3
