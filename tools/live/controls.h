// zvk-live's controls: the module's engine parameters by zvk-process's
// names ("sensitivity-percent=90"), and the settings file that keeps them
// from one start to the next.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/live/control_queue.h"

namespace zvk_live {

// Parses NAME=VALUE (or ID=VALUE) as zvk-process's --set does. The buffer
// layout switches are refused: zvk-live arranges the channels itself.
// Throws zvk_host::InputError.
ControlChange ParseControl(const std::string& text);

// The controls of preset `name` (host/presets.h): all fifteen, so that an
// instance, fresh or running, ends in the preset's state whatever it held,
// as a plugin loading it does. Throws zvk_host::InputError for an unknown
// name.
std::vector<ControlChange> PresetControls(const std::string& name);

// NAME=VALUE with the parameter's table name.
std::string FormatControl(ControlChange change);

// $XDG_CONFIG_HOME/zvk-live/settings.conf, or ~/.config/zvk-live/... when
// XDG_CONFIG_HOME is unset; empty when neither can be found.
std::string SettingsPath();

// The longest settings file read: far more than every control and a
// comment for each.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// The settings file's controls in file order: one NAME=VALUE a line, blanks
// around either side, '#' starts a comment, a UTF-8 byte-order mark at the
// start is passed over. A missing file holds none. Throws
// zvk_host::InputError naming the line of a bad entry, or for a file that
// is not a regular file or is longer than kMaxSettingsBytes (never read).
std::vector<ControlChange> LoadSettings(const std::string& path);

// Writes `change` into the file, replacing an earlier line of the same
// control and keeping the others; creates the directory. Throws
// zvk_host::RunError.
void SaveSetting(const std::string& path, ControlChange change);

}  // namespace zvk_live
