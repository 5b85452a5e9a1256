/*
 * Packs a set of changed controls into a host message and unpacks it at the other end. The writer
 * stores the id, the mask as an integer and the whole value array as one raw block, so both ends
 * must agree on that array's layout. The reader checks all three, then the range of each marked
 * value, before handing anything over. The caller keeps its reference to the message both ways.
 */
#include "plugins/vst3/controls_message.h"

#include <cstring>

namespace zvk_vst3 {
namespace {

constexpr const char* kMaskKey = "mask";
constexpr const char* kValuesKey = "values";

}  // namespace

bool WriteControlsMessage(v3_message** message, const ControlsChange& change) {
  if (message == nullptr) return false;
  v3_cpp_obj(message)->set_message_id(message, kControlsMessageId);
  // The message keeps its attribute list; no reference comes with it.
  v3_attribute_list** attributes = v3_cpp_obj(message)->get_attributes(message);
  return attributes != nullptr &&
         v3_cpp_obj(attributes)->set_int(attributes, kMaskKey, change.mask) == V3_OK &&
         v3_cpp_obj(attributes)
                 ->set_binary(attributes, kValuesKey, change.values.data(), sizeof change.values) ==
             V3_OK;
}

bool ReadControlsMessage(v3_message** message, ControlsChange* change) {
  if (message == nullptr || change == nullptr) return false;
  const char* id = v3_cpp_obj(message)->get_message_id(message);
  if (id == nullptr || std::strcmp(id, kControlsMessageId) != 0) return false;
  v3_attribute_list** attributes = v3_cpp_obj(message)->get_attributes(message);
  if (attributes == nullptr) return false;
  std::int64_t mask = 0;
  const void* data = nullptr;
  std::uint32_t size = 0;
  // The mask is checked while still 64 bits wide: 4294967297 would otherwise narrow to 1 and pass.
  if (v3_cpp_obj(attributes)->get_int(attributes, kMaskKey, &mask) != V3_OK ||
      v3_cpp_obj(attributes)->get_binary(attributes, kValuesKey, &data, &size) != V3_OK ||
      data == nullptr || size != sizeof change->values || mask < 0 || mask > kAllControls) {
    return false;
  }
  // Filled and checked as a local, so a refused message leaves the caller's change untouched.
  ControlsChange read;
  read.mask = static_cast<std::uint32_t>(mask);
  std::memcpy(read.values.data(), data, sizeof read.values);
  for (std::uint32_t i = 0; i < zvk_daw::kControlCount; ++i) {
    const zvk_parameters::Descriptor& d = zvk_parameters::kParameters[i];
    if ((read.mask >> i & 1u) != 0 && (read.values[i] < d.minimum || read.values[i] > d.maximum)) {
      return false;
    }
  }
  *change = read;
  return true;
}

}  // namespace zvk_vst3
