// The message the controller sends the processor, over the connection a
// host makes between them, when the host changes controls in the
// controller. A host hands its changes to the processor only with process
// calls; while the plugin is not processing, the processor learns of them
// this way, so that its state (what a host saves and restores) holds them.
// While processing, the process calls' changes alone count: a message that
// arrives late must not undo the automation of the blocks since.
#pragma once

#include <cstdint>

#include "plugins/daw/daw_state.h"
#include "travesty/message.h"

namespace zvk_vst3 {

inline constexpr const char* kControlsMessageId = "zvktech-controls";
// Bit i set: control i changed.
inline constexpr std::uint32_t kAllControls = (1u << zvk_daw::kControlCount) - 1u;
static_assert(zvk_daw::kControlCount < 32);

struct ControlsChange {
  std::uint32_t mask = 0;
  zvk_daw::ControlValues values{};  // the module's integers, as the state holds them
};

// Fills `message` (one the host created) with `change`; false when the host's
// attribute list refuses it.
bool WriteControlsMessage(v3_message** message, const ControlsChange& change);
// False unless `message` is a whole controls message whose marked values are
// within their control ranges.
bool ReadControlsMessage(v3_message** message, ControlsChange* change);

}  // namespace zvk_vst3
