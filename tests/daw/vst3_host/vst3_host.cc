/*
 * Plays the host side of a VST3 plugin for tests: it loads the plugin binary, builds a component
 * and controller pair, and feeds them audio, parameters and state. Calls into the plugin go
 * through C function tables. Calls back from it land in the static functions of the table structs,
 * which recover the C++ object behind the interface pointer and record what happened in it. A
 * Library must outlive every Instance made from its factory. Within an Instance, Start comes
 * before processing, and Stop undoes it before the parts are released.
 */
#include "tests/daw/vst3_host/vst3_host.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zvk_vst3_host {
namespace {

// An interface pointer handed to the plugin points at a pair of pointers, first the function table
// and then the owning object. This reads the second one, so it holds only for faces laid out in
// that order, with the owner stored as a T*.
template <class T>
T* OwnerOf(void* self) {
  return *reinterpret_cast<T**>(static_cast<char*>(self) + sizeof(void*));
}

// Clearing the result as well as failing means a caller that checks only the pointer still sees
// that it got nothing.
v3_result V3_API NoInterface(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  return V3_NO_INTERFACE;
}
// The host's objects live as long as the test holds them.
std::uint32_t V3_API Counted(void*) { return 1; }

}  // namespace

std::string BinaryInBundle(const std::string& bundle) {
#if defined(_WIN32)
  return bundle + "/Contents/x86_64-win/zvktech.vst3";
#else
  return bundle + "/Contents/x86_64-linux/zvktech.so";
#endif
}

// After construction a non-empty error tells the test what failed. The module's entry function
// runs before GetPluginFactory is called, as VST3 modules set themselves up there.
Library::Library(const std::string& path) {
#if defined(_WIN32)
  // Under Wine, an absolute Linux path is one on drive Z:.
  const std::string windowsPath = !path.empty() && path[0] == '/' ? "Z:" + path : path;
  // Each byte is widened to one wide character, which is right for ASCII paths. With the lines
  // around it, "/tmp/a.vst3" ends up as "Z:\tmp\a.vst3".
  std::wstring wide(windowsPath.begin(), windowsPath.end());
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  handle_ = LoadLibraryW(wide.c_str());
  if (handle_ == nullptr) {
    error = "LoadLibraryW failed: " + std::to_string(GetLastError());
    return;
  }
  using Init = bool (*)();
  auto init = reinterpret_cast<Init>(Symbol("InitDll"));
  if (init == nullptr || !init()) error = "InitDll missing or false";
#else
  // RTLD_NOW resolves the functions the binary needs at load time, so a missing one is reported
  // here and not in the middle of a test. RTLD_LOCAL keeps its symbols from being used by
  // libraries loaded later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    error = dlerror();
    return;
  }
  using Entry = bool (*)(void*);
  auto entry = reinterpret_cast<Entry>(Symbol("ModuleEntry"));
  if (entry == nullptr || !entry(handle_)) error = "ModuleEntry missing or false";
#endif
  using GetFactory = void* (*)();
  auto get = reinterpret_cast<GetFactory>(Symbol("GetPluginFactory"));
  if (get == nullptr) {
    error = "no GetPluginFactory";
    return;
  }
  factory_ = static_cast<v3_plugin_factory**>(get());
}

// The order matters: the factory's release and the exit function are both code inside the binary,
// so they must run before it is unloaded. The exit function is looked up by name and skipped if it
// is not exported.
Library::~Library() {
  if (handle_ == nullptr) return;
  if (factory_ != nullptr) v3_cpp_obj_unref(factory_);
#if defined(_WIN32)
  using Exit = bool (*)();
  if (auto exit = reinterpret_cast<Exit>(Symbol("ExitDll"))) exit();
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  using Exit = bool (*)();
  if (auto exit = reinterpret_cast<Exit>(Symbol("ModuleExit"))) exit();
  dlclose(handle_);
#endif
}

