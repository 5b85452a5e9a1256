// IEditController: the parameters as a host lists, shows and automates
// them, and IUnitInfo: the factory presets as the root unit's program
// list, selected through the program-change parameter. The controller
// keeps the normalised values the host last set or the processor's state
// gave; the processor receives the host's changes through its process
// calls, and the meters come back the same way. IConnectionPoint: the
// host's changes also go to the processor as a message, which it takes
// while it is not processing (controls_message.h); the processor's
// message back links the editor to its meters (meter_link.h). The editor
// (plug_view.h) is the view createView("editor") makes.
//
// Nothing here calls the host back from inside a host call: a host may
// hold a lock around a preset load or a parameter change, and a plugin
// that called its component handler there would wait on it for ever. A
// preset's values reach the host as the processor's output changes.
#include "plugins/vst3/edit_controller.h"

#include <cmath>
#include <cstring>

#include "plugins/vst3/controls_message.h"
#include "plugins/vst3/meter_link.h"
#include "plugins/vst3/parameters.h"
#include "plugins/vst3/plug_view.h"
#include "plugins/vst3/state.h"
#include "plugins/vst3/utf16.h"
#include "travesty/unit.h"

namespace zvk_vst3 {
namespace {

using Self = Controller;

// Ids double as indexes into kDawParameters. The id is unsigned, so one comparison covers the
// range; callers deal with kPresetId themselves.
const zvk_daw::DawParameter* Find(v3_param_id id) {
  return id < kParameterCount ? &kDawParameters[id] : nullptr;
}

// No range check: the index must come from PresetIndex or from a loop or test bounded by
// PresetCount.
std::string_view PresetName(std::uint32_t index) { return zvk_daw::FactoryPresets()[index].name; }

v3_result V3_API Initialize(void* self, v3_funknown** context) {
  OwnerOf<Self>(self)->SetHost(context);
  return V3_OK;
}
v3_result V3_API Terminate(void* self) {
  Self& controller = *OwnerOf<Self>(self);
  controller.SetHandler(nullptr);
  controller.SetHost(nullptr);
  controller.Disconnect(nullptr);
  return V3_OK;
}

// Reads the same state the processor's GetState writes, which is how the controller learns the
// controls of a loaded project. A failed read changes nothing.
v3_result V3_API SetComponentState(void* self, v3_bstream** stream) {
  zvk_daw::ControlValues values{};
  if (!ReadState(stream, &values)) return V3_FALSE;
  OwnerOf<Self>(self)->Load(values);
  return V3_OK;
}

// The controller's own state is the controls it shows, which agree with the
// processor's state. The processor's state, restored by the host itself,
// is what the processor runs with: this one only sets what the controller
// shows, and sends nothing. Sessions saved before it held anything hand
// back an empty one, which changes nothing.
v3_result V3_API SetState(void* self, v3_bstream** stream) {
  zvk_daw::ControlValues values{};
  bool empty = false;
  if (!ReadState(stream, &values, &empty)) return empty ? V3_OK : V3_FALSE;
  OwnerOf<Self>(self)->Load(values);
  return V3_OK;
}
v3_result V3_API GetState(void* self, v3_bstream** stream) {
  return WriteState(stream, OwnerOf<Self>(self)->Values()) ? V3_OK : V3_FALSE;
}

std::int32_t V3_API GetParameterCount(void*) { return kVst3ParameterCount; }

v3_result V3_API GetParameterInfo(void*, std::int32_t index, v3_param_info* info) {
  if (info == nullptr || index < 0 || index >= kVst3ParameterCount) return V3_INVALID_ARG;
  // The preset parameter has no entry in kDawParameters, so it must be answered before the table
  // is indexed.
  if (index == static_cast<std::int32_t>(kPresetId)) {
    std::memset(info, 0, sizeof *info);
    info->param_id = kPresetId;
    CopyUtf16("Preset", info->title);
    CopyUtf16("Preset", info->short_title);
    // Steps are the gaps between values: 5 presets make 4 steps. The default value and unit id
    // stay zero from the memset, meaning the first preset and the root unit.
    info->step_count = PresetCount() - 1;
    info->flags = V3_PARAM_PROGRAM_CHANGE | V3_PARAM_IS_LIST;
    return V3_OK;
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
  // Output parameters are the meters, which the host may only read. The others can be automated,
  // and a switch is also marked as a list so that its values show as named choices.
  info->flags = p.output ? V3_PARAM_READ_ONLY
                         : V3_PARAM_CAN_AUTOMATE | (p.bypass ? V3_PARAM_IS_BYPASS : 0) |
                               (p.unit == zvk_daw::ParameterUnit::Switch ? V3_PARAM_IS_LIST : 0);
  return V3_OK;
}

v3_result V3_API GetParameterStringForValue(void*, v3_param_id id, double normalised,
                                            v3_str_128 output) {
  if (id == kPresetId && output != nullptr) {
    CopyUtf16(PresetName(PresetIndex(normalised)), output, 128);
    return V3_OK;
  }
  const zvk_daw::DawParameter* p = Find(id);
  char text[64];
  // The null test has to come first, since PlainValue dereferences p. An id without an entry, or a
  // value that ParameterText can't format, is an invalid argument.
  if (p == nullptr || output == nullptr ||
      !zvk_daw::ParameterText(id, PlainValue(*p, normalised), text, sizeof text)) {
    return V3_INVALID_ARG;
  }
  CopyUtf16(text, output, 128);
  return V3_OK;
}

v3_result V3_API GetParameterValueForString(void*, v3_param_id id, std::int16_t* input,
                                            double* output) {
  // Find gives null for the preset id, so null is an error only for other ids; p is not used until
  // the preset branch has returned.
  const zvk_daw::DawParameter* p = Find(id);
  if ((p == nullptr && id != kPresetId) || input == nullptr || output == nullptr) {
    return V3_INVALID_ARG;
  }
  char text[64];
  std::size_t length = 0;
  for (; length < sizeof text && input[length] != 0; ++length) {
    // Text is narrowed to bytes, so anything beyond plain ASCII is refused. Units from 0x8000 up
    // are negative in the signed type, hence the first test.
    if (input[length] < 0 || input[length] > 0x7E) return V3_FALSE;
    text[length] = static_cast<char>(input[length]);
  }
  if (id == kPresetId) {
    // A preset is matched by its exact name, case included, and its position is spread over 0 to
    // 1: index 1 of 5 gives 1 / 4 = 0.25.
    for (std::int32_t i = 0; i < PresetCount(); ++i) {
      if (PresetName(static_cast<std::uint32_t>(i)) != std::string_view(text, length)) continue;
      *output = PresetCount() > 1 ? static_cast<double>(i) / (PresetCount() - 1) : 0.0;
      return V3_OK;
    }
    return V3_FALSE;
  }
  float value = 0.0f;
  // A full buffer means no terminator was found in 64 units, so the text may be cut short and is
  // refused rather than parsed in part.
  if (length == sizeof text || !zvk_daw::ParameterFromText(id, {text, length}, &value)) {
    return V3_FALSE;
  }
  *output = Normalised(*p, value);
  return V3_OK;
}

double V3_API NormalisedToPlain(void*, v3_param_id id, double normalised) {
  if (id == kPresetId) return PresetIndex(normalised);
  const zvk_daw::DawParameter* p = Find(id);
  return p == nullptr ? 0.0 : PlainValue(*p, normalised);
}

double V3_API PlainToNormalised(void*, v3_param_id id, double plain) {
  if (id == kPresetId) {
    const double last = PresetCount() - 1;
    // The negated test also sends NaN to 0. With a single preset, last is 0 and any positive input
    // takes the 1.0 branch, so the division never sees zero. With 5 presets, 2.4 rounds to 2 and
    // gives 0.5.
    return !(plain > 0.0) ? 0.0 : (plain >= last ? 1.0 : std::round(plain) / last);
  }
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

v3_plugin_view** V3_API CreateView(void* self, const char* name) {
  return CreatePlugView(*OwnerOf<Self>(self), name);
}

// IUnitInfo: one unit, the root, whose program list is the presets.
std::int32_t V3_API GetUnitCount(void*) { return 1; }

v3_result V3_API GetUnitInfo(void*, std::int32_t index, v3_unit_info* info) {
  if (index != 0 || info == nullptr) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  // A parent of -1 marks the unit as the root; the list id below ties it to the list that
  // GetProgramListInfo describes.
  info->parent_unit_id = -1;
  CopyUtf16("Root", info->name);
  info->program_list_id = kPresetListId;
  return V3_OK;
}

std::int32_t V3_API GetProgramListCount(void*) { return 1; }

v3_result V3_API GetProgramListInfo(void*, std::int32_t index, v3_program_list_info* info) {
  if (index != 0 || info == nullptr) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  info->id = kPresetListId;
  CopyUtf16("Factory presets", info->name);
  info->programCount = PresetCount();
  return V3_OK;
}

v3_result V3_API GetProgramName(void*, std::int32_t list, std::int32_t index, v3_str_128 name) {
  // The list id is checked as well as the index, because the host passes back the id it got from
  // GetProgramListInfo.
  if (list != kPresetListId || index < 0 || index >= PresetCount() || name == nullptr) {
    return V3_INVALID_ARG;
  }
  CopyUtf16(PresetName(static_cast<std::uint32_t>(index)), name, 128);
  return V3_OK;
}

v3_result V3_API GetProgramInfo(void*, std::int32_t, std::int32_t, const char*, v3_str_128) {
  return V3_FALSE;
}
v3_result V3_API HasProgramPitchNames(void*, std::int32_t, std::int32_t) { return V3_FALSE; }
v3_result V3_API GetProgramPitchName(void*, std::int32_t, std::int32_t, std::int16_t, v3_str_128) {
  return V3_FALSE;
}
std::int32_t V3_API GetSelectedUnit(void*) { return 0; }
v3_result V3_API SelectUnit(void*, std::int32_t unit) { return unit == 0 ? V3_OK : V3_INVALID_ARG; }
// All buses belong to the root unit, whatever media type, direction or channel is asked about.
v3_result V3_API GetUnitByBus(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t* unit) {
  if (unit == nullptr) return V3_INVALID_ARG;
  *unit = 0;
  return V3_OK;
}
v3_result V3_API SetUnitProgramData(void*, std::int32_t, std::int32_t, v3_bstream**) {
  return V3_NOT_IMPLEMENTED;
}

// IConnectionPoint: the processor (or the host's stand-in for it) at the
// other end; only the meters' link comes back this way.
v3_result V3_API Connect(void* self, v3_connection_point** other) {
  if (other == nullptr) return V3_INVALID_ARG;
  OwnerOf<Self>(self)->Connect(other);
  return V3_OK;
}
v3_result V3_API Disconnect(void* self, v3_connection_point** other) {
  OwnerOf<Self>(self)->Disconnect(other);
  return V3_OK;
}
v3_result V3_API Notify(void* self, v3_message** message) {
  return OwnerOf<Self>(self)->Notify(message);
}

constexpr v3_connection_point_cpp kConnectionTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref},
    {Connect, Disconnect, Notify}};

// The functions are called by position, so each group must keep the order of its interface's
// table.
constexpr v3_unit_information_cpp kUnitTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref},
    {GetUnitCount, GetUnitInfo, GetProgramListCount, GetProgramListInfo, GetProgramName,
     GetProgramInfo, HasProgramPitchNames, GetProgramPitchName, GetSelectedUnit, SelectUnit,
     GetUnitByBus, SetUnitProgramData}};

