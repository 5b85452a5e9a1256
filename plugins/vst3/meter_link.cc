/*
 * Carries a meter pointer between two connected plugin objects as a pair of integers, the sender's
 * process id and the address. SendMeterLink has the host make the message, fills in both and hands
 * it to the peer; ReadMeterLink undoes this, and gives a pointer back only when the process id is
 * its own.
 */
#include "plugins/vst3/meter_link.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zvk_vst3 {
namespace {

constexpr const char* kProcessKey = "process";
constexpr const char* kAddressKey = "address";

std::int64_t ProcessId() {
#if defined(_WIN32)
  return static_cast<std::int64_t>(GetCurrentProcessId());
#else
  return static_cast<std::int64_t>(getpid());
#endif
}

}  // namespace

void SendMeterLink(v3_host_application** host, v3_connection_point** peer,
                   const zvk_daw::MeterChannel* meters) {
  if (host == nullptr || peer == nullptr) return;
  // An array type, so the id is copied rather than assigned; it names both the class to make and
  // the interface wanted.
  v3_tuid iid;
  std::memcpy(iid, v3_message_iid, sizeof iid);
  void* object = nullptr;
  if (v3_cpp_obj(host)->create_instance(host, iid, iid, &object) != V3_OK || object == nullptr) {
    return;
  }
  auto** message = static_cast<v3_message**>(object);
  v3_cpp_obj(message)->set_message_id(message, kMeterLinkMessageId);
  v3_attribute_list** attributes = v3_cpp_obj(message)->get_attributes(message);
  // Sent only once both integers are stored, since ReadMeterLink refuses a link that lacks either.
  if (attributes != nullptr &&
      v3_cpp_obj(attributes)->set_int(attributes, kProcessKey, ProcessId()) == V3_OK &&
      v3_cpp_obj(attributes)
              ->set_int(attributes, kAddressKey,
                        static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(meters))) ==
          V3_OK) {
    v3_cpp_obj(peer)->notify(peer, message);
  }
  // Gives up the reference create_instance returned, whether or not the message was sent.
  v3_cpp_obj_unref(message);
}

// On false `*meters` is left as it was, so a caller must test the result before using it.
bool ReadMeterLink(v3_message** message, const zvk_daw::MeterChannel** meters) {
  if (message == nullptr || meters == nullptr) return false;
  const char* id = v3_cpp_obj(message)->get_message_id(message);
  if (id == nullptr || std::strcmp(id, kMeterLinkMessageId) != 0) return false;
  v3_attribute_list** attributes = v3_cpp_obj(message)->get_attributes(message);
  std::int64_t process = 0;
  std::int64_t address = 0;
  if (attributes == nullptr ||
      v3_cpp_obj(attributes)->get_int(attributes, kProcessKey, &process) != V3_OK ||
      v3_cpp_obj(attributes)->get_int(attributes, kAddressKey, &address) != V3_OK) {
    return false;
  }
  *meters =
      process == ProcessId()
          ? reinterpret_cast<const zvk_daw::MeterChannel*>(static_cast<std::uintptr_t>(address))
          : nullptr;
  return true;
}

}  // namespace zvk_vst3
