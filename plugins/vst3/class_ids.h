// The class ids a host stores in its projects: never change them.
#pragma once

#include "travesty/base.h"

namespace zvk_vst3 {

static constexpr const v3_tuid kSidechainProcessorId =
    V3_ID(0x344EBE88, 0xD73A4175, 0x994DB270, 0x3F231AF7);
static constexpr const v3_tuid kMonoProcessorId =
    V3_ID(0x6D20BF0D, 0x6D354C38, 0x8673A28A, 0x41F38D4A);
static constexpr const v3_tuid kStereoProcessorId =
    V3_ID(0x44F7DACD, 0x2E174C11, 0x91CB0D41, 0xA5F193B0);
// One controller serves both processors: their parameters are the same.
static constexpr const v3_tuid kControllerId =
    V3_ID(0xA9E7454E, 0x2FCF4E1B, 0x9FC214F2, 0x4956EBFF);

}  // namespace zvk_vst3