// Needs an open handle_. The result is null when the binary does not export the name, which the
// callers test for.
void* Library::Symbol(const char* name) const {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

// --- MemoryStream --------------------------------------------------------

struct StreamTable {
  // Copies from the current position and moves it on. A request past the end is shortened, not
  // refused: with 10 bytes, position 8 and size 4 it copies 2, and the next read reports 0, still
  // with V3_OK.
  static v3_result V3_API Read(void* self, void* buffer, std::int32_t size, std::int32_t* done) {
    MemoryStream& s = *OwnerOf<MemoryStream>(self);
    if (size < 0) return V3_INVALID_ARG;
    // The subtraction is unsigned, so it relies on the position never being beyond the end. Seek
    // and Write keep to that, and code that sets position directly must too.
    std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(size), s.bytes.size() - s.position);
    // A positive readLimit caps each single read, which makes the plugin deal with short reads:
    // with a limit of 3, a request for 8 bytes gets at most 3. Zero means no cap.
    if (s.readLimit > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(s.readLimit));
    if (n > 0) std::memcpy(buffer, s.bytes.data() + s.position, n);
    s.position += n;
    if (done != nullptr) *done = static_cast<std::int32_t>(n);
    return V3_OK;
  }
  static v3_result V3_API Write(void* self, void* buffer, std::int32_t size, std::int32_t* done) {
    MemoryStream& s = *OwnerOf<MemoryStream>(self);
    if (size < 0) return V3_INVALID_ARG;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Writing overwrites from the position and grows the buffer only as far as needed. With 4
    // bytes held, position 2 and size 4, the buffer becomes 6 bytes long and the first 2 stay as
    // they were.
    if (s.bytes.size() < s.position + size) s.bytes.resize(s.position + size);
    std::copy_n(bytes, size, s.bytes.begin() + static_cast<std::ptrdiff_t>(s.position));
    s.position += static_cast<std::size_t>(size);
    if (done != nullptr) *done = size;
    return V3_OK;
  }
  static v3_result V3_API Seek(void* self, std::int64_t to, std::int32_t mode, std::int64_t* at) {
    MemoryStream& s = *OwnerOf<MemoryStream>(self);
    // A mode that is neither SET nor CUR counts from the end.
    const std::int64_t base = mode == V3_SEEK_SET   ? 0
                              : mode == V3_SEEK_CUR ? static_cast<std::int64_t>(s.position)
                                                    : static_cast<std::int64_t>(s.bytes.size());
    const std::int64_t target = base + to;
    // The end itself is a valid target, one past it is not. With 10 bytes, an offset of -4 from
    // the end gives 6, while +1 gives 11 and is refused with the position unchanged.
    if (target < 0 || target > static_cast<std::int64_t>(s.bytes.size())) return V3_INVALID_ARG;
    s.position = static_cast<std::size_t>(target);
    if (at != nullptr) *at = target;
    return V3_OK;
  }
  static v3_result V3_API Tell(void* self, std::int64_t* at) {
    if (at == nullptr) return V3_INVALID_ARG;
    *at = static_cast<std::int64_t>(OwnerOf<MemoryStream>(self)->position);
    return V3_OK;
  }
  // The plugin sees one flat run of function pointers, with the three base functions first and the
  // interface's own after them. Member order here and in the initialiser is therefore part of the
  // binary interface. The other table structs follow the same rule.
  struct Table {
    v3_funknown unknown;
    v3_bstream stream;
  };
  static constexpr Table kTable = {{NoInterface, Counted, Counted}, {Read, Write, Seek, Tell}};
};

MemoryStream::MemoryStream() : face_{&StreamTable::kTable, this} {}
MemoryStream::MemoryStream(std::vector<std::uint8_t> b)
    : bytes(std::move(b)), face_{&StreamTable::kTable, this} {}

// --- ParameterChanges ----------------------------------------------------

