// The params extension: the table of daw_parameters.h, ids 0 to 18, the
// controls automatable whole numbers, the meters read-only.
#include <clap/ext/params.h>

#include <cstdio>
#include <cstring>

#include "plugins/clap/extensions.h"
#include "plugins/clap/plugin.h"

namespace zvk_clap {

namespace {

using zvk_daw::kDawParameters;
using zvk_daw::kParameterCount;

// Null until Init has made the core, so callers must check the result.
zvk_daw::DawProcessor* CoreOf(const clap_plugin_t* plugin) {
  ClapPlugin* instance = ClapPlugin::Of(plugin);
  return instance != nullptr ? instance->core() : nullptr;
}

std::uint32_t Count(const clap_plugin_t*) { return kParameterCount; }

// Fills the host's record from one table row. The index is a table position, while the other calls
// take an id; both are checked against the same count, so ids must stay below kParameterCount.
bool GetInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
  if (index >= kParameterCount || info == nullptr) return false;
  const zvk_daw::DawParameter& p = kDawParameters[index];
  // Clears the whole record first, so that no field or text tail keeps old bytes.
  std::memset(info, 0, sizeof *info);
  info->id = p.id;
  if (p.output) {
    info->flags = CLAP_PARAM_IS_READONLY;
  } else {
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
    if (p.bypass) info->flags |= CLAP_PARAM_IS_BYPASS;
  }
  info->cookie = nullptr;
  // The precision bounds the read to the name's own length, as it need not end in a null; snprintf
  // cuts a longer name to fit and terminates it.
  std::snprintf(info->name, sizeof info->name, "%.*s", static_cast<int>(p.name.size()),
                p.name.data());
  // The module path hosts group by: the bypass's as earlier builds named it.
  const std::string_view module = p.bypass ? std::string_view("dpf_bypass") : p.symbol;
  std::snprintf(info->module, sizeof info->module, "%.*s", static_cast<int>(module.size()),
                module.data());
  info->min_value = p.minimum;
  info->max_value = p.maximum;
  info->default_value = p.defaultValue;
  return true;
}

bool GetValue(const clap_plugin_t* plugin, clap_id id, double* value) {
  zvk_daw::DawProcessor* core = CoreOf(plugin);
  if (core == nullptr || id >= kParameterCount || value == nullptr) return false;
  *value = core->Parameter(id);
  return true;
}

// The host's double is narrowed to float before formatting, the type the core's values have.
bool ValueToText(const clap_plugin_t*, clap_id id, double value, char* display,
                 std::uint32_t size) {
  return id < kParameterCount &&
         zvk_daw::ParameterText(id, static_cast<float>(value), display, size);
}

// Writes the result only after the text has parsed; on failure the host's value is left as it was.
bool TextToValue(const clap_plugin_t*, clap_id id, const char* display, double* value) {
  float parsed = 0.0f;
  if (id >= kParameterCount || display == nullptr || value == nullptr ||
      !zvk_daw::ParameterFromText(id, display, &parsed)) {
    return false;
  }
  *value = parsed;
  return true;
}

// On the audio thread while active, else on the main thread: the events
// set the core's values either way.
void Flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
           const clap_output_events_t* out) {
  ClapPlugin* instance = ClapPlugin::Of(plugin);
  if (instance == nullptr || instance->core() == nullptr) return;
  // Host events come first, so that the edits and meters sent afterwards follow the new values. A
  // flush has no audio block, hence time 0 for what goes out.
  instance->ApplyEvents(in);
  instance->SendEdits(out, 0);
  instance->SendMeters(out, 0);
}

}  // namespace

// Matched by position to the CLAP struct, so the order matters.
const clap_plugin_params_t kParamsExtension = {Count,       GetInfo,     GetValue,
                                               ValueToText, TextToValue, Flush};

}  // namespace zvk_clap
