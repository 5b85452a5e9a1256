/*
 * Maps a run's shape, layout and independent switch to one ChannelPlan holding channel indices,
 * counts and the texts that describe them. PlanChannels validates the shape, then picks one of two
 * builders: ModulePlan for mono, linked and independent streams, StereoPlan for a programme
 * levelled as an image or any pair with a stereo file. The builders rely on that choice and check
 * nothing themselves. Their indices assume the channel order documented for StreamChannelsFor, so
 * the two must change together.
 */
#include "host/channel_plan.h"

#include "host/errors.h"

namespace zvk_host {
namespace {

// The module's own layouts: a mono stream, or two channels linked or
// independent (IN alone, or the mono file pair).
ChannelPlan ModulePlan(int channels, bool paired, bool independent) {
  // Fields not set below keep their defaults, which already describe mono: programme and primary
  // on channel 0, and no reference.
  ChannelPlan plan;
  plan.streamChannels = channels;
  plan.outputChannels = paired ? 1 : channels;
  plan.moduleOutputChannels = channels;
  plan.paired = paired;
  // The switch is dropped for a mono stream, so plan.independent is true only with two channels.
  plan.independent = independent && channels == 2;
  if (channels == 1) {
    plan.mode = "mono";
    plan.inputLabels = {"in"};
    return plan;
  }
  // Linked mode, for a pair or for IN alone: channel 0 steers and channel 1 is processed.
  // Independent plans keep reference at -1.
  if (!plan.independent) {
    plan.primary = 1;
    plan.reference = 0;
    plan.referenceCount = 1;
  } else if (paired) {
    // With --primary/--reference the primary is channel 1, which the
    // companion processes.
    plan.primary = 1;
    plan.companion = true;
  }
  // OUT of a pair is the processed primary, module output channel 1 (which
  // linked mode also copies to channel 0); independent channels are both
  // the programme.
  plan.outputFrom = 1;
  // The condition groups as (independent && !paired). Only IN alone with independent channels has
  // the programme on both, starting at 0; linked streams and pairs have it on channel 1 alone.
  plan.programmeFirst = plan.independent && !paired ? 0 : 1;
  plan.programmeCount = plan.independent && !paired ? 2 : 1;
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

// The stereo mode: the programme's channels first, then the reference's.
ChannelPlan StereoPlan(StreamShape shape) {
  ChannelPlan plan;
  const int programme = shape.programmeChannels;
  const int references = shape.referenceChannels;
  plan.streamChannels = StreamChannelsFor(shape);
  plan.outputChannels = programme;
  // The module's output has two channels here even for a mono programme. OUT then has one channel
  // and takes outputFrom, which stays at its default 0.
  plan.moduleOutputChannels = 2;
  plan.paired = references > 0;
  // Set for a mono primary with a stereo reference too, although its mode text below says
  // "linked": the flag selects how the module is called, not the wording.
  plan.stereo = true;
  plan.programmeCount = programme;
  plan.stereoChannels.left = 0;
  // For a mono programme this is 0, so left and right name the same stream channel.
  plan.stereoChannels.right = programme - 1;
  plan.referenceCount = references;
  if (references > 0) {
    // The reference follows the programme directly: a stereo primary with a stereo reference uses
    // channels 0 and 1, then 2 and 3.
    plan.reference = programme;
    plan.stereoChannels.reference[0] = programme;
    if (references == 2) plan.stereoChannels.reference[1] = programme + 1;
  }
  // Without a reference the programme has two channels here, since PlanChannels sends a mono IN to
  // ModulePlan; the texts depend on that.
  if (!plan.paired) {
    plan.mode = "stereo (ch0 left, ch1 right, against silence)";
    plan.inputLabels = {"in ch0 (left)", "in ch1 (right)"};
    plan.rolesLine =
        "zvk-process: stereo: ch0 (left) and ch1 (right) are the programme, levelled as one "
        "image against a silent reference (--layout linked takes ch0 as the reference and "
        "processes ch1; --independent processes each channel alone)\n";
    return plan;
  }
  const std::string steering =
      references == 2 ? "the mean of the reference's two channels" : "the reference";
  if (programme == 1) {
    plan.mode = "linked (" + steering + " steers the primary)";
    plan.inputLabels = {"in primary"};
    plan.rolesLine = "zvk-process: linked: " + steering +
                     " steers the primary; OUT holds the processed primary\n";
  } else {
    plan.mode = "stereo (the primary's ch0 left, ch1 right, steered by " + steering + ")";
    plan.inputLabels = {"in primary left", "in primary right"};
    plan.rolesLine =
        "zvk-process: stereo: the primary's ch0 (left) and ch1 (right) are levelled "
        "as one image, steered by " +
        steering + "; OUT holds the processed primary\n";
  }
  // Appended after the programme's labels because inputLabels is indexed by stream channel.
  if (references == 1) {
    plan.inputLabels.push_back("in reference");
  } else {
    plan.inputLabels.push_back("in reference ch0");
    plan.inputLabels.push_back("in reference ch1");
  }
  return plan;
}

}  // namespace

// A stereo primary with a mono reference makes 2 + 1 = 3 channels.
int StreamChannelsFor(StreamShape shape) {
  if (shape.referenceChannels == 0) return shape.programmeChannels;
  if (shape.programmeChannels == 1 && shape.referenceChannels == 1) return 2;
  return shape.programmeChannels + shape.referenceChannels;
}

ChannelPlan PlanChannels(StreamShape shape, FileLayout layout, bool independent) {
  const int programme = shape.programmeChannels;
  const int references = shape.referenceChannels;
  // Rejects bad shapes before a builder derives indices from them.
  if (programme < 1 || programme > 2 || references < 0 || references > 2) {
    throw InputError(
        "the module takes a programme of one or two channels and a reference of "
        "one or two");
  }
  if (references == 0) {
    // The independent switch overrides the stereo layout, and ModulePlan takes the rest: mono,
    // linked, or two independent channels.
    if (programme == 2 && layout == FileLayout::Stereo && !independent) {
      return StereoPlan(shape);
    }
    return ModulePlan(programme, false, independent);
  }
  // Tested before the independent switch is refused, because a mono pair can still run
  // independently. The layout is not consulted for pairs.
  if (programme == 1 && references == 1) return ModulePlan(2, true, independent);
  if (independent) {
    throw InputError(
        "--independent processes each channel against silence, which a stereo primary or "
        "reference has no use for: a stereo file pair is levelled as one image, steered by the "
        "reference");
  }
  return StereoPlan(shape);
}

}  // namespace zvk_host
