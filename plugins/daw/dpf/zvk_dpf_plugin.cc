// The DAW plugin as a DISTRHO Plugin Framework class: the framework's format
// wrappers (CLAP here) call it, and it hands everything to the core's
// DawProcessor. Parameter i is the core's host id i.
#include <cstring>
#include <memory>
#include <string>

#include "DistrhoPlugin.hpp"
#include "plugin_reset.h"
#include "plugins/daw/daw_processor.h"

START_NAMESPACE_DISTRHO

namespace {

// initState publishes this key and setState accepts no other, so if it changes, states saved under
// the old key are ignored.
constexpr const char* kStateKey = "zvktech-state";

constexpr zvk_daw::PluginVariant kVariant =
    ZVK_DAW_SIDECHAIN ? zvk_daw::PluginVariant::Sidechain : zvk_daw::PluginVariant::Mono;

const char* UnitOf(zvk_daw::ParameterUnit unit) {
  switch (unit) {
    case zvk_daw::ParameterUnit::Decibel:
      return "dB";
    case zvk_daw::ParameterUnit::Percent:
      return "%";
    default:
      return "";
  }
}

// The text an instance with untouched controls would save. The buffer is zeroed and one byte
// longer than the capacity given to WriteState, so the text ends in a null even when it fills that
// capacity.
String DefaultStateText() {
  char text[zvk_daw::kStateCapacity + 1] = {};
  zvk_daw::WriteState(zvk_daw::DefaultControlValues(), text, zvk_daw::kStateCapacity);
  return String(text);
}

}  // namespace

// The framework drives the processor through these overrides. `processor_` can be null, in a dummy
// instance or when Create gave nothing, so each use tests it first: reads then give 0 or an empty
// state, writes are dropped, and run outputs silence.
class ZvkDawPlugin : public Plugin {
 public:
  // The base class takes the counts of parameters, programs and states: no programs, and the one
  // state that initState describes.
  ZvkDawPlugin() : Plugin(zvk_daw::kParameterCount, 0, 1) {
    // The framework makes one instance only to read the descriptions.
    if (isDummyInstance()) return;
    processor_ = zvk_daw::DawProcessor::Create(kVariant, getSampleRate());
    // Dummy instances have returned above, so the CLAP entry can't pair one with a plugin record.
    // This is set even when Create gave no processor, which is why Reset tests for null.
    lastCreated = this;
  }

  void Reset() {
    if (processor_ != nullptr) processor_->Reset();
  }

  // Shared by all instances and not owning; a plain pointer without a lock, so instances must be
  // made and taken on the same thread.
  static ZvkDawPlugin* lastCreated;

 protected:
  const char* getLabel() const override {
    return ZVK_DAW_SIDECHAIN ? "zvktech_sidechain" : "zvktech_mono";
  }
  const char* getDescription() const override {
    return ZVK_DAW_SIDECHAIN
               ? "Levels and lifts a mono signal against a sidechain reference, such as a voice "
                 "over room noise"
               : "Levels a mono signal's bands against a silent reference";
  }
  const char* getMaker() const override { return "ZVK tech"; }
  const char* getHomePage() const override { return "urn:zvktech"; }
  const char* getLicense() const override { return "Proprietary"; }
  uint32_t getVersion() const override { return d_version(0, 1, 0); }
  int64_t getUniqueId() const override {
    return ZVK_DAW_SIDECHAIN ? d_cconst('Z', 'v', 'k', 'S') : d_cconst('Z', 'v', 'k', 'M');
  }

