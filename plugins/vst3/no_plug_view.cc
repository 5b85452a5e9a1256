// Plugins built without an editor: hosts show their own controls.
#include "plugins/vst3/plug_view.h"

namespace zvk_vst3 {

v3_plugin_view** CreatePlugView(Controller&, const char*) { return nullptr; }

}  // namespace zvk_vst3