constexpr v3_edit_controller_cpp kControllerTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref},
    {Initialize, Terminate},
    {SetComponentState, SetState, GetState, GetParameterCount, GetParameterInfo,
     GetParameterStringForValue, GetParameterValueForString, NormalisedToPlain, PlainToNormalised,
     GetParameterNormalised, SetParameterNormalised, SetComponentHandler, CreateView}};

}  // namespace

Controller::Controller()
    : controller{&kControllerTable, this},
      units{&kUnitTable, this},
      connection{&kConnectionTable, this} {
  for (std::uint32_t i = 0; i < kParameterCount; ++i) {
    normalised_[i] = Normalised(kDawParameters[i], kDawParameters[i].defaultValue);
  }
}

Controller::~Controller() {
  SetHandler(nullptr);
  SetHost(nullptr);
  Disconnect(nullptr);
}

v3_result Controller::Query(const v3_tuid iid, void** obj) {
  if (obj == nullptr) return V3_INVALID_ARG;
  if (Offer(this, controller, iid, v3_funknown_iid, obj) ||
      Offer(this, controller, iid, v3_plugin_base_iid, obj) ||
      Offer(this, controller, iid, v3_edit_controller_iid, obj) ||
      Offer(this, units, iid, v3_unit_information_iid, obj) ||
      Offer(this, connection, iid, v3_connection_point_iid, obj)) {
    return V3_OK;
  }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}

