#include "host/channel_plan.h"

#include "host/parameter_table.h"

namespace zvk_host {

ChannelPlan PlanChannels(int channels, bool paired, bool independent) {
  ChannelPlan plan;
  plan.streamChannels = channels;
  plan.outputChannels = paired ? 1 : channels;
  plan.paired = paired;
  plan.independent = independent && channels == 2;
  if (channels == 1) {
    plan.mode = "mono";
    plan.inputLabels = {"in"};
    return plan;
  }
  if (!plan.independent) {
    plan.primary = 1;
    plan.reference = 0;
  } else if (paired) {
    // With --primary/--reference the primary is channel 1, which the
    // companion processes.
    plan.primary = 1;
    plan.companion = true;
  }
  if (paired) {
    plan.mode = plan.independent ? "independent (primary and reference each against silence)"
                                 : "linked (the reference steers the primary)";
    plan.inputLabels = {"in reference", "in primary"};
    plan.rolesLine = plan.independent
                         ? "zvk-process: independent: the primary is processed against silence, "
                           "the reference unused; OUT holds the processed primary\n"
                         : "zvk-process: linked: the reference steers the primary; OUT holds the "
                           "processed primary\n";
  } else if (plan.independent) {
    plan.mode = "independent (ch0 and ch1 each against silence)";
    plan.inputLabels = {"in ch0", "in ch1"};
    plan.rolesLine =
        "zvk-process: independent: ch0 and ch1 are processed separately, each against "
        "silence\n";
  } else {
    plan.mode = "linked (ch0 reference, ch1 processed)";
    plan.inputLabels = {"in ch0 (reference)", "in ch1 (primary)"};
    plan.rolesLine =
        "zvk-process: linked: ch0 is the reference (it steers), ch1 is processed, and both "
        "output channels carry processed ch1 (--independent processes each channel alone)\n";
  }
  return plan;
}

}  // namespace zvk_host
