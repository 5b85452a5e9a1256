// IPlugView: the shared editor (plugins/editor) in the window a host
// gives, for the controller that made it. The host's run loop (IRunLoop of
// its plug frame) drives it; edits go to the host through the component
// handler as beginEdit, performEdit and endEdit, on the UI thread, never
// from inside a call of the host's.
#pragma once

#include "plugins/vst3/edit_controller.h"
#include "travesty/view.h"

namespace zvk_vst3 {

// A new view for createView(`name`): "editor" only, and null without an
// editor in this build.
v3_plugin_view** CreatePlugView(Controller& controller, const char* name);

}  // namespace zvk_vst3