struct ChangesTable {
  // For the queue functions, self is the Queue itself and not a face with an owner, so a plain
  // cast is enough. This depends on vtable being the first member of Queue.
  static v3_param_id V3_API QueueId(void* self) {
    return static_cast<ParameterChanges::Queue*>(self)->id;
  }
  static std::int32_t V3_API PointCount(void*) { return 1; }
  static v3_result V3_API GetPoint(void* self, std::int32_t index, std::int32_t* offset,
                                   double* value) {
    const auto& queue = *static_cast<ParameterChanges::Queue*>(self);
    // A queue holds exactly one point, matching PointCount, so 0 is the only index there is.
    if (index != 0) return V3_INVALID_ARG;
    *offset = queue.offset;
    *value = queue.value;
    return V3_OK;
  }
  // The plugin's side, for output changes: the one point is overwritten.
  static v3_result V3_API AddPoint(void* self, std::int32_t offset, double value,
                                   std::int32_t* index) {
    auto& queue = *static_cast<ParameterChanges::Queue*>(self);
    queue.offset = offset;
    queue.value = value;
    if (index != nullptr) *index = 0;
    return V3_OK;
  }
  struct QueueTable {
    v3_funknown unknown;
    v3_param_value_queue queue;
  };
  static constexpr QueueTable kQueue = {{NoInterface, Counted, Counted},
                                        {QueueId, PointCount, GetPoint, AddPoint}};

  static std::int32_t V3_API Count(void* self) { return OwnerOf<ParameterChanges>(self)->count_; }
  static v3_param_value_queue** V3_API Data(void* self, std::int32_t index) {
    ParameterChanges& c = *OwnerOf<ParameterChanges>(self);
    if (index < 0 || index >= c.count_) return nullptr;
    // The address of the queue doubles as the interface pointer. It points into the
    // ParameterChanges object and stays usable only as long as that object lives.
    return reinterpret_cast<v3_param_value_queue**>(&c.queues_[index]);
  }
  // Finds the queue for a parameter or appends one. With queues for ids 5 and 7, asking for 7
  // gives index 1 and leaves the count at 2, while asking for 9 appends index 2. When all
  // kCapacity places are taken, a new id gets null but an existing one is still found.
  static v3_param_value_queue** V3_API AddData(void* self, v3_param_id* id, std::int32_t* index) {
    ParameterChanges& c = *OwnerOf<ParameterChanges>(self);
    if (id == nullptr) return nullptr;
    int at = 0;
    while (at < c.count_ && c.queues_[at].id != *id) ++at;
    if (at == c.count_) {
      if (c.count_ == ParameterChanges::kCapacity) return nullptr;
      // A place in the array is reused between fills, so the fields are reset in case the plugin
      // reads the queue before adding its point.
      c.queues_[at].id = *id;
      c.queues_[at].offset = 0;
      c.queues_[at].value = 0.0;
      ++c.count_;
    }
    if (index != nullptr) *index = at;
    return reinterpret_cast<v3_param_value_queue**>(&c.queues_[at]);
  }
  struct Table {
    v3_funknown unknown;
    v3_param_changes changes;
  };
  static constexpr Table kTable = {{NoInterface, Counted, Counted}, {Count, Data, AddData}};
};

ParameterChanges::ParameterChanges() : face_{&ChangesTable::kTable, this} {
  // The table is set once for every place in the array, so Add and AddData need to fill in only
  // the id, offset and value.
  for (Queue& q : queues_) q.vtable = &ChangesTable::kQueue;
}

// Appends without looking for the id, so adding the same id twice makes two queues, and AddData
// would then find the first. A change that comes when the array is full is dropped.
void ParameterChanges::Add(v3_param_id id, double normalised, std::int32_t offset) {
  if (count_ == kCapacity) return;
  queues_[count_].id = id;
  queues_[count_].offset = offset;
  queues_[count_].value = normalised;
  ++count_;
}

// --- Messages and the host application ------------------------------------

// One message and its attribute list in one counted object, as the plugin
// receives it from create_instance; the last unref deletes it.
struct HostMessage {
  struct Face {
    const void* vtable;
    HostMessage* owner;
  };
  // Two faces share one owner, so a call through either interface reaches the same object and the
  // same reference count.
  Face messageFace, attributesFace;
  // Starts at 1 for the reference that CreateInstance hands to its caller.
  std::atomic<std::uint32_t> refs{1};
  // Not owned. The last Unref writes to it, so the application must outlive every message it made.
  HostApplication* application;
  std::string id;
  std::map<std::string, std::int64_t> ints;
  std::map<std::string, double> floats;
  std::map<std::string, std::vector<std::int16_t>> strings;
  std::map<std::string, std::vector<std::uint8_t>> binaries;

  v3_message** message() { return reinterpret_cast<v3_message**>(&messageFace); }
  v3_attribute_list** attributes() {
    return reinterpret_cast<v3_attribute_list**>(&attributesFace);
  }
};