  // Input 0 is the signal and input 1 the sidechain; run reads the buffers in that same order.
  void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
    if (input && index == 1) {
      port.hints = kAudioPortIsSidechain;
      port.name = "Sidechain";
      port.symbol = "sidechain";
      return;
    }
    port.hints = 0;
    port.name = input ? "Input" : "Output";
    port.symbol = input ? "input" : "output";
  }

  void initParameter(uint32_t index, Parameter& parameter) override {
    // The host's index is used directly as the table index, so the order of kDawParameters fixes
    // the parameter ids.
    const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[index];
    if (p.bypass) {
      // The framework names it, flags it as the host's bypass and gives it 0..1.
      parameter.initDesignation(kParameterDesignationBypass);
      parameter.description = p.description.data();
      return;
    }
    // The std::string gives a terminated text that lives until the end of the statement; String
    // keeps its own copy.
    parameter.name = String(std::string(p.name).c_str());
    parameter.symbol = String(std::string(p.symbol).c_str());
    parameter.description = String(std::string(p.description).c_str());
    parameter.unit = UnitOf(p.unit);
    parameter.ranges = ParameterRanges(p.defaultValue, p.minimum, p.maximum);
    // Outputs return before the integer hint is set, so their values may be fractional, and hosts
    // don't automate them.
    if (p.output) {
      parameter.hints = kParameterIsOutput;
      return;
    }
    parameter.hints = kParameterIsAutomatable | kParameterIsInteger;
    if (p.unit == zvk_daw::ParameterUnit::Switch) {
      parameter.hints |= kParameterIsBoolean;
      ParameterEnumerationValue* values = new ParameterEnumerationValue[2];
      values[0].value = 0.0f;
      values[0].label = "off";
      values[1].value = 1.0f;
      values[1].label = "on";
      parameter.enumValues.count = 2;
      // Restricted mode limits the host to the two listed values, with nothing between off and on.
      parameter.enumValues.restrictedMode = true;
      parameter.enumValues.values = values;  // the framework deletes them
    }
  }

  void initState(uint32_t, State& state) override {
    state.key = kStateKey;
    state.label = "Controls";
    state.defaultValue = DefaultStateText();
  }

  float getParameterValue(uint32_t index) const override {
    return processor_ != nullptr ? processor_->Parameter(index) : 0.0f;
  }

  // The index is passed on unchecked. Under CLAP, CheckedEvent has already replaced host events
  // whose id is not below the parameter count.
  void setParameterValue(uint32_t index, float value) override {
    if (processor_ != nullptr) processor_->SetParameter(index, value);
  }

  // The key is not looked at because there is only one state.
  String getState(const char*) const override {
    char text[zvk_daw::kStateCapacity + 1] = {};
    if (processor_ != nullptr) processor_->SaveState(text, zvk_daw::kStateCapacity);
    return String(text);
  }

  // A state that is not whole and valid is refused; the controls stay.
  void setState(const char* key, const char* value) override {
    if (processor_ != nullptr && std::strcmp(key, kStateKey) == 0) {
      processor_->LoadState(value);
    }
  }

  void activate() override {
    // A second chance for an instance whose Create failed in the constructor, at the rate the host
    // has set by now.
    if (processor_ == nullptr) {
      processor_ = zvk_daw::DawProcessor::Create(kVariant, getSampleRate());
    } else {
      // Without memory for an instance at a new rate the old one goes on.
      processor_->Activate(getSampleRate());
    }
  }

  void run(const float** inputs, float** outputs, uint32_t frames) override {
    if (processor_ == nullptr) {
      std::memset(outputs[0], 0, sizeof(float) * frames);
      return;
    }
    // The last input is the reference: with two inputs that is index 2 - 1 = 1, the port
    // initAudioPort names Sidechain. The mono build passes null instead.
    processor_->Process(inputs[0],
                        ZVK_DAW_SIDECHAIN ? inputs[DISTRHO_PLUGIN_NUM_INPUTS - 1] : nullptr,
                        outputs[0], frames);
  }

 private:
  std::unique_ptr<zvk_daw::DawProcessor> processor_;

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZvkDawPlugin)
};

ZvkDawPlugin* ZvkDawPlugin::lastCreated = nullptr;

Plugin* createPlugin() { return new ZvkDawPlugin(); }

END_NAMESPACE_DISTRHO

namespace zvk_daw_dpf {

// Clearing the pointer makes sure an object is handed out once. The void pointer is made from a
// ZvkDawPlugin pointer, not from its Plugin base, because ResetPlugin casts straight back to that
// type.
void* TakeLastCreatedPlugin() {
  void* plugin = DISTRHO_NAMESPACE::ZvkDawPlugin::lastCreated;
  DISTRHO_NAMESPACE::ZvkDawPlugin::lastCreated = nullptr;
  return plugin;
}

// `plugin` must come from TakeLastCreatedPlugin, be non-null and still be alive. The CLAP entry
// keeps to this by clearing the record's slot before the framework destroys the plugin.
void ResetPlugin(void* plugin) { static_cast<DISTRHO_NAMESPACE::ZvkDawPlugin*>(plugin)->Reset(); }

}  // namespace zvk_daw_dpf
