// The host's events in, the meters out. The plugins read parameter values
// of the controls alone; transport, modulation, gestures, notes, MIDI and
// events of other spaces pass without a word, so nothing is printed or
// waited for on the audio thread whatever a host sends.
#include <clap/events.h>

#include "plugins/clap/plugin.h"

namespace zvk_clap {

void ClapPlugin::ApplyEvents(const clap_input_events_t* events) {
  if (events == nullptr || events->size == nullptr || events->get == nullptr) return;
  const std::uint32_t count = events->size(events);
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap_event_header_t* event = events->get(events, i);
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID ||
        event->type != CLAP_EVENT_PARAM_VALUE || event->size != sizeof(clap_event_param_value_t)) {
      continue;
    }
    const auto& change = *reinterpret_cast<const clap_event_param_value_t*>(event);
    // Meters are the plugin's to write; unknown ids change nothing.
    if (change.param_id < zvk_daw::kControlCount) {
      core_->SetParameter(change.param_id, static_cast<float>(change.value));
    }
  }
}

void ClapPlugin::SendMeters(const clap_output_events_t* events, std::uint32_t time) {
  if (events == nullptr || events->try_push == nullptr) return;
  for (std::uint32_t i = 0; i < zvk_daw::kMeterCount; ++i) {
    const clap_id id = zvk_daw::kControlCount + i;
    const float value = core_->Parameter(id);
    if (value == sentMeters_[i]) continue;
    sentMeters_[i] = value;
    clap_event_param_value_t event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                    CLAP_EVENT_IS_LIVE};
    event.param_id = id;
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    events->try_push(events, &event.header);
  }
}

}  // namespace zvk_clap

namespace zvk_clap {

void ClapPlugin::SendEdits(const clap_output_events_t* events, std::uint32_t time) {
  if (events == nullptr || events->try_push == nullptr) return;
  HostEdit edit;
  while (hostEdits_.Pop(&edit)) {
    if (edit.kind == HostEdit::Value) {
      clap_event_param_value_t event{};
      event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      event.param_id = edit.id;
      event.cookie = nullptr;
      event.note_id = -1;
      event.port_index = -1;
      event.channel = -1;
      event.key = -1;
      event.value = edit.value;
      events->try_push(events, &event.header);
    } else {
      clap_event_param_gesture_t event{};
      event.header = {
          sizeof event, time, CLAP_CORE_EVENT_SPACE_ID,
          static_cast<std::uint16_t>(edit.kind == HostEdit::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                  : CLAP_EVENT_PARAM_GESTURE_END),
          0};
      event.param_id = edit.id;
      events->try_push(events, &event.header);
    }
  }
}

}  // namespace zvk_clap