struct MessageTable {
  static HostMessage& Of(void* self) { return *OwnerOf<HostMessage>(self); }
  // Works from either face. The base interface always answers with the message face, so both faces
  // give the same identity pointer, and each successful query adds a reference that the caller
  // must give back.
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    HostMessage& m = Of(self);
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_message_iid)) {
      *obj = m.message();
    } else if (v3_tuid_match(iid, v3_attribute_list_iid)) {
      *obj = m.attributes();
    } else {
      *obj = nullptr;
      return V3_NO_INTERFACE;
    }
    ++m.refs;
    return V3_OK;
  }
  static std::uint32_t V3_API Ref(void* self) { return ++Of(self).refs; }
  static std::uint32_t V3_API Unref(void* self) {
    HostMessage& m = Of(self);
    // The decision rests on the value the atomic decrement returned, so only the caller that
    // brings the count to zero deletes. The live count is lowered first because the application
    // pointer is a member of the object being deleted.
    const std::uint32_t left = --m.refs;
    if (left == 0) {
      --m.application->liveMessages;
      delete &m;
    }
    return left;
  }
  static const char* V3_API GetId(void* self) { return Of(self).id.c_str(); }
  static void V3_API SetId(void* self, const char* id) { Of(self).id = id != nullptr ? id : ""; }
  // Adds no reference: the list is borrowed and lasts as long as the message.
  static v3_attribute_list** V3_API Attributes(void* self) { return Of(self).attributes(); }

  // Each value type has its own map, so one key can hold an integer and a float side by side, and
  // a getter finds only what its matching setter stored.
  static v3_result V3_API SetInt(void* self, const char* key, std::int64_t value) {
    Of(self).ints[key] = value;
    return V3_OK;
  }
  static v3_result V3_API GetInt(void* self, const char* key, std::int64_t* value) {
    auto& ints = Of(self).ints;
    const auto found = ints.find(key);
    if (found == ints.end() || value == nullptr) return V3_FALSE;
    *value = found->second;
    return V3_OK;
  }
  static v3_result V3_API SetFloat(void* self, const char* key, double value) {
    Of(self).floats[key] = value;
    return V3_OK;
  }
  static v3_result V3_API GetFloat(void* self, const char* key, double* value) {
    auto& floats = Of(self).floats;
    const auto found = floats.find(key);
    if (found == floats.end() || value == nullptr) return V3_FALSE;
    *value = found->second;
    return V3_OK;
  }
  // Copies up to the terminator and stores one of its own, so a stored string has at least one
  // unit. A null text is kept as an empty string.
  static v3_result V3_API SetString(void* self, const char* key, const std::int16_t* text) {
    std::vector<std::int16_t>& kept = Of(self).strings[key];
    kept.clear();
    for (; text != nullptr && *text != 0; ++text) kept.push_back(*text);
    kept.push_back(0);
    return V3_OK;
  }
  static v3_result V3_API GetString(void* self, const char* key, std::int16_t* text,
                                    std::uint32_t size) {
    auto& strings = Of(self).strings;
    const auto found = strings.find(key);
    if (found == strings.end() || text == nullptr || size < 2) return V3_FALSE;
    // The size is in bytes and a unit takes two. "hello" is stored as 6 units; with a size of 8, n
    // is 4 and the caller gets "hel" and the terminator. The check for a size below 2 keeps n at 1
    // or more, so n - 1 is a valid index.
    const std::size_t n = std::min<std::size_t>(found->second.size(), size / 2);
    std::copy_n(found->second.begin(), n, text);
    text[n - 1] = 0;
    return V3_OK;
  }
  static v3_result V3_API SetBinary(void* self, const char* key, const void* data,
                                    std::uint32_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Of(self).binaries[key].assign(bytes, bytes + size);
    return V3_OK;
  }
  // Hands out a pointer into the stored vector, not a copy. It stops being valid when the message
  // is deleted or the same key is set again.
  static v3_result V3_API GetBinary(void* self, const char* key, const void** data,
                                    std::uint32_t* size) {
    auto& binaries = Of(self).binaries;
    const auto found = binaries.find(key);
    if (found == binaries.end() || data == nullptr || size == nullptr) return V3_FALSE;
    *data = found->second.data();
    *size = static_cast<std::uint32_t>(found->second.size());
    return V3_OK;
  }

  struct Message {
    v3_funknown unknown;
    v3_message message;
  };
  struct AttributeList {
    v3_funknown unknown;
    v3_attribute_list attributes;
  };
  static constexpr Message kMessage = {{Query, Ref, Unref}, {GetId, SetId, Attributes}};
  static constexpr AttributeList kAttributes = {
      {Query, Ref, Unref},
      {SetInt, GetInt, SetFloat, GetFloat, SetString, GetString, SetBinary, GetBinary}};
};