// Only the controls are replaced: the meters and the preset position keep their values. Stored
// values pass through HostValue before they are normalised. The host is not told here; Set does
// that itself after a preset.
void Controller::Load(const zvk_daw::ControlValues& values) {
  for (std::uint32_t i = 0; i < zvk_daw::kControlCount; ++i) {
    normalised_[i] = Normalised(kDawParameters[i], zvk_daw::HostValue(i, values[i]));
  }
}

zvk_daw::ControlValues Controller::Values() const {
  zvk_daw::ControlValues values{};
  for (std::uint32_t i = 0; i < zvk_daw::kControlCount; ++i) {
    values[i] = zvk_daw::ModuleValue(i, PlainValue(kDawParameters[i], normalised_[i]));
  }
  return values;
}

double Controller::Get(v3_param_id id) const {
  if (id == kPresetId) return preset_;
  return id < kParameterCount ? normalised_[id] : 0.0;
}

bool Controller::Set(v3_param_id id, double normalised) {
  if (id == kPresetId) {
    // The preset's values are the controls' now. The host learns them from
    // the processor, which takes the program change with a block's changes
    // and hands the controls back with that block's output changes.
    const std::uint32_t index = PresetIndex(normalised);
    preset_ = PresetCount() > 1 ? static_cast<double>(index) / (PresetCount() - 1) : 0.0;
    Load(zvk_daw::FactoryPresets()[index].values);
    SendControls(kAllControls);
    return true;
  }
  const zvk_daw::DawParameter* p = Find(id);
  if (p == nullptr) return false;
  // Held as the step it selects, so that it reads back as the host shows it.
  normalised_[id] = Normalised(*p, PlainValue(*p, normalised));
  if (!p->output) SendControls(1u << id);
  return true;
}

