// The edit controller shared by both plugins (their parameters are the
// same).
#pragma once

#include <array>

#include "plugins/daw/daw_state.h"
#include "plugins/vst3/com_object.h"
#include "travesty/edit_controller.h"

namespace zvk_vst3 {

class Controller final : public RefCounted {
 public:
  Controller();
  ~Controller() override;

  v3_result Query(const v3_tuid iid, void** obj);
  void Load(const zvk_daw::ControlValues& values);
  double Get(v3_param_id id) const;
  bool Set(v3_param_id id, double normalised);
  void SetHandler(v3_component_handler** handler);

  Face controller{};
  Face units{};

 private:
  std::array<double, zvk_daw::kParameterCount> normalised_{};
  double preset_ = 0.0;
  v3_component_handler** handler_ = nullptr;
};

}  // namespace zvk_vst3
