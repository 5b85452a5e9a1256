// The DAW core's state (plugins/daw/daw_state.h) through a host's stream.
#pragma once

#include "plugins/daw/daw_state.h"
#include "travesty/bstream.h"

namespace zvk_vst3 {

bool WriteState(v3_bstream** stream, const zvk_daw::ControlValues& values);
// False, with `values` untouched, unless the stream holds exactly one
// whole, valid state; `empty`, when given, tells whether it held nothing.
bool ReadState(v3_bstream** stream, zvk_daw::ControlValues* values, bool* empty = nullptr);

}  // namespace zvk_vst3
