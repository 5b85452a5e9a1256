// IComponent: the buses, their activation, the processor's activation and
// its state; IConnectionPoint: the controller's messages.
#include <cstring>

#include "plugins/vst3/class_ids.h"
#include "plugins/vst3/controls_message.h"
#include "plugins/vst3/meter_link.h"
#include "plugins/vst3/processor.h"
#include "plugins/vst3/state.h"
#include "plugins/vst3/utf16.h"

namespace zvk_vst3 {
namespace {

using Self = Processor;

// Keeps only what SetHost can query from the context. The result is V3_OK even when the host
// offers no application interface, which leaves host_ null.
v3_result V3_API Initialize(void* self, v3_funknown** context) {
  OwnerOf<Self>(self)->SetHost(context);
  return V3_OK;
}
v3_result V3_API Terminate(void* self) {
  Self& processor = *OwnerOf<Self>(self);
  // The withdrawal of the meters' link is sent through host_, so this comes before the host is let
  // go. Swapped, SendMeterLink would be given a null host.
  processor.Disconnect(nullptr);
  processor.SetHost(nullptr);
  return V3_OK;
}

v3_result V3_API GetControllerClassId(void*, v3_tuid classId) {
  // v3_tuid is an array type, so the parameter is really a pointer. The size comes from the type,
  // since sizeof classId would give the pointer's.
  std::memcpy(classId, kControllerId, sizeof(v3_tuid));
  return V3_OK;
}

v3_result V3_API SetIoMode(void*, std::int32_t) { return V3_OK; }

std::int32_t V3_API GetBusCount(void* self, std::int32_t mediaType, std::int32_t direction) {
  return OwnerOf<Self>(self)->BusCount(mediaType, direction);
}

v3_result V3_API GetBusInfo(void* self, std::int32_t mediaType, std::int32_t direction,
                            std::int32_t index, v3_bus_info* info) {
  const Self& processor = *OwnerOf<Self>(self);
  // BusCount is 0 for other media and unknown directions, so this test rejects those too, and
  // V3_AUDIO can be written below without another look at mediaType. With a sidechain, input
  // indices 0 and 1 pass and 2 fails.
  if (info == nullptr || index < 0 || index >= processor.BusCount(mediaType, direction)) {
    return V3_INVALID_ARG;
  }
  const bool sidechain = direction == V3_INPUT && index == 1;
  info->media_type = V3_AUDIO;
  info->direction = direction;
  info->channel_count = processor.isStereo() ? 2 : 1;
  CopyUtf16(direction == V3_OUTPUT ? "Output" : (sidechain ? "Sidechain" : "Input"),
            info->bus_name);
  info->bus_type = sidechain ? V3_AUX : V3_MAIN;
  // A host switches the sidechain on when it routes something into it.
  info->flags = sidechain ? 0 : V3_DEFAULT_ACTIVE;
  return V3_OK;
}

v3_result V3_API GetRoutingInfo(void*, v3_routing_info*, v3_routing_info*) {
  return V3_NOT_IMPLEMENTED;
}

v3_result V3_API ActivateBus(void* self, std::int32_t mediaType, std::int32_t direction,
                             std::int32_t index, v3_bool state) {
  return OwnerOf<Self>(self)->ActivateBus(mediaType, direction, index, state != 0);
}

v3_result V3_API SetActive(void* self, v3_bool state) {
  return OwnerOf<Self>(self)->SetActive(state != 0);
}

v3_result V3_API SetState(void* self, v3_bstream** stream) {
  // Read into a local first, so a stream that fails leaves the core's controls as they were.
  zvk_daw::ControlValues values{};
  if (!ReadState(stream, &values)) return V3_FALSE;
  OwnerOf<Self>(self)->core().SetControls(values);
  return V3_OK;
}

v3_result V3_API GetState(void* self, v3_bstream** stream) {
  return WriteState(stream, OwnerOf<Self>(self)->core().Controls()) ? V3_OK : V3_FALSE;
}

// The controller, or the host's stand-in for it: the controls' messages
// come in, the editor meters' link goes out (meter_link.h).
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

// The host calls by position, so the entries must keep the interface's order: v3_funknown's three,
// the plugin base's two, then the component's own.
constexpr v3_component_cpp kComponentTable = {
    {Unknown<Self>::QueryInterface, Unknown<Self>::Ref, Unknown<Self>::Unref},
    {Initialize, Terminate},
    {GetControllerClassId, SetIoMode, GetBusCount, GetBusInfo, GetRoutingInfo, ActivateBus,
     SetActive, SetState, GetState}};

}  // namespace

Processor* Processor::Create(zvk_daw::PluginVariant variant) {
  try {
    // At a default rate until the host sets its own up; the controls are
    // there for a state loaded before that.
    auto core = zvk_daw::DawProcessor::Create(variant, 44100.0);
    if (core == nullptr) return nullptr;
    std::unique_ptr<float[]> silence(new float[kSilenceFrames]());
    // The object starts with one reference, which passes to the caller. Its constructor can still
    // throw while allocating discard_, and the catch turns that into null too.
    return new Processor(variant, std::move(core), std::move(silence));
  } catch (...) {
    return nullptr;
  }
}

Processor::Processor(zvk_daw::PluginVariant variant, std::unique_ptr<zvk_daw::DawProcessor> core,
                     std::unique_ptr<float[]> silence)
    : component{&kComponentTable, this},
      audioProcessor{&kAudioProcessorTable, this},
      connection{&kConnectionTable, this},
      variant_(variant),
      core_(std::move(core)),
      silence_(std::move(silence)) {
  if (isStereo()) discard_.reset(new float[kSilenceFrames]());
}

// Covers a host that drops its last reference without calling Terminate. After Terminate both
// calls find null and do nothing.
Processor::~Processor() {
  Disconnect(nullptr);
  SetHost(nullptr);
}

void Processor::SetHost(v3_funknown** context) {
  v3_host_application** host = nullptr;
  if (context != nullptr &&
      v3_cpp_obj_query_interface(context, v3_host_application_iid, &host) != V3_OK) {
    host = nullptr;
  }
  // Released after the query above, so handing in the same context twice does not drop its last
  // reference before the new one is taken.
  if (host_ != nullptr) v3_cpp_obj_unref(host_);
  host_ = host;  // the query's reference
}

void Processor::Connect(v3_connection_point** peer) {
  // Taken before Disconnect, which may release this very peer. In the other order, reconnecting
  // the same one could destroy it before it is stored.
  v3_cpp_obj_ref(peer);
  Disconnect(nullptr);
  peer_ = peer;
  SendMeterLink(host_, peer_, &core_->meterChannel());
}

// Null: whatever the processor is connected to. The controller hears that
// the meters are gone before the processor is.
void Processor::Disconnect(v3_connection_point** peer) {
  // A peer other than the connected one is ignored, so a late disconnect for an old peer leaves
  // the current connection alone.
  if (peer_ == nullptr || (peer != nullptr && peer != peer_)) return;
  SendMeterLink(host_, peer_, nullptr);
  v3_cpp_obj_unref(peer_);
  peer_ = nullptr;
}

v3_result Processor::Query(const v3_tuid iid, void** obj) {
  if (obj == nullptr) return V3_INVALID_ARG;
  // The first three ids share one Face because kComponentTable begins with the v3_funknown
  // functions, followed by the plugin base's. Asking for v3_funknown thus gives the same pointer
  // whichever interface the query came through.
  if (Offer(this, component, iid, v3_funknown_iid, obj) ||
      Offer(this, component, iid, v3_plugin_base_iid, obj) ||
      Offer(this, component, iid, v3_component_iid, obj) ||
      Offer(this, audioProcessor, iid, v3_audio_processor_iid, obj) ||
      Offer(this, connection, iid, v3_connection_point_iid, obj)) {
    return V3_OK;
  }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}

std::int32_t Processor::BusCount(std::int32_t mediaType, std::int32_t direction) const {
  if (mediaType != V3_AUDIO) return 0;
  if (direction == V3_OUTPUT) return 1;
  return direction == V3_INPUT ? (hasSidechain() ? 2 : 1) : 0;
}

v3_result Processor::ActivateBus(std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                                 bool state) {
  if (index < 0 || index >= BusCount(mediaType, direction)) return V3_INVALID_ARG;
  // Only the sidechain's switch is kept; the main buses accept either state and record nothing.
  if (direction == V3_INPUT && index == 1) sidechainActive_ = state;
  return V3_OK;
}

v3_result Processor::SetActive(bool state) {
  // A fresh engine at the rate last set up, the controls kept.
  if (state && !core_->Activate(rate_)) return V3_NOMEM;
  // A failed Activate has already returned, leaving active_ as it was.
  active_ = state;
  // From here Notify applies the controller's messages again.
  if (!state) processing_.store(false, std::memory_order_relaxed);
  return V3_OK;
}

v3_result Processor::Notify(v3_message** message) {
  ControlsChange change;
  if (!ReadControlsMessage(message, &change)) return V3_FALSE;
  // While processing, the host's changes come with its process calls, in
  // their order; a message could only bring back an older value.
  if (processing_.load(std::memory_order_relaxed)) return V3_OK;
  for (std::uint32_t i = 0; i < zvk_daw::kControlCount; ++i) {
    // ReadControlsMessage range-checks marked values alone, so unmarked ones must not be used. A
    // mask of 5 (binary 101) sets controls 0 and 2 and leaves 1 untouched.
    if ((change.mask >> i & 1u) != 0) {
      core_->SetParameter(i, zvk_daw::HostValue(i, change.values[i]));
    }
  }
  return V3_OK;
}

}  // namespace zvk_vst3