struct ApplicationTable {
  // Returns self without counting, since the application belongs to the test and its Ref and Unref
  // do nothing.
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API GetName(void*, v3_str_128 name) {
    const char text[] = "zvk test host";
    // The loop runs over sizeof text, which includes the final zero, so the name arrives
    // terminated.
    for (std::size_t i = 0; i < sizeof text; ++i) name[i] = text[i];
    return V3_OK;
  }
  // Makes messages and nothing else: both the class and the interface asked for must be the
  // message id. The new object belongs to the caller, and liveMessages rises here and falls in the
  // last Unref, so a test can see whether any were left behind.
  static v3_result V3_API CreateInstance(void* self, v3_tuid cid, v3_tuid iid, void** obj) {
    if (obj == nullptr) return V3_INVALID_ARG;
    *obj = nullptr;
    if (!v3_tuid_match(cid, v3_message_iid) || !v3_tuid_match(iid, v3_message_iid)) {
      return V3_NO_INTERFACE;
    }
    auto* m = new HostMessage;
    m->messageFace = {&MessageTable::kMessage, m};
    m->attributesFace = {&MessageTable::kAttributes, m};
    m->application = OwnerOf<HostApplication>(self);
    ++m->application->liveMessages;
    *obj = m->message();
    return V3_OK;
  }
  struct Table {
    v3_funknown unknown;
    v3_host_application application;
  };
  static constexpr Table kTable = {{Query, Counted, Counted}, {GetName, CreateInstance}};
};

HostApplication::HostApplication() : face_{&ApplicationTable::kTable, this} {}

// --- ComponentHandler ------------------------------------------------------

struct HandlerTable {
  // Every handler function goes through here once, so a call made while locked is set is counted
  // exactly once. HostSets sets that flag around its call into the controller.
  static ComponentHandler& Call(void* self) {
    ComponentHandler& h = *OwnerOf<ComponentHandler>(self);
    if (h.locked) ++h.callsUnderLock;
    return h;
  }
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_component_handler_iid)) {
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API BeginEdit(void* self, v3_param_id id) {
    Call(self).calls.push_back({'b', id, 0.0});
    return V3_OK;
  }
  static v3_result V3_API PerformEdit(void* self, v3_param_id id, double value) {
    ComponentHandler& h = Call(self);
    // edits holds the latest value for each parameter, while calls keeps the whole sequence in
    // order.
    h.edits[id] = value;
    h.calls.push_back({'p', id, value});
    return V3_OK;
  }
  static v3_result V3_API EndEdit(void* self, v3_param_id id) {
    Call(self).calls.push_back({'e', id, 0.0});
    return V3_OK;
  }
  static v3_result V3_API Restart(void* self, std::int32_t) {
    ++Call(self).restarts;
    return V3_OK;
  }
  struct Table {
    v3_funknown unknown;
    v3_component_handler handler;
  };
  static constexpr Table kTable = {{Query, Counted, Counted},
                                   {BeginEdit, PerformEdit, EndEdit, Restart}};
};

ComponentHandler::ComponentHandler() : face_{&HandlerTable::kTable, this} {}

// --- PlugFrame ---------------------------------------------------------------

