// The edit controller shared by both plugins (their parameters are the
// same).
#pragma once

#include <array>

#include "plugins/daw/daw_state.h"
#include "plugins/daw/meter_channel.h"
#include "plugins/vst3/com_object.h"
#include "travesty/edit_controller.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace zvk_vst3 {

class Controller final : public RefCounted {
 public:
  Controller();
  ~Controller() override;

  v3_result Query(const v3_tuid iid, void** obj);
  // The processor's controls, as its state (or the controller's own) gave them.
  void Load(const zvk_daw::ControlValues& values);
  // The controls as the module's integers, for the controller's own state.
  zvk_daw::ControlValues Values() const;
  double Get(v3_param_id id) const;
  // A host's change; the processor hears of it over the connection.
  bool Set(v3_param_id id, double normalised);

  void SetHandler(v3_component_handler** handler);
  void SetHost(v3_funknown** context);
  void Connect(v3_connection_point** peer);
  void Disconnect(v3_connection_point** peer);
  // A message from the processor: the link to its editor meters.
  v3_result Notify(v3_message** message);

  // For the editor, on the UI thread: the host's component handler (null
  // before the host gives one) and the processor's meters (null unless
  // the processor is connected in this process).
  v3_component_handler** handler() const { return handler_; }
  const zvk_daw::MeterChannel* meters() const { return meters_; }

  Face controller{};
  Face units{};
  Face connection{};

 private:
  // Tells the processor of the controls marked in `mask`: nothing is sent
  // without a host that makes messages and a connection.
  void SendControls(std::uint32_t mask) const;

  std::array<double, zvk_daw::kParameterCount> normalised_{};
  double preset_ = 0.0;
  // Held for an editor's edits; never called back from inside a call of the
  // host's, which may hold a lock the host would wait on.
  v3_component_handler** handler_ = nullptr;
  v3_host_application** host_ = nullptr;
  v3_connection_point** peer_ = nullptr;
  const zvk_daw::MeterChannel* meters_ = nullptr;
};

}  // namespace zvk_vst3
