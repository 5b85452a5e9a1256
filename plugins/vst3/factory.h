#pragma once

namespace zvk_vst3 {

// The factory object as GetPluginFactory returns it.
void* Factory();

}  // namespace zvk_vst3
