// Writes the LV2 bundle's manifest.ttl and zvktech.ttl from the port table,
// so the description cannot drift from what the binary does.
//   zvk-write-ttl manifest.ttl zvktech.ttl BINARY
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "plugins/plugin_variant.h"
#include "zvk_version.h"

namespace zvk_plugins {
namespace {

// Both output files open with these lines, because a Turtle prefix holds only within the document
// that declares it. WriteManifest puts them in the manifest, and main puts them in the description
// before the first plugin.
constexpr const char* kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Gives each plugin in kPlugins a short entry that points to the one binary and the one
// description file. The binary's name goes between the angle brackets exactly as given on the
// command line.
void WriteManifest(std::ostream& out, const std::string& binary) {
  out << kPrefixes;
  for (const PluginInfo* plugin : kPlugins) {
    out << "<" << plugin->uri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << binary << "> ;\n"
        << "\trdfs:seeAlso <zvktech.ttl> .\n\n";
  }
}

void WriteAudioPort(std::ostream& out, std::uint32_t index, const char* direction,
                    const char* symbol, const char* name, bool sideChain, bool last,
                    bool optional = false) {
  out << "\t\t[\n"
      << "\t\t\ta lv2:AudioPort , lv2:" << direction << " ;\n"
      << "\t\t\tlv2:index " << index << " ;\n"
      << "\t\t\tlv2:symbol \"" << symbol << "\" ;\n"
      << "\t\t\tlv2:name \"" << name << "\"";
  // The name line above ends without a separator. Each optional property therefore brings its own
  // " ;" in front, so the text is well formed with neither, one or both of them.
  if (sideChain) out << " ;\n\t\t\tlv2:portProperty lv2:isSideChain";
  if (optional) out << " ;\n\t\t\tlv2:portProperty lv2:connectionOptional";
  // A plugin's ports form one comma-separated list after lv2:port, and the full stop after the
  // last one ends the whole statement. Audio ports pass false for last, since the control ports
  // follow them.
  out << "\n\t\t]" << (last ? " .\n" : " , ");
}

void WriteControlPort(std::ostream& out, std::uint32_t index, const ControlPort& port, bool last) {
  out << "\t\t[\n"
      << "\t\t\ta lv2:ControlPort , lv2:InputPort ;\n"
      << "\t\t\tlv2:index " << index << " ;\n"
      << "\t\t\tlv2:symbol \"" << port.symbol << "\" ;\n"
      << "\t\t\tlv2:name \"" << port.name << "\" ;\n"
      << "\t\t\tlv2:default " << port.defaultValue << " ;\n"
      << "\t\t\tlv2:minimum " << port.minimum << " ;\n"
      << "\t\t\tlv2:maximum " << port.maximum << " ;\n";
  // Each case carries on after the " ;" of the maximum line and leaves its own last property
  // without one, as the closing bracket comes next. A kind without a case here would get no
  // property.
  switch (port.kind) {
    case Kind::Switch:
    case Kind::InstanceSwitch:
      out << "\t\t\tlv2:portProperty lv2:toggled";
      break;
    case Kind::Decibel:
      out << "\t\t\tlv2:portProperty lv2:integer ;\n\t\t\tunits:unit units:db";
      break;
    case Kind::Percent:
      out << "\t\t\tlv2:portProperty lv2:integer ;\n\t\t\tunits:unit units:pc";
      break;
    case Kind::Divisor:
      out << "\t\t\tlv2:portProperty lv2:integer";
      break;
  }
  out << "\n\t\t]" << (last ? " .\n" : " , ");
}

void WritePlugin(std::ostream& out, const PluginInfo& plugin) {
  out << "<" << plugin.uri << ">\n"
      << "\ta lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n"
      << "\tdoap:name \"" << plugin.lv2Name << "\" ;\n"
      << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"" << kVendor << "\"\n\t] ;\n"
      << "\tdoap:license <https://spdx.org/licenses/MIT> ;\n"
      // LV2 versions a plugin by minor and micro number alone.
      << "\tlv2:minorVersion " << ZVK_VERSION_MINOR << " ;\n"
      << "\tlv2:microVersion " << ZVK_VERSION_PATCH << " ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable , log:log , urid:map ;\n"
      << "\tlv2:port\n";
  if (plugin.variant == PluginVariant::Stereo) {
    // The sidechain may have one channel or none: both its ports are optional.
    WriteAudioPort(out, plugin.referencePort, "InputPort", "reference_left", "Reference left", true,
                   false, true);
    WriteAudioPort(out, plugin.secondReferencePort, "InputPort", "reference_right",
                   "Reference right", true, false, true);
    WriteAudioPort(out, plugin.primaryPort, "InputPort", "primary_left", "Primary left", false,
                   false);
    WriteAudioPort(out, plugin.secondPrimaryPort, "InputPort", "primary_right", "Primary right",
                   false, false);
    WriteAudioPort(out, plugin.outputPort, "OutputPort", "output_left", "Output left", false,
                   false);
    WriteAudioPort(out, plugin.secondOutputPort, "OutputPort", "output_right", "Output right",
                   false, false);
  } else {
    // Unlike the stereo sidechain, a reference port written here is not marked optional, so a host
    // has to connect it.
    if (plugin.referencePort != kNoPort) {
      WriteAudioPort(out, plugin.referencePort, "InputPort", "reference", "Reference", true, false);
    }
    WriteAudioPort(out, plugin.primaryPort, "InputPort", "primary", "Primary", false, false);
    WriteAudioPort(out, plugin.outputPort, "OutputPort", "output", "Output", false, false);
  }
  // Control ports take consecutive indices in table order: with firstControlPort at 3, the third
  // entry of kControlPorts gets index 5. Reordering the table therefore renumbers the ports. The
  // last entry also closes the list of ports.
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    WriteControlPort(out, plugin.firstControlPort + i, kControlPorts[i], i + 1 == kControlCount);
  }
  out << "\n";
}

}  // namespace
}  // namespace zvk_plugins

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zvk-write-ttl manifest.ttl zvktech.ttl BINARY\n";
    return 2;
  }
  // Opening is not checked here. A stream that failed to open stays in its failed state and
  // ignores the writes, and the test at the end finds it.
  std::ofstream manifest(argv[1]);
  std::ofstream description(argv[2]);
  zvk_plugins::WriteManifest(manifest, argv[3]);
  description << zvk_plugins::kPrefixes;
  for (const zvk_plugins::PluginInfo* plugin : zvk_plugins::kPlugins) {
    zvk_plugins::WritePlugin(description, *plugin);
  }
  // Closing before the test matters: buffered text reaches the disk only now, and a failure to
  // write it shows in the stream's state.
  manifest.close();
  description.close();
  if (!manifest || !description) {
    std::cerr << "zvk-write-ttl: cannot write the bundle's files\n";
    return 1;
  }
  return 0;
}
