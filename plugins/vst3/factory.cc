// IPluginFactory (all three versions): the two processors and their
// controller, and the one factory object the entry hands out.
#include "plugins/vst3/factory.h"

#include <cstring>

#include "plugins/vst3/class_ids.h"
#include "plugins/vst3/edit_controller.h"
#include "plugins/vst3/processor.h"
#include "plugins/vst3/utf16.h"
#include "travesty/factory.h"
#include "zvk_version.h"

namespace zvk_vst3 {
namespace {

using zvk_plugins::kVendor;
constexpr std::string_view kUrl = "https://zvktech.invalid/";
constexpr std::string_view kEmail = "maintainers@zvktech.invalid";
constexpr std::string_view kVersion = ZVK_VERSION;
constexpr std::string_view kSdkVersion = "VST 3.7.0";
constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
constexpr std::int32_t kUnicodeStrings = 0x10;

struct ClassEntry {
  const std::uint8_t* id;
  std::string_view category;
  std::string_view name;
  std::string_view subCategories;
  const zvk_plugins::PluginInfo* plugin;  // null for the controller
};

const ClassEntry kClasses[] = {
    {kSidechainProcessorId, "Audio Module Class", zvk_plugins::kSidechainPlugin.name, "Fx|Dynamics",
     &zvk_plugins::kSidechainPlugin},
    {kMonoProcessorId, "Audio Module Class", zvk_plugins::kMonoPlugin.name, "Fx|Dynamics",
     &zvk_plugins::kMonoPlugin},
    {kControllerId, "Component Controller Class", "ZVK tech leveller controller", "", nullptr},
    // After the controller, so that the earlier classes keep their places.
    {kStereoProcessorId, "Audio Module Class", zvk_plugins::kStereoPlugin.name,
     "Fx|Dynamics|Stereo", &zvk_plugins::kStereoPlugin},
};
constexpr std::int32_t kClassCount = sizeof kClasses / sizeof kClasses[0];

const ClassEntry* ClassAt(std::int32_t index) {
  return index >= 0 && index < kClassCount ? &kClasses[index] : nullptr;
}

v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** obj) {
  if (obj == nullptr) return V3_INVALID_ARG;
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
      v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid)) {
    *obj = self;
    return V3_OK;
  }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}

// The factory is one static object: counting its references changes nothing.
std::uint32_t V3_API Ref(void*) { return 1; }
std::uint32_t V3_API Unref(void*) { return 1; }

v3_result V3_API GetFactoryInfo(void*, v3_factory_info* info) {
  if (info == nullptr) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  CopyAscii(kVendor, info->vendor);
  CopyAscii(kUrl, info->url);
  CopyAscii(kEmail, info->email);
  info->flags = kUnicodeStrings;
  return V3_OK;
}

std::int32_t V3_API NumClasses(void*) { return kClassCount; }

v3_result V3_API GetClassInfo(void*, std::int32_t index, v3_class_info* info) {
  const ClassEntry* entry = ClassAt(index);
  if (entry == nullptr || info == nullptr) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->class_id, entry->id, sizeof(v3_tuid));
  info->cardinality = kManyInstances;
  CopyAscii(entry->category, info->category);
  CopyAscii(entry->name, info->name);
  return V3_OK;
}

v3_result V3_API CreateInstance(void*, const v3_tuid classId, const v3_tuid iid, void** instance) {
  if (instance == nullptr) return V3_INVALID_ARG;
  *instance = nullptr;
  for (const ClassEntry& entry : kClasses) {
    if (!v3_tuid_match(classId, entry.id)) continue;
    // A plugin may not throw into its host: no memory is an error code.
    try {
      v3_result result = V3_OK;
      if (entry.plugin != nullptr) {
        Processor* processor = Processor::Create(entry.plugin->variant);
        if (processor == nullptr) return V3_NOMEM;
        result = processor->Query(iid, instance);
        processor->Release();  // the host's reference, if it took one, keeps it
      } else {
        auto* controller = new Controller();
        result = controller->Query(iid, instance);
        controller->Release();
      }
      return result;
    } catch (...) {
      return V3_NOMEM;
    }
  }
  return V3_NO_INTERFACE;
}

// A class info's text as its field takes it: bytes in the char fields,
// 16-bit units in the Unicode ones.
template <std::size_t N>
void CopyText(std::string_view text, char (&target)[N]) {
  CopyAscii(text, target);
}
template <std::size_t N>
void CopyText(std::string_view text, std::int16_t (&target)[N]) {
  CopyUtf16(text, target);
}

// The second and third versions' class info: the same fields, the third's
// name, vendor and versions in 16-bit units.
template <typename ClassInfo>
v3_result V3_API GetClassInfoOf(void*, std::int32_t index, ClassInfo* info) {
  const ClassEntry* entry = ClassAt(index);
  if (entry == nullptr || info == nullptr) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->class_id, entry->id, sizeof(v3_tuid));
  info->cardinality = kManyInstances;
  CopyText(entry->category, info->category);
  CopyText(entry->name, info->name);
  CopyText(entry->subCategories, info->sub_categories);
  CopyText(kVendor, info->vendor);
  CopyText(kVersion, info->version);
  CopyText(kSdkVersion, info->sdk_version);
  return V3_OK;
}

v3_result V3_API SetHostContext(void*, v3_funknown**) { return V3_OK; }

constexpr v3_plugin_factory_cpp kFactoryTable = {
    {QueryInterface, Ref, Unref},
    {GetFactoryInfo, NumClasses, GetClassInfo, CreateInstance},
    {GetClassInfoOf<v3_class_info_2>},
    {GetClassInfoOf<v3_class_info_3>, SetHostContext}};

const void* const kFactory = &kFactoryTable;

}  // namespace

void* Factory() { return const_cast<const void**>(&kFactory); }

}  // namespace zvk_vst3