struct FrameTable {
  static PlugFrame& Of(void* self) { return *static_cast<PlugFrame::Face*>(self)->owner; }
  // Both faces answer this query, so the plugin can get from the frame to the run loop and back.
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
    PlugFrame& f = Of(self);
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid)) {
      *obj = &f.frameFace_;
    } else if (v3_tuid_match(iid, v3_run_loop_iid)) {
      *obj = &f.loopFace_;
    } else {
      *obj = nullptr;
      return V3_NO_INTERFACE;
    }
    return V3_OK;
  }
  // Records the size asked for and reports success, without calling the view back.
  static v3_result V3_API ResizeView(void* self, v3_plugin_view**, v3_view_rect* rect) {
    Of(self).resizes.push_back(*rect);
    return V3_OK;
  }
  static v3_result V3_API RegisterEvent(void*, v3_event_handler**, int) { return V3_OK; }
  static v3_result V3_API UnregisterEvent(void*, v3_event_handler**) { return V3_OK; }
  // The interval is ignored: timers run when the test calls RunTimers, which keeps their timing
  // under the test's control.
  static v3_result V3_API RegisterTimer(void* self, v3_timer_handler** handler, std::uint64_t) {
    Of(self).timers.push_back(handler);
    return V3_OK;
  }
  static v3_result V3_API UnregisterTimer(void* self, v3_timer_handler** handler) {
    auto& timers = Of(self).timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (*it != handler) continue;
      // Erasing invalidates the iterator, so the function returns at once. One registration is
      // removed per call, and a handler registered twice must be unregistered twice.
      timers.erase(it);
      return V3_OK;
    }
    return V3_INVALID_ARG;
  }
  struct Frame {
    v3_funknown unknown;
    v3_plugin_frame frame;
  };
  struct Loop {
    v3_funknown unknown;
    v3_run_loop loop;
  };
  static constexpr Frame kFrame = {{Query, Counted, Counted}, {ResizeView}};
  static constexpr Loop kLoop = {{Query, Counted, Counted},
                                 {RegisterEvent, UnregisterEvent, RegisterTimer, UnregisterTimer}};
};

PlugFrame::PlugFrame()
    : frameFace_{&FrameTable::kFrame, this}, loopFace_{&FrameTable::kLoop, this} {}

// Walks a copy because a handler may change the timers list while it runs. A timer registered
// during a pass first fires in the next one.
void PlugFrame::RunTimers() {
  const std::vector<v3_timer_handler**> now = timers;  // a timer may go while it runs
  for (v3_timer_handler** timer : now) v3_cpp_obj(timer)->on_timer(timer);
}

// --- Instance --------------------------------------------------------------

Instance::Instance(v3_plugin_factory** factory, const v3_tuid classId, bool connect) {
  void* object = nullptr;
  if (Factory(factory)->create_instance(factory, classId, v3_component_iid, &object) != V3_OK) {
    return;
  }
  component = static_cast<v3_component**>(object);
  // With the host's application, as a DAW gives it, when connected.
  if (v3_cpp_obj_initialize(component, connect ? application.context() : nullptr) != V3_OK ||
      v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK) {
    processor = nullptr;
    return;
  }
  // A second audio input is taken to be the sidechain. This and stereo decide the bus layout that
  // Start asks for.
  hasSidechain = Component(component)->get_bus_count(component, V3_AUDIO, V3_INPUT) > 1;
  v3_bus_info mainBus{};
  stereo =
      Component(component)->get_bus_info(component, V3_AUDIO, V3_INPUT, 0, &mainBus) == V3_OK &&
      mainBus.channel_count == 2;
  v3_tuid controllerId;
  if (Component(component)->get_controller_class_id(component, controllerId) == V3_OK &&
      Factory(factory)->create_instance(factory, controllerId, v3_edit_controller_iid, &object) ==
          V3_OK) {
    controller = static_cast<v3_edit_controller**>(object);
    v3_cpp_obj_initialize(controller, connect ? application.context() : nullptr);
    if (connect) {
      Controller(controller)->set_component_handler(controller, handler.handler());
      if (v3_cpp_obj_query_interface(component, v3_connection_point_iid, &componentPoint_) !=
              V3_OK ||
          v3_cpp_obj_query_interface(controller, v3_connection_point_iid, &controllerPoint_) !=
              V3_OK) {
        componentPoint_ = controllerPoint_ = nullptr;
      } else {
        // Each side is told about the other, so messages can go both ways.
        v3_cpp_obj(componentPoint_)->connect(componentPoint_, controllerPoint_);
        v3_cpp_obj(controllerPoint_)->connect(controllerPoint_, componentPoint_);
      }
    }
    // A host hands the controller the processor's state, as after loading.
    MemoryStream state;
    Component(component)->get_state(component, state.stream());
    // get_state left the position after the last byte written. Without this rewind the controller
    // would read nothing.
    state.position = 0;
    Controller(controller)->set_component_state(controller, state.stream());
  }
}