void Controller::SendControls(std::uint32_t mask) const {
  if (host_ == nullptr || peer_ == nullptr) return;
  v3_tuid iid;
  std::memcpy(iid, v3_message_iid, sizeof iid);
  void* object = nullptr;
  if (v3_cpp_obj(host_)->create_instance(host_, iid, iid, &object) != V3_OK || object == nullptr) {
    return;
  }
  auto** message = static_cast<v3_message**>(object);
  if (WriteControlsMessage(message, {mask, Values()})) v3_cpp_obj(peer_)->notify(peer_, message);
  v3_cpp_obj_unref(message);
}

void Controller::SetHandler(v3_component_handler** handler) {
  // The new handler is referenced before the old one is released: if both are the same object, the
  // other order could drop its last reference and leave a dead pointer.
  if (handler != nullptr) v3_cpp_obj_ref(handler);
  if (handler_ != nullptr) v3_cpp_obj_unref(handler_);
  handler_ = handler;
}

void Controller::SetHost(v3_funknown** context) {
  v3_host_application** host = nullptr;
  if (context != nullptr &&
      v3_cpp_obj_query_interface(context, v3_host_application_iid, &host) != V3_OK) {
    host = nullptr;
  }
  if (host_ != nullptr) v3_cpp_obj_unref(host_);
  host_ = host;  // the query's reference
}

void Controller::Connect(v3_connection_point** peer) {
  v3_cpp_obj_ref(peer);
  Disconnect(nullptr);
  peer_ = peer;
}

// Null: whatever the controller is connected to.
void Controller::Disconnect(v3_connection_point** peer) {
  if (peer_ == nullptr || (peer != nullptr && peer != peer_)) return;
  v3_cpp_obj_unref(peer_);
  peer_ = nullptr;
  meters_ = nullptr;
}

v3_result Controller::Notify(v3_message** message) {
  const zvk_daw::MeterChannel* meters = nullptr;
  if (!ReadMeterLink(message, &meters)) return V3_FALSE;
  meters_ = meters;
  return V3_OK;
}

}  // namespace zvk_vst3
