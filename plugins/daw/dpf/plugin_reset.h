// What the CLAP entry (dpf/clap_entry.cc) needs of the plugin class for the
// host's reset, which the framework's CLAP wrapper of this version ignores.
#pragma once

namespace zvk_daw_dpf {

// The plugin object the framework made last on the main thread, taken once
// (null when none was made since the last call).
void* TakeLastCreatedPlugin();
// Returns `plugin` to a fresh state at its rate, controls kept. Real-time safe.
void ResetPlugin(void* plugin);

}  // namespace zvk_daw_dpf