// Takes things apart in reverse: processing stops, the halves are disconnected while both still
// exist, and the component goes last. The null checks let this run after a constructor that
// stopped early.
Instance::~Instance() {
  Stop();
  if (componentPoint_ != nullptr) {
    v3_cpp_obj(componentPoint_)->disconnect(componentPoint_, controllerPoint_);
    v3_cpp_obj(controllerPoint_)->disconnect(controllerPoint_, componentPoint_);
    v3_cpp_obj_unref(componentPoint_);
    v3_cpp_obj_unref(controllerPoint_);
  }
  if (controller != nullptr) {
    Controller(controller)->set_component_handler(controller, nullptr);
    v3_cpp_obj_terminate(controller);
    v3_cpp_obj_unref(controller);
  }
  if (processor != nullptr) v3_cpp_obj_unref(processor);
  if (component != nullptr) {
    v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(component);
  }
}

// Negotiates buses and setup while the component is inactive, then activates it and turns
// processing on. Needs a processor. A stereo plugin gets left and right on every bus, sidechain
// included, and a mono one a single speaker.
bool Instance::Start(double rate, std::int32_t maxBlock) {
  const v3_speaker_arrangement bus = stereo ? V3_SPEAKER_L | V3_SPEAKER_R : V3_SPEAKER_M;
  v3_speaker_arrangement inputs[2] = {bus, bus};
  v3_speaker_arrangement output = bus;
  const std::int32_t inputCount = hasSidechain ? 2 : 1;
  bool ok = Processor(processor)->set_bus_arrangements(processor, inputs, inputCount, &output, 1) ==
            V3_OK;
  if (hasSidechain) {
    // The call stands left of && so that it runs even when an earlier step failed. With ok first,
    // a failure would skip the remaining steps.
    ok = Component(component)->activate_bus(component, V3_AUDIO, V3_INPUT, 1, true) == V3_OK && ok;
  }
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
  ok = Processor(processor)->setup_processing(processor, &setup) == V3_OK && ok;
  ok = Component(component)->set_active(component, true) == V3_OK && ok;
  // Set whatever the calls returned, so that Stop also winds down a start that partly failed.
  active_ = true;
  ok = Processor(processor)->set_processing(processor, true) == V3_OK && ok;
  return ok;
}

// Undoes Start in reverse order. The flag makes a second call harmless, so a test may stop the
// instance itself before the destructor does.
void Instance::Stop() {
  if (!active_) return;
  Processor(processor)->set_processing(processor, false);
  Component(component)->set_active(component, false);
  active_ = false;
}

// Runs one block with a single channel per bus. The buffers belong to the caller and must hold at
// least the given number of frames.
v3_result Instance::Process(const float* primary, const float* reference, float* output,
                            std::int32_t frames, ParameterChanges* changes,
                            ParameterChanges* outputChanges) {
  // The plugin's structure uses the same non-const pointer type for inputs and outputs, hence the
  // cast.
  float* primaryChannel[1] = {const_cast<float*>(primary)};
  float* referenceChannel[1] = {const_cast<float*>(reference)};
  float* outputChannel[1] = {output};
  v3_audio_bus_buffers inputs[2]{};
  inputs[0].num_channels = 1;
  inputs[0].channel_buffers_32 = primaryChannel;
  // A null reference with a sidechain plugin still passes two buses, the second with 0 channels.
  // For a plugin without a sidechain the bus count below is 1, so the reference is not passed on.
  inputs[1].num_channels = reference != nullptr ? 1 : 0;
  inputs[1].channel_buffers_32 = reference != nullptr ? referenceChannel : nullptr;
  v3_audio_bus_buffers outputs[1]{};
  outputs[0].num_channels = 1;
  outputs[0].channel_buffers_32 = outputChannel;
  v3_process_data data{};
  data.process_mode = V3_REALTIME;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = frames;
  data.num_input_buses = hasSidechain ? 2 : 1;
  data.num_output_buses = 1;
  data.inputs = inputs;
  data.outputs = outputs;
  data.input_params = changes != nullptr ? changes->changes() : nullptr;
  data.output_params = outputChanges != nullptr ? outputChanges->changes() : nullptr;
  return Processor(processor)->process(processor, &data);
}

