// Plugins built without an editor: no gui to destroy.
#include "plugins/clap/plugin.h"

namespace zvk_clap {

struct ClapPlugin::Gui {};
void ClapPlugin::GuiDeleter::operator()(Gui* gui) const { delete gui; }

}  // namespace zvk_clap
