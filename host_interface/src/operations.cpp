// The host layer's operations, each forwarded through the installed host operation table.
//
// The host layer keeps its C++ shape for the features above it; this file is where that shape
// meets the C table: texts come back through sinks, callbacks go over as a C function and a user
// pointer the host releases when it drops them.

#include <lua.hpp>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "host/host.hpp"
#include "host/operations.hpp"

namespace host {

namespace detail {

// Null until install_operations accepts a table. Only the pointer is kept, so the host's table
// must stay in place for as long as anything calls through it. A later accepted table replaces it
// without anything being released.
const LumoraHostOperations* installed_operations = nullptr;

// Reached from the inline operations() whenever installed_operations is null, so every forwarder
// in this file throws std::runtime_error if it is called before a table is installed.
void operations_not_installed() { throw std::runtime_error("no host operation table is installed"); }

}  // namespace detail

namespace {

// Shorthand used by every forwarder below. Each call re-reads the installed pointer, so a table
// installed later takes effect for the next call.
const LumoraHostOperations& ops() { return operations(); }

// The host layer's handles are the host's own object pointers, so converting is a plain
// reinterpretation. The const is dropped because the C table takes non-const handles even for
// read-only queries.
template <class T>
LumoraObject* c_object(T* object) {
    return reinterpret_cast<LumoraObject*>(const_cast<std::remove_const_t<T>*>(object));
}
// The same conversion for field handles.
template <class T>
LumoraField* c_field(T* field) {
    return reinterpret_cast<LumoraField*>(const_cast<std::remove_const_t<T>*>(field));
}
// Frames keep their const; the table only reads them.
const LumoraFrame* c_frame(const FFrame* frame) { return reinterpret_cast<const LumoraFrame*>(frame); }
const LumoraObjectItem* c_item(const FUObjectItem* item) { return reinterpret_cast<const LumoraObjectItem*>(item); }
// Converts a C handle back to a host layer type. A null handle stays null, which is what the "null
// when none" getters rely on.
template <class T, class C>
T* from_c(C* handle) {
    return reinterpret_cast<T*>(handle);
}

// A text the host hands back, collected into a string.
class StringSink {
public:
    // The sink's user pointer is this object, so a copy or a move would leave the host appending
    // to the old address. The copy operations are deleted for that reason, and their deletion also
    // suppresses the implicit moves.
    StringSink() : sink_{this, &StringSink::append} {}
    StringSink(const StringSink&) = delete;
    StringSink& operator=(const StringSink&) = delete;