// Always passes two input buses, with the sidechain width chosen by the caller apart from the main
// bus, so a mono or absent sidechain can be tried beside a stereo main. The sidechain array is
// read even when its channel count is 0, so it must not be null itself.
v3_result Instance::ProcessStereo(const float* const main[2], const float* const sidechain[2],
                                  std::int32_t sidechainChannels, float* const output[2],
                                  std::int32_t frames, ParameterChanges* changes) {
  float* mainChannels[2] = {const_cast<float*>(main[0]), const_cast<float*>(main[1])};
  float* sideChannels[2] = {const_cast<float*>(sidechain[0]), const_cast<float*>(sidechain[1])};
  float* outputChannels[2] = {output[0], output[1]};
  v3_audio_bus_buffers inputs[2]{};
  inputs[0].num_channels = 2;
  inputs[0].channel_buffers_32 = mainChannels;
  inputs[1].num_channels = sidechainChannels;
  inputs[1].channel_buffers_32 = sidechainChannels > 0 ? sideChannels : nullptr;
  v3_audio_bus_buffers outputs[1]{};
  outputs[0].num_channels = 2;
  outputs[0].channel_buffers_32 = outputChannels;
  v3_process_data data{};
  data.process_mode = V3_REALTIME;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = frames;
  data.num_input_buses = 2;
  data.num_output_buses = 1;
  data.inputs = inputs;
  data.outputs = outputs;
  data.input_params = changes != nullptr ? changes->changes() : nullptr;
  return Processor(processor)->process(processor, &data);
}

// An empty result means that saving failed or that the plugin wrote nothing.
std::vector<std::uint8_t> Instance::SaveState() {
  MemoryStream state;
  if (Component(component)->get_state(component, state.stream()) != V3_OK) return {};
  return state.bytes;
}

std::vector<std::uint8_t> Instance::SaveControllerState() {
  MemoryStream state;
  if (controller == nullptr ||
      Controller(controller)->get_state(controller, state.stream()) != V3_OK) {
    return {};
  }
  return state.bytes;
}

// Restores in the order of a project load: the component first, then the same bytes to the
// controller, then the controller's own state if there is any. If the component refuses its state,
// the controller is left untouched.
v3_result Instance::LoadState(std::vector<std::uint8_t> bytes,
                              std::vector<std::uint8_t> controllerBytes) {
  MemoryStream state(std::move(bytes));
  const v3_result result = Component(component)->set_state(component, state.stream());
  if (result == V3_OK && controller != nullptr) {
    // The component has already read this stream, so it is rewound for the controller to read from
    // the start.
    state.position = 0;
    Controller(controller)->set_component_state(controller, state.stream());
    if (!controllerBytes.empty()) {
      MemoryStream own(std::move(controllerBytes));
      if (Controller(controller)->set_state(controller, own.stream()) != V3_OK) return V3_FALSE;
    }
  }
  return result;
}

// Acts as a host that moves a parameter itself. Handler calls the controller makes during the set
// are counted in callsUnderLock. The controller alone learns the value here; passing next queues
// it for the processor's following block. Needs a controller.
void Instance::HostSets(v3_param_id id, double normalised, ParameterChanges* next) {
  handler.locked = true;
  Controller(controller)->set_parameter_normalised(controller, id, normalised);
  handler.locked = false;
  if (next != nullptr) next->Add(id, normalised);
}

// Narrows each unit to one char, which holds for ASCII text. The input must be non-null and end in
// a zero.
std::string Utf8(const std::int16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// Widens byte by byte and adds the terminator, so "ab" gives 3 units and data() can be passed as a
// string.
std::vector<std::int16_t> Utf16(const std::string& text) {
  std::vector<std::int16_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

}  // namespace zvk_vst3_host
