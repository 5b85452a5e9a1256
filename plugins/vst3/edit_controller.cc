// IEditController: the parameters as a host lists, shows and automates
// them. It keeps the normalised values the host last set or the
// processor's state gave; the processor receives the host's changes
// through its process calls, and the meters come back the same way. No
// editor of its own: hosts show the list.
#include "plugins/vst3/edit_controller.h"

#include <cstring>

#include "plugins/vst3/parameters.h"
#include "plugins/vst3/state.h"
#include "plugins/vst3/utf16.h"

namespace zvk_vst3 {
namespace {

using Self = Controller;

const zvk_daw::DawParameter* Find(v3_param_id id) {
  return id < kParameterCount ? &kDawParameters[id] : nullptr;
}

v3_result V3_API Initialize(void*, v3_funknown**) { return V3_OK; }
v3_result V3_API Terminate(void* self) {
  OwnerOf<Self>(self)->SetHandler(nullptr);
  return V3_OK;
}

v3_result V3_API SetComponentState(void* self, v3_bstream** stream) {
  zvk_daw::ControlValues values{};
  if (!ReadState(stream, &values)) return V3_FALSE;
  OwnerOf<Self>(self)->Load(values);
  return V3_OK;
}

// Everything the controller holds comes from the processor's state.
v3_result V3_API SetState(void*, v3_bstream**) { return V3_OK; }
v3_result V3_API GetState(void*, v3_bstream**) { return V3_OK; }

std::int32_t V3_API GetParameterCount(void*) { return kParameterCount; }

v3_result V3_API GetParameterInfo(void*, std::int32_t index, v3_param_info* info) {
  if (info == nullptr || index < 0 || index >= static_cast<std::int32_t>(kParameterCount)) {
    return V3_INVALID_ARG;
  }
  const zvk_daw::DawParameter& p = kDawParameters[static_cast<std::size_t>(index)];
  std::memset(info, 0, sizeof *info);
  info->param_id = p.id;
  CopyUtf16(p.name, info->title);
  CopyUtf16(p.name, info->short_title);
  // The value's text carries its unit ("-12 dB"); a host that appends the
  // units field would show it twice.
  CopyUtf16("", info->units);
  info->step_count = StepCount(p);
  info->default_normalised_value = Normalised(p, p.defaultValue);
  info->unit_id = 0;  // the root unit
  info->flags = p.output ? V3_PARAM_READ_ONLY
                         : V3_PARAM_CAN_AUTOMATE | (p.bypass ? V3_PARAM_IS_BYPASS : 0) |
                               (p.unit == zvk_daw::ParameterUnit::Switch ? V3_PARAM_IS_LIST : 0);
  return V3_OK;
}

v3_result V3_API GetParameterStringForValue(void*, v3_param_id id, double normalised,
                                            v3_str_128 output) {
  const zvk_daw::DawParameter* p = Find(id);
  char text[64];
  if (p == nullptr || output == nullptr ||
      !zvk_daw::ParameterText(id, PlainValue(*p, normalised), text, sizeof text)) {
    return V3_INVALID_ARG;
  }
  CopyUtf16(text, output, 128);
  return V3_OK;
}

v3_result V3_API GetParameterValueForString(void*, v3_param_id id, std::int16_t* input,
                                            double* output) {
  const zvk_daw::DawParameter* p = Find(id);
  if (p == nullptr || input == nullptr || output == nullptr) return V3_INVALID_ARG;
  char text[64];
  std::size_t length = 0;
  for (; length < sizeof text && input[length] != 0; ++length) {
    if (input[length] < 0 || input[length] > 0x7E) return V3_FALSE;
    text[length] = static_cast<char>(input[length]);
  }
  float value = 0.0f;
  if (length == sizeof text || !zvk_daw::ParameterFromText(id, {text, length}, &value)) {
    return V3_FALSE;
  }
  *output = Normalised(*p, value);
  return V3_OK;
}

double V3_API NormalisedToPlain(void*, v3_param_id id, double normalised) {
  const zvk_daw::DawParameter* p = Find(id);
  return p == nullptr ? 0.0 : PlainValue(*p, normalised);
}

double V3_API PlainToNormalised(void*, v3_param_id id, double plain) {
  const zvk_daw::DawParameter* p = Find(id);
  return p == nullptr ? 0.0 : Normalised(*p, static_cast<float>(plain));
}

double V3_API GetParameterNormalised(void* self, v3_param_id id) {
  return OwnerOf<Self>(self)->Get(id);
}

v3_result V3_API SetParameterNormalised(void* self, v3_param_id id, double normalised) {
  return OwnerOf<Self>(self)->Set(id, normalised) ? V3_OK : V3_INVALID_ARG;
}

v3_result V3_API SetComponentHandler(void* self, v3_component_handler** handler) {
  OwnerOf<Self>(self)->SetHandler(handler);
  return V3_OK;
}

v3_plugin_view** V3_API CreateView(void*, const char*) { return nullptr; }

constexpr v3_edit_controller_cpp kControllerTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref},
    {Initialize, Terminate},
    {SetComponentState, SetState, GetState, GetParameterCount, GetParameterInfo,
     GetParameterStringForValue, GetParameterValueForString, NormalisedToPlain,
     PlainToNormalised, GetParameterNormalised, SetParameterNormalised, SetComponentHandler,
     CreateView}};

}  // namespace

Controller::Controller() : controller{&kControllerTable, this} {
  for (std::uint32_t i = 0; i < kParameterCount; ++i) {
    normalised_[i] = Normalised(kDawParameters[i], kDawParameters[i].defaultValue);
  }
}

Controller::~Controller() { SetHandler(nullptr); }

v3_result Controller::Query(const v3_tuid iid, void** obj) {
  if (obj == nullptr) return V3_INVALID_ARG;
  if (Offer(this, controller, iid, v3_funknown_iid, obj) ||
      Offer(this, controller, iid, v3_plugin_base_iid, obj) ||
      Offer(this, controller, iid, v3_edit_controller_iid, obj)) {
    return V3_OK;
  }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}

void Controller::Load(const zvk_daw::ControlValues& values) {
  for (std::uint32_t i = 0; i < zvk_daw::kControlCount; ++i) {
    normalised_[i] = Normalised(kDawParameters[i], zvk_daw::HostValue(i, values[i]));
  }
}

double Controller::Get(v3_param_id id) const {
  return id < kParameterCount ? normalised_[id] : 0.0;
}

bool Controller::Set(v3_param_id id, double normalised) {
  const zvk_daw::DawParameter* p = Find(id);
  if (p == nullptr) return false;
  // Held as the step it selects, so that it reads back as the host shows it.
  normalised_[id] = Normalised(*p, PlainValue(*p, normalised));
  return true;
}

void Controller::SetHandler(v3_component_handler** handler) {
  if (handler != nullptr) v3_cpp_obj_ref(handler);
  if (handler_ != nullptr) v3_cpp_obj_unref(handler_);
  handler_ = handler;
}

}  // namespace zvk_vst3