    // The pointer stays valid only while this StringSink lives. Each forwarder creates the sink,
    // passes it to a single host call, and then takes the text.
    LumoraTextSink* get() { return &sink_; }
    std::u16string take() { return std::move(text_); }

private:
    // The host may call this any number of times during one call. Each piece is appended in order,
    // so text delivered in three chunks arrives whole.
    static void append(void* user, const char16_t* text, std::size_t length) {
        static_cast<StringSink*>(user)->text_.append(text, length);
    }
    std::u16string text_;
    LumoraTextSink sink_;
};

std::string narrow_ascii(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

// A callback handed to the host: the host owns it until it calls release.
template <class Function>
struct Held {
    Function function;
    // The host calls this with the user pointer it was given. That deletes the Held and, with it,
    // the stored callback.
    static void release(void* user) { delete static_cast<Held*>(user); }
};

// Runs a callback with the host's dispatch state seen through CallbackIterationData, then hands
// back a removal the callback asked for.
template <class Run>
void with_iteration(LumoraIteration* iteration, Run&& run) {
    // The callback sees the host's dispatch state only through this wrapper, which lives on this
    // frame.
    CallbackIterationData data(iteration);
    run(data);
    // The removal is forwarded only after run returns normally. That way, a host that releases the
    // Held on removal does not destroy the function while it is still executing. If run throws, no
    // removal is forwarded.
    if (data.remove_self_requested()) ops().iteration_remove_self(iteration);
}

// user must be the Held<ProcessEventCallback> that register_callback allocated for this
// trampoline. The cast is unchecked, so each trampoline must be paired with the matching Held
// type.
void process_event_trampoline(void* user, LumoraIteration* iteration, LumoraObject* context, LumoraObject* function,
                              void* parms) {
    with_iteration(iteration, [&](CallbackIterationData& data) {
        static_cast<Held<ProcessEventCallback>*>(user)->function(data, from_c<UObject>(context),
                                                                 from_c<UFunction>(function), parms);
    });
}

// The host passes the frame as void*, and it is read here as the host layer's FFrame. result is
// the buffer for the function's return value. The pre and post registrations both use this
// trampoline.
void script_function_trampoline(void* user, LumoraIteration* iteration, LumoraObject* context, void* frame,
                                void* result) {
    with_iteration(iteration, [&](CallbackIterationData& data) {
        static_cast<Held<ScriptFunctionCallback>*>(user)->function(data, from_c<UObject>(context),
                                                                   *static_cast<FFrame*>(frame), result);
    });
}

// Engine ticks pass the engine object and the frame's delta time straight through to the callback.
void engine_tick_trampoline(void* user, LumoraIteration* iteration, LumoraObject* engine, float delta_seconds) {
    with_iteration(iteration, [&](CallbackIterationData& data) {
        static_cast<Held<EngineTickCallback>*>(user)->function(data, from_c<UObject>(engine), delta_seconds);
    });
}

// Post hooks carry the caller's custom_data alongside the callback and have no iteration state, so
// they use their own holder rather than Held.
struct HeldPostHook {
    PostHookCallback function;
    void* custom_data;
    static void release(void* user) { delete static_cast<HeldPostHook*>(user); }
};

// There is no iteration here, so a post hook cannot prevent the original call or ask to be
// removed. The ScriptCallContext lives only for the duration of this call.
void post_hook_trampoline(void* user, LumoraObject* context, void* frame, void* result) {
    auto* held = static_cast<HeldPostHook*>(user);
    ScriptCallContext call{from_c<UObject>(context), *static_cast<FFrame*>(frame), result};
    held->function(call, held->custom_data);
}

// Hands `function` to one of the host's registrations; the host releases it when refused.
template <class Function, class Trampoline, class Register>
GlobalCallbackId register_callback(Register reg, Trampoline trampoline, Function function, const FCallbackOptions& options) {
    // Ownership of held passes to the host through reg. It is released through Held::release,
    // including on refusal, so nothing here deletes it.
    auto* held = new Held<Function>{std::move(function)};
    // Value-initialised, so any field not set below is zero.
    LumoraCallbackOptions c{};
    // Maps the two options to bits. For example, RunOnce true and RunFirst false gives
    // LUMORA_CALLBACK_RUN_ONCE alone.
    c.flags = (options.RunOnce ? static_cast<uint32_t>(LUMORA_CALLBACK_RUN_ONCE) : 0u) |
              (options.RunFirst ? static_cast<uint32_t>(LUMORA_CALLBACK_RUN_FIRST) : 0u);
    // Names go over as a pointer and a length, with no terminator. c lives on this frame, so the
    // host can read these fields only while reg runs.
    c.owner_mod_name = options.OwnerModName.data();
    c.owner_mod_name_length = options.OwnerModName.size();
    c.hook_name = options.HookName.data();
    c.hook_name_length = options.HookName.size();
    // Returns the host's id for the registration, which Hook::UnregisterCallback later takes.
    return reg(trampoline, &Held<Function>::release, held, &c);
}

// The native functions registered in a Lua state: a C++ exception that leaves one becomes a Lua
// error, raised after every C++ frame with a destructor is gone, since lua_error does not unwind.
// The callback gets a wrapper of `L`, the thread that calls: from a coroutine that is the
// coroutine, whose stack holds the arguments and must receive the results.
int lua_trampoline(lua_State* L) {
    // lua_error may unwind by longjmp past this frame, skipping destructors. The wrapper therefore
    // must have none.
    static_assert(std::is_trivially_destructible_v<LuaMadeSimple::Lua>);
    // Upvalue 1 is the light userdata that register_function pushed: the callback's function
    // pointer, carried as a void*.
    auto callback = reinterpret_cast<LuaMadeSimple::LuaCallback>(lua_touserdata(L, lua_upvalueindex(1)));
    // Wraps the calling thread's L, not the main state, so the arguments are read from and the
    // results pushed to that thread's stack.
    const LuaMadeSimple::Lua lua(L);
    // A plain char array survives past the catch blocks without a destructor. snprintf truncates a
    // longer what() to 1023 characters plus the terminator.
    char message[1024];
    bool failed = false;
    int results = 0;
    try {
        results = callback(lua);
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
        failed = true;
    } catch (...) {
        std::snprintf(message, sizeof message, "%s", "native function raised an unknown exception");
        failed = true;
    }
    // The error is raised here, after the catch has ended and the exception object is destroyed.
    // No C++ object with a destructor is left on this frame. lua_error does not return normally;
    // the return only satisfies the signature.
    if (failed) {
        lua_pushstring(L, message);
        return lua_error(L);
    }
    // The number of values the callback pushed, which Lua takes as its results.
    return results;
}

}  // namespace

namespace {

// Writes an ASCII line through the table's own output, when the table is large enough to hold it.
void refusal_line(const LumoraHostOperations& table, const char* line, int length) {
    // The byte just past write_output. For example, a table whose size stops before that byte does
    // not contain the field, so it is not read at all.
    const std::size_t output_end = offsetof(LumoraHostOperations, write_output) + sizeof table.write_output;
    // length <= 0 also covers a negative snprintf result.
    if (table.size < output_end || !table.write_output || length <= 0) return;
    char16_t wide[256];
    // snprintf reports the untruncated length, but line holds at most 255 characters before its
    // terminator. A 300-character message is therefore sent as its first 255 units, without its
    // newline.
    const int n = length < 256 ? length : 255;
    // Widened through unsigned char, so a byte of 0x80 or above becomes U+0080 to U+00FF rather
    // than a sign-extended unit.
    for (int i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(line[i]);
    table.write_output(wide, static_cast<std::size_t>(n));
}

// True when the host's Lua takes values as this library's Lua headers lay them out.
bool lua_matches(const LumoraLuaApi* lua) {
    // The shim hands lua_Integer and lua_Number values straight to the host's Lua and uses this
    // library's LUA_REGISTRYINDEX. The Lua version number, the registry index and both value
    // widths must match exactly. The table itself only needs to be at least as new and as large. A
    // null pointer fails the check.
    return lua && lua->version >= LUMORA_LUA_API_VERSION && lua->size >= sizeof(LumoraLuaApi) &&
           lua->lua_version_num == LUA_VERSION_NUM && lua->registry_index == LUA_REGISTRYINDEX &&
           lua->integer_size == sizeof(lua_Integer) && lua->number_size == sizeof(lua_Number);
}

}  // namespace

namespace {
// Starts at 0 and rises by one for each accepted table. It is relaxed because it is a counter only
// and orders no other memory.
std::atomic<std::uint64_t> table_generation{0};
}  // namespace

// A null table is refused without output, since there is no write_output to use.
bool install_operations(const LumoraHostOperations* table) noexcept {
    if (!table) return false;
    // A single buffer serves both refusal messages. Its 256 bytes match the clamp in refusal_line.
    char line[256];
    // The size is checked before table->lua is read below, so that read stays within the bytes the
    // host declared.
    if (table->version < LUMORA_HOST_OPERATIONS_VERSION || table->size < sizeof(LumoraHostOperations)) {
        // The snprintf argument is evaluated before refusal_line runs, so line is already filled
        // when it is written out.
        refusal_line(*table, line,
                     std::snprintf(line, sizeof line,
                                   "[Lumora] Host operation table refused: version %u, size %u; this library needs "
                                   "version %u, size %u\n",
                                   table->version, table->size, LUMORA_HOST_OPERATIONS_VERSION,
                                   static_cast<unsigned>(sizeof(LumoraHostOperations))));
        return false;
    }
    if (!lua_matches(table->lua)) {
        // lua may be null here, which is why the message fields fall back to zero.
        const LumoraLuaApi* lua = table->lua;
        refusal_line(*table, line,
                     std::snprintf(line, sizeof line,
                                   "[Lumora] Host Lua refused: table version %u, size %u, Lua %d, registry index %d; "
                                   "this library needs version %u, size %u, Lua %d, registry index %d\n",
                                   lua ? lua->version : 0u, lua ? lua->size : 0u, lua ? lua->lua_version_num : 0,
                                   lua ? lua->registry_index : 0, LUMORA_LUA_API_VERSION,
                                   static_cast<unsigned>(sizeof(LumoraLuaApi)), LUA_VERSION_NUM, LUA_REGISTRYINDEX));
        return false;
    }
    // Any earlier table is simply no longer called. Its names' keys and callbacks may no longer
    // hold, which operations_generation signals.
    detail::installed_operations = table;
    // Raised only after the pointer is stored, and only on acceptance. Refused tables leave the
    // generation unchanged.
    table_generation.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::uint64_t operations_generation() noexcept { return table_generation.load(std::memory_order_relaxed); }

// --- engine, allocator, values ----------------------------------------------------------------

int32 Version::GetMajor() { return ops().engine_major(); }
int32 Version::GetMinor() { return ops().engine_minor(); }
// Any nonzero host result counts as true.
bool IsInGameThreadRaw() { return ops().is_in_game_thread() != 0; }

// A null block throws only for a nonzero size. A request for 0 bytes returns whatever the host
// gives, possibly null.
void* FMemory::Malloc(std::size_t size, uint32 alignment) {
    void* block = ops().memory_malloc(size, alignment);
    if (!block && size) throw std::bad_alloc();
    return block;
}
// The same rule as Malloc: null is an error only when size is nonzero.
void* FMemory::Realloc(void* block, std::size_t size, uint32 alignment) {
    void* fresh = ops().memory_realloc(block, size, alignment);
    if (!fresh && size) throw std::bad_alloc();
    return fresh;
}
void FMemory::Free(void* block) { ops().memory_free(block); }
std::size_t FMemory::QuantizeSize(std::size_t size, uint32 alignment) { return ops().memory_quantize_size(size, alignment); }

// FNAME_Add sends 1, which lets the host add the name; any other find type sends 0. The key
// belongs to the installed table's host.
FName::FName(std::u16string_view text, EFindName find_type)
    : key_(ops().name_key_from_text(text.data(), text.size(), find_type == FNAME_Add ? 1 : 0)) {}
// Reads and writes a name stored at raw memory in the host's own layout, for example inside a
// property value.
FName FName::Read(const void* at) { return FromKey(ops().name_read(at)); }
void FName::Write(void* at) const { ops().name_write(at, key_); }
// The host delivers the text through the sink, possibly in pieces, and take moves the collected
// string out.
std::u16string FName::ToString() const {
    StringSink sink;
    ops().name_key_to_string(key_, sink.get());
    return sink.take();
}

// A null object maps to key 0 without a host call. Get treats key 0 as null in the same way.
FWeakObjectPtr& FWeakObjectPtr::operator=(const UObject* object) {
    key_ = object ? ops().weak_key(c_object(object)) : 0;
    return *this;
}
FWeakObjectPtr FWeakObjectPtr::Read(const void* at) {
    FWeakObjectPtr pointer;
    pointer.key_ = ops().weak_read(at);
    return pointer;
}
void FWeakObjectPtr::Write(void* at) const { ops().weak_write(at, key_); }
// A nonzero key is resolved by the host each time, so the result reflects whether the object still
// exists then.
UObject* FWeakObjectPtr::Get() const { return key_ ? from_c<UObject>(ops().weak_resolve(key_)) : nullptr; }

// FScriptArray's storage layout is the host's, so every accessor passes this pointer through
// unchanged.
int32 FScriptArray::Num() const { return ops().array_num(this); }
int32 FScriptArray::Max() const { return ops().array_max(this); }
void* FScriptArray::GetData() const { return ops().array_data(this); }
void FScriptArray::SetNum(int32 count) { ops().array_set_num(this, count); }
void FScriptArray::ResizeAllocation(int32 new_max, std::size_t bytes_per_element, uint32 alignment) {
    ops().array_resize_allocation(this, new_max, bytes_per_element, alignment);
}
void FScriptArray::Free() { ops().array_free(this); }

// The view points at the units the host returns, with no copy. A null pointer yields an empty view
// whatever length the host reports.
std::u16string_view FString::view() const {
    std::size_t length = 0;
    const char16_t* units = ops().string_view(this, &length);
    return units ? std::u16string_view(units, length) : std::u16string_view();
}
void FString::Assign(std::u16string_view text) { ops().string_assign(this, text.data(), text.size()); }

std::u16string FText::ToString() const {
    StringSink sink;
    ops().text_to_string(this, sink.get());
    return sink.take();
}
// A default-constructed view has a null data pointer. u"" is substituted so the host always
// receives a non-null pointer, here with length 0.
void FText::Assign(std::u16string_view text) { ops().text_assign(this, text.data() ? text.data() : u"", text.size()); }

UObject* FScriptDelegate::GetUObject() const { return from_c<UObject>(ops().delegate_object(this)); }
FName FScriptDelegate::GetFunctionName() const { return FName::FromKey(ops().delegate_function_name(this)); }
// The name is sent as its key, so it must come from the currently installed table's host.
void FScriptDelegate::BindUFunction(const UObject* object, FName function_name) {
    ops().delegate_bind(this, c_object(object), function_name.GetKey());
}
// The byte size of one value of the kind, as the host lays it out.
int32 FName::ValueSize() { return ops().kind_value_size(LUMORA_FIELD_NAME); }
int32 FString::ValueSize() { return ops().kind_value_size(LUMORA_FIELD_STR); }

// --- objects ------------------------------------------------------------------------------------

UClass* UObjectBase::GetClassPrivate() const { return from_c<UClass>(ops().object_class(c_object(this))); }
// Each object accessor asks the host on every call; nothing is cached.
UObject* UObjectBase::GetOuterPrivate() const { return from_c<UObject>(ops().object_outer(c_object(this))); }
FName UObjectBase::GetNamePrivate() const { return FName::FromKey(ops().object_name_key(c_object(this))); }
int32 UObjectBase::GetInternalIndex() const { return ops().object_internal_index(c_object(this)); }

// Nonzero from the host means the object's class is some_class or derives from it.
bool UObjectBase::IsA(const UClass* some_class) const { return ops().object_is_a(c_object(this), c_object(some_class)) != 0; }

// name must be a null-terminated UTF-16 string, since only the pointer is passed. The result is
// null when no match is found in the chain.
UFunction* UObject::GetFunctionByNameInChain(const char16_t* name) const {
    return from_c<UFunction>(ops().object_find_function(c_object(this), name));
}
FProperty* UObject::GetPropertyByNameInChain(const char16_t* name) const {
    return from_c<FProperty>(ops().object_find_property(c_object(this), name));
}
// parms must be laid out as the function's parameter block, because the host reads and writes it
// directly.
void UObject::ProcessEvent(UFunction* function, void* parms) { ops().object_process_event(c_object(this), c_object(function), parms); }

// Each of these three name forms is collected through its own sink.
std::u16string UObject::GetName() const {
    StringSink sink;
    ops().object_name(c_object(this), sink.get());
    return sink.take();
}
std::u16string UObject::GetPathName() const {
    StringSink sink;
    ops().object_path_name(c_object(this), sink.get());
    return sink.take();
}
std::u16string UObject::GetFullName() const {
    StringSink sink;
    ops().object_full_name(c_object(this), sink.get());
    return sink.take();
}

// Calling the returned pointer is valid only if the host's entry has the signature FNativeFuncPtr
// declares.
FNativeFuncPtr ScriptExecutionEntry() {
    // The host's own entry, typed as the host layer declares it (the table knows only C types).
    return reinterpret_cast<FNativeFuncPtr>(reinterpret_cast<void (*)()>(ops().script_execution_entry()));
}

UField* UField::GetNext() const { return from_c<UField>(ops().field_next(c_object(this))); }
// The host converts the field. A field that is not a property comes back null through from_c.
FProperty* UField::AsProperty() const { return from_c<FProperty>(ops().field_as_property(c_object(this))); }

UStruct* UStruct::GetSuperStruct() const { return from_c<UStruct>(ops().struct_super(c_object(this))); }
UField* UStruct::GetChildren() const { return from_c<UField>(ops().struct_children(c_object(this))); }
FField* UStruct::GetChildProperties() const { return from_c<FField>(ops().struct_child_properties(c_object(this))); }
int32 UStruct::GetStructureSize() const { return ops().struct_size(c_object(this)); }
int32 UStruct::GetMinAlignment() const { return ops().struct_min_alignment(c_object(this)); }
UObject* UClass::GetClassDefaultObject() const { return from_c<UObject>(ops().class_default_object(c_object(this))); }

// Nonzero from the host means this struct is other or derives from it.
bool UStruct::IsChildOf(const UStruct* other) const { return ops().struct_is_child_of(c_object(this), c_object(other)) != 0; }
// count is the number of consecutive struct values at dest. The destroy and copy operations below
// use it the same way.
void UStruct::InitializeStruct(void* dest, int32 count) const { ops().struct_initialize(c_object(this), dest, count); }
void UStruct::DestroyStruct(void* dest, int32 count) const { ops().struct_destroy(c_object(this), dest, count); }
void UStruct::CopyScriptStruct(void* dest, const void* src, int32 count) const {
    ops().struct_copy(c_object(this), dest, src, count);
}

EFunctionFlags UFunction::GetFunctionFlags() const { return ops().function_flags(c_object(this)); }
FNativeFuncPtr UFunction::GetFunc419() const {
    // The host's entry, typed as the host layer declares it (see ScriptExecutionEntry).
    return reinterpret_cast<FNativeFuncPtr>(reinterpret_cast<void (*)()>(ops().function_native(c_object(this))));
}

// The frame accessors read the host's frame through c_frame, which keeps the frame const.
UFunction* FFrame::GetNode() const { return from_c<UFunction>(ops().frame_node(c_frame(this))); }
UObject* FFrame::GetContextObject() const { return from_c<UObject>(ops().frame_object(c_frame(this))); }
uint8* FFrame::GetLocals() const { return ops().frame_locals(c_frame(this)); }

FProperty* UFunction::GetReturnProperty() const { return from_c<FProperty>(ops().function_return_property(c_object(this))); }

// The instance restricts the hook to that object. On success the host writes the id; on failure
// its error text becomes the exception message, narrowed to ASCII.
int32 UFunction::RegisterPostHookForInstance(PostHookCallback callback, void* custom_data, UObject* instance) {
    auto* held = new HeldPostHook{std::move(callback), custom_data};
    int32 id = 0;
    StringSink error;
    if (!ops().function_register_post_hook(c_object(this), c_object(instance), &post_hook_trampoline, &HeldPostHook::release,
                                           held, &id, error.get()))
        throw std::runtime_error(narrow_ascii(error.take()));
    return id;
}

// A refused id throws, with the host's explanation as the message.
void UFunction::UnregisterHook(int32 id) {
    StringSink error;
    if (!ops().function_unregister_hook(c_object(this), id, error.get())) throw std::runtime_error(narrow_ascii(error.take()));
}

UObject* FUObjectItem::GetUObject() const { return from_c<UObject>(ops().item_object(c_item(this))); }
int32 FUObjectItem::GetSerialNumber() const { return ops().item_serial_number(c_item(this)); }
// even_if_pending_kill is sent as 1 or 0.
bool FUObjectItem::IsValid(bool even_if_pending_kill) const {
    return ops().object_item_is_valid(c_item(this), even_if_pending_kill ? 1 : 0) != 0;
}

// The host returns a C item pointer, which is reinterpreted as the host layer's FUObjectItem.
FUObjectItem* FUObjectArray::IndexToObject(int32 index) {
    return reinterpret_cast<FUObjectItem*>(ops().object_array_item(index));
}

// path must be null-terminated; the result is null when no object matches.
UObject* UObjectGlobals::FindObject(const char16_t* path) { return from_c<UObject>(ops().find_object(path)); }

// --- fields and properties -------------------------------------------------------------------

namespace {
// Field classes are opaque handles like the others, so this conversion is also a plain
// reinterpretation.
const LumoraFieldClass* c_field_class(const FFieldClass* field_class) {
    return reinterpret_cast<const LumoraFieldClass*>(field_class);
}
}  // namespace

FName FFieldClass::GetFName() const { return FName::FromKey(ops().field_class_name_key(c_field_class(this))); }
FFieldClass* FFieldClass::GetSuperClass() const { return from_c<FFieldClass>(ops().field_class_super(c_field_class(this))); }
// FField::IsA goes through this, so kind tests always follow the host's own super chain.
bool FFieldClass::IsChildOf(const FFieldClass* other) const {
    return ops().field_class_is_child_of(c_field_class(this), c_field_class(other)) != 0;
}

// Null from the host becomes null. FField::IsA checks for that before testing the class.
FFieldClass* FField::GetClass() const { return from_c<FFieldClass>(ops().ffield_class(c_field(this))); }
FField* FField::GetNextFFieldUnsafe() const { return from_c<FField>(ops().ffield_next(c_field(this))); }
FName FField::GetFName() const { return FName::FromKey(ops().ffield_name_key(c_field(this))); }

// ContainerPtrToValuePtr adds this offset plus index times GetElementSize.
int32 FProperty::GetOffset_Internal() const { return ops().property_offset(c_field(this)); }
int32 FProperty::GetArrayDim() const { return ops().property_array_dim(c_field(this)); }
int32 FProperty::GetElementSize() const { return ops().property_element_size(c_field(this)); }
int32 FProperty::GetMinAlignment() const { return ops().property_min_alignment(c_field(this)); }
EPropertyFlags FProperty::GetPropertyFlags() const { return ops().property_flags(c_field(this)); }
void FProperty::InitializeValue(void* dest) const { ops().property_initialize_value(c_field(this), dest); }
void FProperty::DestroyValue(void* dest) const { ops().property_destroy_value(c_field(this), dest); }
void FProperty::CopyCompleteValue(void* dest, const void* src) const {
    ops().property_copy_complete_value(c_field(this), dest, src);
}
uint32 FProperty::GetValueTypeHash(const void* src) const { return ops().property_value_type_hash(c_field(this), src); }
// Any nonzero host result means equal by the kind's own value equality.
bool FProperty::Identical(const void* a, const void* b) const { return ops().property_identical(c_field(this), a, b) != 0; }

// The bool lives in one bit of the byte found by adding GetByteOffset to the value's address, and
// the masks select that bit.
uint8 FBoolProperty::GetByteOffset() const { return ops().bool_property_byte_offset(c_field(this)); }
uint8 FBoolProperty::GetFieldMask() const { return ops().bool_property_field_mask(c_field(this)); }
uint8 FBoolProperty::GetByteMask() const { return ops().bool_property_byte_mask(c_field(this)); }

bool FNumericProperty::IsInteger() const { return ops().numeric_is_integer(c_field(this)) != 0; }
bool FNumericProperty::IsFloatingPoint() const { return ops().numeric_is_floating_point(c_field(this)) != 0; }
// The numeric get and set calls leave truncation and conversion to the host, matching the
// property's width.
int64 FNumericProperty::GetSignedIntPropertyValue(const void* data) const {
    return ops().numeric_get_signed_int(c_field(this), data);
}
void FNumericProperty::SetIntPropertyValue(void* data, int64 value) const { ops().numeric_set_int(c_field(this), data, value); }
double FNumericProperty::GetFloatingPointPropertyValue(const void* data) const {
    return ops().numeric_get_floating_point(c_field(this), data);
}
void FNumericProperty::SetFloatingPointPropertyValue(void* data, double value) const {
    ops().numeric_set_floating_point(c_field(this), data, value);
}

// FByteProperty and FEnumProperty ask the same host operation for their enum.
UEnum* FByteProperty::GetEnum() const { return from_c<UEnum>(ops().property_enum(c_field(this))); }
UEnum* FEnumProperty::GetEnum() const { return from_c<UEnum>(ops().property_enum(c_field(this))); }
FNumericProperty* FEnumProperty::GetUnderlyingProperty() const {
    return from_c<FNumericProperty>(ops().enum_property_underlying(c_field(this)));
}
// Each of these returns the type information the host keeps for the property. A null result comes
// back as null.
UClass* FObjectPropertyBase::GetPropertyClass() const { return from_c<UClass>(ops().object_property_class(c_field(this))); }
UScriptStruct* FStructProperty::GetStruct() const { return from_c<UScriptStruct>(ops().struct_property_struct(c_field(this))); }
FProperty* FArrayProperty::GetInner() const { return from_c<FProperty>(ops().array_property_inner(c_field(this))); }
FProperty* FMapProperty::GetKeyProp() const { return from_c<FProperty>(ops().map_property_key(c_field(this))); }
FProperty* FMapProperty::GetValueProp() const { return from_c<FProperty>(ops().map_property_value(c_field(this))); }
int32 FMapProperty::GetValueOffset() const { return ops().map_property_value_offset(c_field(this)); }
UFunction* FDelegateProperty::GetSignatureFunction() const {
    return from_c<UFunction>(ops().delegate_property_signature(c_field(this)));
}

// Each StaticClass asks the host on every call. IsA<T> compares against whatever pointer the host
// returns for the kind.
#define HOST_FIELD_CLASS(Type, Kind) \
    FFieldClass* Type::StaticClass() { return reinterpret_cast<FFieldClass*>(ops().field_class_of_kind(Kind)); }
HOST_FIELD_CLASS(FProperty, LUMORA_FIELD_PROPERTY)
HOST_FIELD_CLASS(FBoolProperty, LUMORA_FIELD_BOOL)
HOST_FIELD_CLASS(FNumericProperty, LUMORA_FIELD_NUMERIC)
HOST_FIELD_CLASS(FInt8Property, LUMORA_FIELD_INT8)
HOST_FIELD_CLASS(FInt16Property, LUMORA_FIELD_INT16)
HOST_FIELD_CLASS(FIntProperty, LUMORA_FIELD_INT)
HOST_FIELD_CLASS(FInt64Property, LUMORA_FIELD_INT64)
HOST_FIELD_CLASS(FUInt16Property, LUMORA_FIELD_UINT16)
HOST_FIELD_CLASS(FUInt32Property, LUMORA_FIELD_UINT32)
HOST_FIELD_CLASS(FUInt64Property, LUMORA_FIELD_UINT64)
HOST_FIELD_CLASS(FFloatProperty, LUMORA_FIELD_FLOAT)
HOST_FIELD_CLASS(FDoubleProperty, LUMORA_FIELD_DOUBLE)
HOST_FIELD_CLASS(FByteProperty, LUMORA_FIELD_BYTE)
HOST_FIELD_CLASS(FEnumProperty, LUMORA_FIELD_ENUM)
HOST_FIELD_CLASS(FNameProperty, LUMORA_FIELD_NAME)
HOST_FIELD_CLASS(FStrProperty, LUMORA_FIELD_STR)
HOST_FIELD_CLASS(FTextProperty, LUMORA_FIELD_TEXT)
HOST_FIELD_CLASS(FObjectPropertyBase, LUMORA_FIELD_OBJECT_BASE)
HOST_FIELD_CLASS(FObjectProperty, LUMORA_FIELD_OBJECT)
HOST_FIELD_CLASS(FStructProperty, LUMORA_FIELD_STRUCT)
HOST_FIELD_CLASS(FArrayProperty, LUMORA_FIELD_ARRAY)
HOST_FIELD_CLASS(FMapProperty, LUMORA_FIELD_MAP)
HOST_FIELD_CLASS(FDelegateProperty, LUMORA_FIELD_DELEGATE)
#undef HOST_FIELD_CLASS

UObject* FObjectPropertyBase::GetObjectPropertyValue(const void* data) const {
    // data is the value's address, not its container's: use ContainerPtrToValuePtr first.
    return from_c<UObject>(ops().object_property_get(c_field(this), data));
}
void FObjectPropertyBase::SetObjectPropertyValue(void* data, UObject* value) const {
    ops().object_property_set(c_field(this), data, c_object(value));
}

// map is the address of the map value. Pair storage and the hash are the host's, and are reached
// only through these calls.
int32 FMapProperty::Num(const void* map) const { return ops().map_num(c_field(this), map); }
uint8* FMapProperty::GetPairPtr(const void* map, int32 index) const { return ops().map_pair(c_field(this), map, index); }
// Returns the new pair's index. The key and value must be constructed at GetPairPtr before Rehash;
// until then, FindPairIndex gives -1.
int32 FMapProperty::AddUninitializedPair(void* map) const { return ops().map_add_uninitialized_pair(c_field(this), map); }
void FMapProperty::EmptyValues(void* map) const { ops().map_empty(c_field(this), map); }
void FMapProperty::Rehash(void* map) const { ops().map_rehash(c_field(this), map); }
int32 FMapProperty::FindPairIndex(const void* map, const void* key) const {
    return ops().map_find_pair(c_field(this), map, key);
}

// --- callbacks ------------------------------------------------------------------------------

void CallbackIterationData::PreventOriginalFunctionCall() {
    // dispatch_ holds the iteration that with_iteration passed in when constructing this object.
    ops().iteration_prevent_original(static_cast<LumoraIteration*>(dispatch_));
}
bool CallbackIterationData::OriginalFunctionCallPrevented() const {
    return ops().iteration_original_prevented(static_cast<const LumoraIteration*>(dispatch_)) != 0;
}

// Each Register call pairs its host registration with the trampoline whose Held type matches the
// callback.
GlobalCallbackId Hook::RegisterProcessEventPreCallback(ProcessEventCallback callback, FCallbackOptions options) {
    return register_callback(ops().register_process_event_pre, &process_event_trampoline, std::move(callback), options);
}
GlobalCallbackId Hook::RegisterProcessLocalScriptFunctionPreCallback(ScriptFunctionCallback callback, FCallbackOptions options) {
    return register_callback(ops().register_script_function_pre, &script_function_trampoline, std::move(callback), options);
}
// The post callback shares the pre callback's trampoline, since both take a
// ScriptFunctionCallback.
GlobalCallbackId Hook::RegisterProcessLocalScriptFunctionPostCallback(ScriptFunctionCallback callback, FCallbackOptions options) {
    return register_callback(ops().register_script_function_post, &script_function_trampoline, std::move(callback), options);
}
GlobalCallbackId Hook::RegisterEngineTickPostCallback(EngineTickCallback callback, FCallbackOptions options) {
    return register_callback(ops().register_engine_tick_post, &engine_tick_trampoline, std::move(callback), options);
}
// Nonzero from the host means the id was found and removed.
bool Hook::UnregisterCallback(GlobalCallbackId id) { return ops().unregister_callback(id) != 0; }

// --- output --------------------------------------------------------------------------------

void Output::send_formatted(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
    // Substitutes slots left to right. For example, u"a {} b {}" with the single argument u"X"
    // gives "a X b {}". A lone '{' or '}' is copied unchanged.
    std::u16string line;
    line.reserve(format.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // The bounds check on i + 1 keeps a '{' at the very end from reading past the format
        // string.
        if (format[i] == u'{' && i + 1 < format.size() && format[i + 1] == u'}' && next != args.end()) {
            line += *next++;
            // Skips the '}' of the slot just filled.
            ++i;
        } else {
            line += format[i];
        }
    }
    // The line goes out as built: no newline is added, and formats carry their own.
    ops().write_output(line.data(), line.size());
}

// --- Lua -----------------------------------------------------------------------------------

namespace LuaMadeSimple {

// name is copied into a std::string to gain the terminator lua_setglobal needs.
void Lua::register_function(std::string_view name, LuaCallback callback) const {
    const std::string global(name);
    // The callback becomes upvalue 1, which lua_trampoline reads back. lua_setglobal pops the
    // closure and replaces any global already of that name.
    lua_pushlightuserdata(state_, reinterpret_cast<void*>(callback));
    lua_pushcclosure(state_, lua_trampoline, 1);
    lua_setglobal(state_, global.c_str());
}

// Lua's lua_tointeger yields 0 when the value cannot be converted, so 0 can also mean "not a
// number".
int64 Lua::get_integer(int index) const { return lua_tointeger(state_, index); }
void Lua::set_bool(bool value) const { lua_pushboolean(state_, value); }
void Lua::set_integer(int64 value) const { lua_pushinteger(state_, value); }
void Lua::set_string(std::string_view value) const { lua_pushlstring(state_, value.data(), value.size()); }
void Lua::set_nil() const { lua_pushnil(state_); }

// Only a host object value is accepted. Anything else throws, and inside a native function
// lua_trampoline turns that into the Lua error "See traceback".
UObject* Lua::get_userdata(int index) const {
    LumoraObject* object = nullptr;
    if (ops().lua_object_at(state_, index, &object) != LUMORA_LUA_OBJECT) throw std::runtime_error("See traceback");
    return from_c<UObject>(object);
}

}  // namespace LuaMadeSimple

void LuaType::auto_construct_object(const LuaMadeSimple::Lua& lua, UObject* object) {
    ops().lua_push_object(lua.get_lua_state(), c_object(object));
}

// out is left unchanged when the host reports no struct value at index.
bool LuaType::read_struct_value(const LuaMadeSimple::Lua& lua, int index, StructValueRef& out) {
    LumoraObject* type = nullptr;
    void* address = nullptr;
    LumoraField* property = nullptr;
    if (!ops().lua_struct_value_at(lua.get_lua_state(), index, &type, &address, &property)) return false;
    out.type = from_c<UScriptStruct>(type);
    out.address = address;
    out.property = from_c<FStructProperty>(property);
    return true;
}

}  // namespace host
