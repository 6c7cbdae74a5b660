// The replacement host's operation table: every entry runs the host's own operation of that name.
// Nothing thrown leaves an entry except from game code run by a call (the model's functions).

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "host/operations.hpp"
#include "world.hpp"

namespace host_model {

namespace {

using namespace host;

// Turns an opaque handle back into the model type T it stands for. It strips const from the
// handle's own type first, so const and non-const handles both pass, and the result's constness
// comes only from T; read-only entries therefore write model<const X>. Nothing checks that the
// handle really points at a T.
template <class T, class C>
T* model(C* handle) {
    return reinterpret_cast<T*>(const_cast<std::remove_const_t<C>*>(handle));
}
// The inverse of model: it reinterprets a model object pointer as the opaque LumoraObject handle,
// and a null pointer stays a null handle.
template <class T>
LumoraObject* handle(T* object) {
    return reinterpret_cast<LumoraObject*>(const_cast<std::remove_const_t<T>*>(object));
}
// Like handle, but for field objects (properties and other FField types), which travel as
// LumoraField handles kept apart from object handles.
template <class T>
LumoraField* field_handle(T* field) {
    return reinterpret_cast<LumoraField*>(const_cast<std::remove_const_t<T>*>(field));
}

// Hands UTF-16 text to a caller's sink as pointer and length, with no terminator. A null sink, or
// a sink with no append function, drops the text without error, so callers of every sink-taking
// entry may pass none.
void give(LumoraTextSink* sink, std::u16string_view text) {
    if (sink && sink->append) sink->append(sink->user, text.data(), text.size());
}

// Calls the registrant's release when the host drops its callback (the last copy of the
// std::function holding it goes).
class Release {
public:
    Release(LumoraRelease release, void* user) : release_(release), user_(user) {}
    // Copying is deleted so that release runs exactly once. Shared ownership goes through
    // std::shared_ptr<Release> instead, whose last owner destroys the single instance.
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    // A null release function is allowed and means there is nothing to call.
    ~Release() {
        if (release_) release_(user_);
    }

private:
    LumoraRelease release_;
    void* user_;
};

// Translates the caller's callback options into the host's FCallbackOptions. Null options yield
// the default-constructed value, each flag is tested by its own bit, and names are copied by
// explicit length, so they need not be null-terminated. A null name pointer leaves that field at
// its default and ignores its length.
FCallbackOptions options_of(const LumoraCallbackOptions* c) {
    FCallbackOptions options;
    if (!c) return options;
    options.RunOnce = (c->flags & LUMORA_CALLBACK_RUN_ONCE) != 0;
    options.RunFirst = (c->flags & LUMORA_CALLBACK_RUN_FIRST) != 0;
    if (c->owner_mod_name) options.OwnerModName.assign(c->owner_mod_name, c->owner_mod_name_length);
    if (c->hook_name) options.HookName.assign(c->hook_name, c->hook_name_length);
    return options;
}

// A LumoraIteration handle is just the address of the host's CallbackIterationData for the
// dispatch in progress. data_of reverses it, so a handle means something only while the callback
// that received it is running.
LumoraIteration* iteration_of(CallbackIterationData& data) { return reinterpret_cast<LumoraIteration*>(&data); }
CallbackIterationData& data_of(LumoraIteration* iteration) { return *reinterpret_cast<CallbackIterationData*>(iteration); }

// Maps each field kind to the host's static field class. LUMORA_FIELD_KIND_COUNT, or any value
// outside the enumeration, falls through to nullptr. There is no default label, so an enumerator
// added without a case can still be flagged by the compiler.
FFieldClass* field_class_of_kind(LumoraFieldKind kind) {
    switch (kind) {
        case LUMORA_FIELD_PROPERTY: return FProperty::StaticClass();
        case LUMORA_FIELD_BOOL: return FBoolProperty::StaticClass();
        case LUMORA_FIELD_NUMERIC: return FNumericProperty::StaticClass();
        case LUMORA_FIELD_INT8: return FInt8Property::StaticClass();
        case LUMORA_FIELD_INT16: return FInt16Property::StaticClass();
        case LUMORA_FIELD_INT: return FIntProperty::StaticClass();
        case LUMORA_FIELD_INT64: return FInt64Property::StaticClass();
        case LUMORA_FIELD_UINT16: return FUInt16Property::StaticClass();
        case LUMORA_FIELD_UINT32: return FUInt32Property::StaticClass();
        case LUMORA_FIELD_UINT64: return FUInt64Property::StaticClass();
        case LUMORA_FIELD_FLOAT: return FFloatProperty::StaticClass();
        case LUMORA_FIELD_DOUBLE: return FDoubleProperty::StaticClass();
        case LUMORA_FIELD_BYTE: return FByteProperty::StaticClass();
        case LUMORA_FIELD_ENUM: return FEnumProperty::StaticClass();
        case LUMORA_FIELD_NAME: return FNameProperty::StaticClass();
        case LUMORA_FIELD_STR: return FStrProperty::StaticClass();
        case LUMORA_FIELD_TEXT: return FTextProperty::StaticClass();
        case LUMORA_FIELD_OBJECT_BASE: return FObjectPropertyBase::StaticClass();
        case LUMORA_FIELD_OBJECT: return FObjectProperty::StaticClass();
        case LUMORA_FIELD_STRUCT: return FStructProperty::StaticClass();
        case LUMORA_FIELD_ARRAY: return FArrayProperty::StaticClass();
        case LUMORA_FIELD_MAP: return FMapProperty::StaticClass();
        case LUMORA_FIELD_DELEGATE: return FDelegateProperty::StaticClass();
        case LUMORA_FIELD_KIND_COUNT: break;
    }
    return nullptr;
}

// Shorthands for the three field reinterpretations that many entries below repeat; each assumes
// the handle really is that kind of property.
const FMapProperty* map_of(const LumoraField* property) { return model<const FMapProperty>(property); }
const FProperty* property_of(const LumoraField* property) { return model<const FProperty>(property); }
const FNumericProperty* numeric_of(const LumoraField* property) { return model<const FNumericProperty>(property); }

// The host's own Lua, as the table lends it.
LumoraLuaApi make_lua_api() {
    // Value-initialised so that any function not assigned stays null. The size, version, Lua
    // version number, registry index and integer and number widths let the receiver check that its
    // own Lua headers match the library behind these pointers before calling any of them.
    LumoraLuaApi api{};
    api.size = sizeof(LumoraLuaApi);
    api.version = LUMORA_LUA_API_VERSION;
    api.lua_version_num = LUA_VERSION_NUM;
    api.registry_index = LUA_REGISTRYINDEX;
    api.integer_size = sizeof(lua_Integer);
    api.number_size = sizeof(lua_Number);
    // Every pointer is a function of the Lua library linked into this host, so a receiver working
    // on a lua_State handed to it by the host uses the same implementation that owns that state.
    api.gettop = &lua_gettop;
    api.settop = &lua_settop;
    api.pushvalue = &lua_pushvalue;
    api.checkstack = &lua_checkstack;
    api.type = &lua_type;
    api.isinteger = &lua_isinteger;
    api.isstring = &lua_isstring;
    api.tointegerx = &lua_tointegerx;
    api.toboolean = &lua_toboolean;
    api.tolstring = &lua_tolstring;
    api.touserdata = &lua_touserdata;
    api.tothread = &lua_tothread;
    api.rawequal = &lua_rawequal;
    api.pushnil = &lua_pushnil;
    api.pushinteger = &lua_pushinteger;
    api.pushlstring = &lua_pushlstring;
    api.pushstring = &lua_pushstring;
    api.pushcclosure = &lua_pushcclosure;
    api.pushboolean = &lua_pushboolean;
    api.pushlightuserdata = &lua_pushlightuserdata;
    api.getglobal = &lua_getglobal;
    api.getfield = &lua_getfield;
    api.rawgeti = &lua_rawgeti;
    api.createtable = &lua_createtable;
    api.getmetatable = &lua_getmetatable;
    api.setglobal = &lua_setglobal;
    api.setfield = &lua_setfield;
    api.setmetatable = &lua_setmetatable;
    api.rawset = &lua_rawset;
    api.rawseti = &lua_rawseti;
    // lua_callk and lua_pcallk are lent rather than lua_call and lua_pcall, because the latter are
    // macros over these functions and have no address to take.
    api.callk = &lua_callk;
    api.pcallk = &lua_pcallk;
    api.error = &lua_error;
    api.next = &lua_next;
    api.L_ref = &luaL_ref;
    api.L_unref = &luaL_unref;
    api.L_tolstring = &luaL_tolstring;
    return api;
}

LumoraHostOperations make_operations() {
    // Value-initialised so that an entry not assigned below is a null pointer; size and version
    // let the receiver tell which entries this table carries.
    LumoraHostOperations o{};
    o.size = sizeof(LumoraHostOperations);
    o.version = LUMORA_HOST_OPERATIONS_VERSION;
    // Every entry is a captureless lambda, so it converts implicitly to the plain C function
    // pointer the table field holds; state that a callback needs travels through captured
    // std::function objects instead.
    o.write_output = [](const char16_t* text, size_t length) { detail::write_output_line(std::u16string_view(text, length)); };

    o.engine_major = [] { return Version::Major; };
    o.engine_minor = [] { return Version::Minor; };
    // Host answers that are bool cross the table as int 1 or 0, here and in the other predicate
    // entries.
    o.is_in_game_thread = [] { return IsInGameThreadRaw() ? 1 : 0; };

    // An allocation failure signalled by std::bad_alloc becomes a null return, because an
    // exception must not cross the table. Only bad_alloc is caught.
    o.memory_malloc = [](size_t size, uint32_t alignment) -> void* {
        try {
            return FMemory::Malloc(size, alignment);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    };
    // Same failure mapping as memory_malloc: a std::bad_alloc from the reallocation becomes a null
    // return.
    o.memory_realloc = [](void* block, size_t size, uint32_t alignment) -> void* {
        try {
            return FMemory::Realloc(block, size, alignment);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    };
    o.memory_free = [](void* block) { FMemory::Free(block); };
    o.memory_quantize_size = [](size_t size, uint32_t alignment) { return FMemory::QuantizeSize(size, alignment); };

    // The entries of version 1 that assume a value layout (name_init ... weak_get): the mod has
    // used the version 4 entries since, but the table keeps them, answered in this host's forms.
    o.name_init = [](void* name, const char16_t* text, size_t length, int add) {
        // Placement-constructs a layout::Name in caller storage that is not yet initialised. A
        // non-zero add creates the name if it is absent (FNAME_Add), while zero only looks it up
        // (FNAME_Find). For LUMORA_FIELD_NAME, kind_value_size reports how many bytes the storage
        // needs.
        new (name) layout::Name(FName(std::u16string_view(text, length), add ? FNAME_Add : FNAME_Find));
    };
    o.name_to_string = [](const void* name, LumoraTextSink* sink) {
        // Rebuilds an FName from the stored layout::Name so its string form can be given to the
        // sink.
        give(sink, FName(*static_cast<const layout::Name*>(name)).ToString());
    };
    o.array_resize_allocation = [](void* array, int32_t new_max, size_t bytes_per_element, uint32_t alignment) {
        // Changes the array's allocation to room for new_max elements of the stated size and
        // alignment; the caller supplies those because the array itself carries no element type.
        static_cast<layout::ScriptArray*>(array)->ResizeAllocation(new_max, bytes_per_element, alignment);
    };
    o.array_free = [](void* array) { static_cast<layout::ScriptArray*>(array)->Free(); };
    o.string_init = [](void* string, const char16_t* text, size_t length) {
        // The string entries follow construction rules. Use init or construct_copy on raw storage,
        // copy only on a string that is already live, and destroy exactly once; destroy ends the
        // object's lifetime but leaves its storage to the caller.
        new (string) layout::String(std::u16string_view(text, length));
    };
    o.string_copy = [](void* string, const void* source) {
        *static_cast<layout::String*>(string) = *static_cast<const layout::String*>(source);
    };
    o.string_construct_copy = [](void* string, const void* source) {
        new (string) layout::String(*static_cast<const layout::String*>(source));
    };
    o.string_destroy = [](void* string) { static_cast<layout::String*>(string)->~String(); };
    o.text_init = [](void* text, const char16_t* chars, size_t length) {
        // A null chars pointer builds an empty Text and ignores length; otherwise the Text is
        // built from the given units.
        if (chars) new (text) layout::Text(std::u16string_view(chars, length));
        else new (text) layout::Text();
    };
    o.text_copy = [](void* text, const void* source) {
        *static_cast<layout::Text*>(text) = *static_cast<const layout::Text*>(source);
    };
    o.text_construct_copy = [](void* text, const void* source) {
        new (text) layout::Text(*static_cast<const layout::Text*>(source));
    };
    o.text_destroy = [](void* text) { static_cast<layout::Text*>(text)->~Text(); };
    o.text_to_string = [](const void* text, LumoraTextSink* sink) { give(sink, model<const FText>(text)->ToString()); };
    o.weak_set = [](void* weak, const LumoraObject* object) {
        *static_cast<layout::WeakObjectPtr*>(weak) = FWeakObjectPtr(model<const UObject>(object));
    };
    o.weak_get = [](const void* weak) {
        // Copies the stored weak pointer into an FWeakObjectPtr and returns whatever its Get
        // resolves to, as a handle.
        return handle(FWeakObjectPtr(*static_cast<const layout::WeakObjectPtr*>(weak)).Get());
    };

    o.object_is_a = [](const LumoraObject* object, const LumoraObject* some_class) {
        return model<const UObject>(object)->IsA(model<const UClass>(some_class)) ? 1 : 0;
    };
    o.object_find_function = [](const LumoraObject* object, const char16_t* name) {
        // The name comes without a length, unlike the text entries that take one, so the lookup
        // itself decides where it ends.
        return handle(model<const UObject>(object)->GetFunctionByNameInChain(name));
    };
    o.object_find_property = [](const LumoraObject* object, const char16_t* name) {
        return field_handle(model<const UObject>(object)->GetPropertyByNameInChain(name));
    };
    o.object_process_event = [](LumoraObject* object, LumoraObject* function, void* parms) {
        // Runs the function on the object with the caller's parameter block. Nothing is caught
        // here, since this call runs game code.
        model<UObject>(object)->ProcessEvent(model<UFunction>(function), parms);
    };
    o.object_name = [](const LumoraObject* object, LumoraTextSink* sink) { give(sink, model<const UObject>(object)->GetName()); };
    o.object_path_name = [](const LumoraObject* object, LumoraTextSink* sink) {
        give(sink, model<const UObject>(object)->GetPathName());
    };
    o.object_full_name = [](const LumoraObject* object, LumoraTextSink* sink) {
        give(sink, model<const UObject>(object)->GetFullName());
    };
    // The host's entry is cast through the generic void(*)() type on its way to LumoraNativeEntry,
    // so the conversion goes between function pointer types only.
    o.script_execution_entry = [] { return reinterpret_cast<LumoraNativeEntry>(reinterpret_cast<void (*)()>(ScriptExecutionEntry())); };
    // The host's object-array item for index is passed on as an opaque LumoraObjectItem handle,
    // which item_object and item_serial_number read back.
    o.object_array_item = [](int32_t index) { return reinterpret_cast<LumoraObjectItem*>(FUObjectArray::IndexToObject(index)); };
    o.object_item_is_valid = [](const LumoraObjectItem* item, int even_if_pending_kill) {
        // Any non-zero even_if_pending_kill becomes true.
        return reinterpret_cast<const FUObjectItem*>(item)->IsValid(even_if_pending_kill != 0) ? 1 : 0;
    };
    o.find_object = [](const char16_t* path) { return handle(UObjectGlobals::FindObject(path)); };

    o.field_as_property = [](const LumoraObject* field) { return field_handle(model<const UField>(field)->AsProperty()); };
    o.struct_is_child_of = [](const LumoraObject* a, const LumoraObject* b) {
        return model<const UStruct>(a)->IsChildOf(model<const UStruct>(b)) ? 1 : 0;
    };
    o.struct_initialize = [](const LumoraObject* type, void* dest, int32_t count) {
        // The struct entries act on count consecutive instances of type, starting at dest (and,
        // for copying, at source).
        model<const UStruct>(type)->InitializeStruct(dest, count);
    };
    o.struct_destroy = [](const LumoraObject* type, void* dest, int32_t count) {
        model<const UStruct>(type)->DestroyStruct(dest, count);
    };
    o.struct_copy = [](const LumoraObject* type, void* dest, const void* source, int32_t count) {
        model<const UStruct>(type)->CopyScriptStruct(dest, source, count);
    };
    o.function_return_property = [](const LumoraObject* function) {
        return field_handle(model<const UFunction>(function)->GetReturnProperty());
    };
    o.function_register_post_hook = [](LumoraObject* function, LumoraObject* instance, LumoraPostHookCallback callback,
                                       LumoraRelease release, void* user, int32_t* id, LumoraTextSink* error) {
        // The guard is made before the try. Each copy of the hook lambda shares it, and so does
        // the local, so the registrant's release runs when the last of them goes. That covers a
        // failed registration too, once nothing the host kept still holds a copy.
        auto guard = std::make_shared<Release>(release, user);
        try {
            *id = model<UFunction>(function)->RegisterPostHookForInstance(
                [guard, callback, user](ScriptCallContext& call, void*) { callback(user, handle(call.Context), &call.TheStack, call.Result); },
                nullptr, model<UObject>(instance));
            return 1;
        } catch (const std::exception& e) {
            const std::string what = e.what();
            give(error, std::u16string(what.begin(), what.end()));
            return 0;
        }
    };
    o.function_unregister_hook = [](LumoraObject* function, int32_t id, LumoraTextSink* error) {
        // Same success and failure protocol as function_register_post_hook: 1 on success, or 0
        // with the exception's message given to the error sink.
        try {
            model<UFunction>(function)->UnregisterHook(id);
            return 1;
        } catch (const std::exception& e) {
            const std::string what = e.what();
            give(error, std::u16string(what.begin(), what.end()));
            return 0;
        }
    };

    o.field_class_is_child_of = [](const LumoraFieldClass* a, const LumoraFieldClass* b) {
        // Field-class handles are reinterpreted directly to FFieldClass, which has the same effect
        // as model.
        return reinterpret_cast<const FFieldClass*>(a)->IsChildOf(reinterpret_cast<const FFieldClass*>(b)) ? 1 : 0;
    };
    // Returns a null handle for LUMORA_FIELD_KIND_COUNT and for values outside the enumeration,
    // following field_class_of_kind above.
    o.field_class_of_kind = [](LumoraFieldKind kind) { return reinterpret_cast<LumoraFieldClass*>(field_class_of_kind(kind)); };
    o.object_property_get = [](const LumoraField* property, const void* data) {
        // data addresses the property's value, and the handle returned is the object pointer
        // stored there.
        return handle(model<const FObjectPropertyBase>(property)->GetObjectPropertyValue(data));
    };
    o.object_property_set = [](const LumoraField* property, void* data, LumoraObject* value) {
        model<const FObjectPropertyBase>(property)->SetObjectPropertyValue(data, model<UObject>(value));
    };
    // Every map entry takes p, the map property that describes the key and value layout, plus the
    // address of a map value that p describes; index has the meaning GetPairPtr gives it.
    o.map_num = [](const LumoraField* p, const void* map) { return map_of(p)->Num(map); };
    o.map_pair = [](const LumoraField* p, const void* map, int32_t index) { return map_of(p)->GetPairPtr(map, index); };
    o.map_add_uninitialized_pair = [](const LumoraField* p, void* map) { return map_of(p)->AddUninitializedPair(map); };
    o.map_empty = [](const LumoraField* p, void* map) { map_of(p)->EmptyValues(map); };
    o.map_rehash = [](const LumoraField* p, void* map) { map_of(p)->Rehash(map); };
    o.map_find_pair = [](const LumoraField* p, const void* map, const void* key) { return map_of(p)->FindPairIndex(map, key); };

    o.register_process_event_pre = [](LumoraProcessEventCallback callback, LumoraRelease release, void* user,
                                      const LumoraCallbackOptions* options) {
        // Same guard pattern as the post hook: the release runs when the host drops its last copy
        // of the std::function. The return value is the host's registration id, which
        // unregister_callback takes; null options register with defaults.
        auto guard = std::make_shared<Release>(release, user);
        return Hook::RegisterProcessEventPreCallback(
            [guard, callback, user](CallbackIterationData& data, UObject* context, UFunction* function, void* parms) {
                // The iteration handle points at the host's dispatch data for this one call and
                // must not be kept past the callback.
                callback(user, iteration_of(data), handle(context), handle(function), parms);
            },
            options_of(options));
    };
    o.register_script_function_pre = [](LumoraScriptFunctionCallback callback, LumoraRelease release, void* user,
                                        const LumoraCallbackOptions* options) {
        auto guard = std::make_shared<Release>(release, user);
        // The same registration pattern as register_process_event_pre, with the script function's
        // stack and result passed through.
        return Hook::RegisterProcessLocalScriptFunctionPreCallback(
            [guard, callback, user](CallbackIterationData& data, UObject* context, FFrame& stack, void* result) {
                callback(user, iteration_of(data), handle(context), &stack, result);
            },
            options_of(options));
    };
    o.register_script_function_post = [](LumoraScriptFunctionCallback callback, LumoraRelease release, void* user,
                                         const LumoraCallbackOptions* options) {
        auto guard = std::make_shared<Release>(release, user);
        // Same as the pre-callback registration, but registered on the host's post-callback list
        // for local script functions.
        return Hook::RegisterProcessLocalScriptFunctionPostCallback(
            [guard, callback, user](CallbackIterationData& data, UObject* context, FFrame& stack, void* result) {
                callback(user, iteration_of(data), handle(context), &stack, result);
            },
            options_of(options));
    };
    o.register_engine_tick_post = [](LumoraEngineTickCallback callback, LumoraRelease release, void* user,
                                     const LumoraCallbackOptions* options) {
        auto guard = std::make_shared<Release>(release, user);
        // Same guard pattern; the engine arrives as an object handle together with the tick's
        // delta seconds.
        return Hook::RegisterEngineTickPostCallback(
            [guard, callback, user](CallbackIterationData& data, UObject* engine, float delta_seconds) {
                callback(user, iteration_of(data), handle(engine), delta_seconds);
            },
            options_of(options));
    };
    o.unregister_callback = [](uint64_t id) { return Hook::UnregisterCallback(id) ? 1 : 0; };
    // These act on the dispatch that is running: PreventOriginalFunctionCall, a query of that
    // state, and RemoveSelf for the current callback. The handle must come from the callback now
    // executing.
    o.iteration_prevent_original = [](LumoraIteration* iteration) { data_of(iteration).PreventOriginalFunctionCall(); };
    o.iteration_original_prevented = [](const LumoraIteration* iteration) {
        // data_of takes a non-const handle, so const is cast away here only to read the state.
        return data_of(const_cast<LumoraIteration*>(iteration)).OriginalFunctionCallPrevented() ? 1 : 0;
    };
    o.iteration_remove_self = [](LumoraIteration* iteration) { data_of(iteration).RemoveSelf(); };

    o.lua_object_at = [](lua_State* state, int index, LumoraObject** object) {
        try {
            *object = handle(LuaMadeSimple::Lua(state).get_userdata(index));
            return static_cast<int>(LUMORA_LUA_OBJECT);
        } catch (const std::runtime_error&) {
            return static_cast<int>(LUMORA_LUA_NOT_OBJECT);
        }
    };
    o.lua_push_object = [](lua_State* state, LumoraObject* object) {
        // Pushes the object onto the state's stack in the host's Lua object form, using the host's
        // own constructor for it.
        LuaType::auto_construct_object(LuaMadeSimple::Lua(state), model<UObject>(object));
    };
    o.lua_struct_value_at = [](lua_State* state, int index, LumoraObject** type, void** address, LumoraField** property) {
        StructValueRef value;
        // When the value at index is not read as a struct value, 0 returns before any output is
        // written; on success all three outputs are filled.
        if (!LuaType::read_struct_value(LuaMadeSimple::Lua(state), index, value)) return 0;
        *type = handle(value.type);
        *address = value.address;
        *property = field_handle(value.property);
        return 1;
    };
    // A function-local static is built on the first call and lives until program exit, so the
    // table can keep its address.
    static const LumoraLuaApi lua = make_lua_api();
    o.lua = &lua;

    o.object_class = [](const LumoraObject* object) { return handle(model<const UObject>(object)->GetClassPrivate()); };
    o.object_outer = [](const LumoraObject* object) { return handle(model<const UObject>(object)->GetOuterPrivate()); };
    o.object_fname = [](const LumoraObject* object, void* name) {
        // Placement-constructs the object's name into caller storage that is not yet initialised,
        // as name_init does; kind_value_size gives the required size.
        new (name) layout::Name(model<const UObject>(object)->GetNamePrivate());
    };
    o.object_internal_index = [](const LumoraObject* object) { return model<const UObject>(object)->GetInternalIndex(); };
    // There are two separate member chains. struct_children starts a chain of UField objects
    // walked with field_next, while struct_child_properties starts a chain of FField objects
    // walked with ffield_next.
    o.field_next = [](const LumoraObject* field) { return handle(model<const UField>(field)->GetNext()); };
    o.struct_super = [](const LumoraObject* type) { return handle(model<const UStruct>(type)->GetSuperStruct()); };
    o.struct_children = [](const LumoraObject* type) { return handle(model<const UStruct>(type)->GetChildren()); };
    o.struct_child_properties = [](const LumoraObject* type) {
        return field_handle(model<const UStruct>(type)->GetChildProperties());
    };
    o.struct_size = [](const LumoraObject* type) { return model<const UStruct>(type)->GetStructureSize(); };
    o.struct_min_alignment = [](const LumoraObject* type) { return model<const UStruct>(type)->GetMinAlignment(); };
    o.class_default_object = [](const LumoraObject* cls) { return handle(model<const UClass>(cls)->GetClassDefaultObject()); };
    o.function_flags = [](const LumoraObject* function) {
        return static_cast<uint32_t>(model<const UFunction>(function)->GetFunctionFlags());
    };
    o.function_native = [](const LumoraObject* function) {
        // The same double cast as script_execution_entry, here on the function's native entry as
        // GetFunc419 reports it.
        return reinterpret_cast<LumoraNativeEntry>(reinterpret_cast<void (*)()>(model<const UFunction>(function)->GetFunc419()));
    };
    o.frame_node = [](const LumoraFrame* frame) { return handle(model<const FFrame>(frame)->GetNode()); };
    o.frame_object = [](const LumoraFrame* frame) { return handle(model<const FFrame>(frame)->GetContextObject()); };
    // Returns the frame's locals block pointer as the host holds it.
    o.frame_locals = [](const LumoraFrame* frame) { return model<const FFrame>(frame)->GetLocals(); };
    o.item_object = [](const LumoraObjectItem* item) { return handle(model<const FUObjectItem>(item)->GetUObject()); };
    o.item_serial_number = [](const LumoraObjectItem* item) { return model<const FUObjectItem>(item)->GetSerialNumber(); };

    o.field_class_fname = [](const LumoraFieldClass* c, void* name) {
        // As with the other fname entries, this constructs into raw caller storage;
        // field_class_name_key is the entry that needs no storage.
        new (name) layout::Name(model<const FFieldClass>(c)->GetFName());
    };
    o.field_class_super = [](const LumoraFieldClass* c) {
        return reinterpret_cast<LumoraFieldClass*>(model<const FFieldClass>(c)->GetSuperClass());
    };
    o.ffield_class = [](const LumoraField* f) { return reinterpret_cast<LumoraFieldClass*>(model<const FField>(f)->GetClass()); };
    // Goes through GetNextFFieldUnsafe, so the walk is whatever that host call yields.
    o.ffield_next = [](const LumoraField* f) { return field_handle(model<const FField>(f)->GetNextFFieldUnsafe()); };
    o.ffield_fname = [](const LumoraField* f, void* name) { new (name) layout::Name(model<const FField>(f)->GetFName()); };
    // The property entries forward to the host FProperty, so p must be a property and not some
    // other field kind.
    o.property_array_dim = [](const LumoraField* p) { return property_of(p)->GetArrayDim(); };
    o.property_element_size = [](const LumoraField* p) { return property_of(p)->GetElementSize(); };
    o.property_offset = [](const LumoraField* p) { return property_of(p)->GetOffset_Internal(); };
    o.property_min_alignment = [](const LumoraField* p) { return property_of(p)->GetMinAlignment(); };
    o.property_flags = [](const LumoraField* p) { return static_cast<uint64_t>(property_of(p)->GetPropertyFlags()); };
    o.property_initialize_value = [](const LumoraField* p, void* dest) { property_of(p)->InitializeValue(dest); };
    o.property_destroy_value = [](const LumoraField* p, void* dest) { property_of(p)->DestroyValue(dest); };
    o.property_copy_complete_value = [](const LumoraField* p, void* dest, const void* source) {
        property_of(p)->CopyCompleteValue(dest, source);
    };
    o.property_value_type_hash = [](const LumoraField* p, const void* source) { return property_of(p)->GetValueTypeHash(source); };
    o.property_identical = [](const LumoraField* p, const void* a, const void* b) { return property_of(p)->Identical(a, b) ? 1 : 0; };
    // These three report the bool property's byte offset and masks as the host stores them.
    o.bool_property_byte_offset = [](const LumoraField* p) { return model<const FBoolProperty>(p)->GetByteOffset(); };
    o.bool_property_field_mask = [](const LumoraField* p) { return model<const FBoolProperty>(p)->GetFieldMask(); };
    o.bool_property_byte_mask = [](const LumoraField* p) { return model<const FBoolProperty>(p)->GetByteMask(); };
    o.numeric_is_integer = [](const LumoraField* p) { return numeric_of(p)->IsInteger() ? 1 : 0; };
    o.numeric_is_floating_point = [](const LumoraField* p) { return numeric_of(p)->IsFloatingPoint() ? 1 : 0; };
    // A floating-point property read or written as an integer is answered as a shipping engine
    // does (0, nothing written): the model's own check throws, and nothing may cross the table.
    o.numeric_get_signed_int = [](const LumoraField* p, const void* data) -> int64_t {
        const FNumericProperty* numeric = numeric_of(p);
        // The IsInteger check comes first, so a floating-point property returns 0 without the
        // model's own check ever being reached.
        return numeric->IsInteger() ? static_cast<int64_t>(numeric->GetSignedIntPropertyValue(data)) : 0;
    };
    o.numeric_set_int = [](const LumoraField* p, void* data, int64_t value) {
        const FNumericProperty* numeric = numeric_of(p);
        // A floating-point property is left untouched here, because the write happens only when
        // IsInteger holds.
        if (numeric->IsInteger()) numeric->SetIntPropertyValue(data, value);
    };
    o.numeric_get_floating_point = [](const LumoraField* p, const void* data) {
        // These forward straight to the model's floating-point accessors, with no IsInteger or
        // IsFloatingPoint test of their own.
        return numeric_of(p)->GetFloatingPointPropertyValue(data);
    };
    o.numeric_set_floating_point = [](const LumoraField* p, void* data, double value) {
        numeric_of(p)->SetFloatingPointPropertyValue(data, value);
    };
    o.property_enum = [](const LumoraField* p) {
        const FField* field = model<const FField>(p);
        // A field that is an FEnumProperty yields its enum. Any other field is treated as an
        // FByteProperty, so p must be one of those two kinds.
        UEnum* enumeration = field->IsA<FEnumProperty>() ? static_cast<const FEnumProperty*>(field)->GetEnum()
                                                           : static_cast<const FByteProperty*>(field)->GetEnum();
        return handle(enumeration);
    };
    o.enum_property_underlying = [](const LumoraField* p) {
        // p must be an FEnumProperty; the underlying property comes back as a field handle.
        return field_handle(model<const FEnumProperty>(p)->GetUnderlyingProperty());
    };
    o.object_property_class = [](const LumoraField* p) { return handle(model<const FObjectPropertyBase>(p)->GetPropertyClass()); };
    o.struct_property_struct = [](const LumoraField* p) { return handle(model<const FStructProperty>(p)->GetStruct()); };
    o.array_property_inner = [](const LumoraField* p) { return field_handle(model<const FArrayProperty>(p)->GetInner()); };
    o.map_property_key = [](const LumoraField* p) { return field_handle(map_of(p)->GetKeyProp()); };
    o.map_property_value = [](const LumoraField* p) { return field_handle(map_of(p)->GetValueProp()); };
    o.map_property_value_offset = [](const LumoraField* p) { return map_of(p)->GetValueOffset(); };
    o.delegate_property_signature = [](const LumoraField* p) {
        return handle(model<const FDelegateProperty>(p)->GetSignatureFunction());
    };

    o.name_key_from_text = [](const char16_t* text, size_t length, int add) {
        // These give names as 64-bit keys, so callers need no layout::Name storage. from_text
        // follows name_init's add rule, to_string converts back, and read and write move a key to
        // and from a name stored at an address.
        return FName(std::u16string_view(text, length), add ? FNAME_Add : FNAME_Find).GetKey();
    };
    o.name_key_to_string = [](uint64_t key, LumoraTextSink* sink) { give(sink, FName::FromKey(key).ToString()); };
    o.name_read = [](const void* at) { return FName::Read(at).GetKey(); };
    o.name_write = [](void* at, uint64_t key) { FName::FromKey(key).Write(at); };
    // Each of these reduces a name held by an object, a field class or a field to its key.
    o.object_name_key = [](const LumoraObject* object) { return model<const UObject>(object)->GetNamePrivate().GetKey(); };
    o.field_class_name_key = [](const LumoraFieldClass* c) { return model<const FFieldClass>(c)->GetFName().GetKey(); };
    o.ffield_name_key = [](const LumoraField* f) { return model<const FField>(f)->GetFName().GetKey(); };
    // Weak pointers use the same key scheme as names. weak_key and weak_resolve convert between an
    // object and a key, while read and write move a key to and from a weak pointer stored at an
    // address.
    o.weak_key = [](const LumoraObject* object) { return FWeakObjectPtr(model<const UObject>(object)).GetKey(); };
    o.weak_resolve = [](uint64_t key) { return handle(FWeakObjectPtr::FromKey(key).Get()); };
    o.weak_read = [](const void* at) { return FWeakObjectPtr::Read(at).GetKey(); };
    o.weak_write = [](void* at, uint64_t key) { FWeakObjectPtr::FromKey(key).Write(at); };
    // These read the FScriptArray at the caller's address; array_set_num changes its element
    // count.
    o.array_num = [](const void* array) { return model<const FScriptArray>(array)->Num(); };
    o.array_max = [](const void* array) { return model<const FScriptArray>(array)->Max(); };
    o.array_data = [](const void* array) { return model<const FScriptArray>(array)->GetData(); };
    o.array_set_num = [](void* array, int32_t count) { model<FScriptArray>(array)->SetNum(count); };
    o.string_view = [](const void* string, size_t* length) -> const char16_t* {
        const std::u16string_view units = model<const FString>(string)->view();
        *length = units.size();
        // An empty string gives a null pointer with *length 0, so callers must not assume the
        // pointer is non-null. Otherwise the pointer refers to the string's own units, with no
        // terminator promised.
        return units.empty() ? nullptr : units.data();
    };
    o.string_assign = [](void* string, const char16_t* text, size_t length) {
        // Replaces the contents of a string that is already live; use string_init for raw storage.
        model<FString>(string)->Assign(std::u16string_view(text, length));
    };
    o.text_assign = [](void* text, const char16_t* chars, size_t length) {
        // Replaces the contents of a live Text with the given units, which come as pointer and
        // length.
        model<FText>(text)->Assign(std::u16string_view(chars, length));
    };
    o.delegate_object = [](const void* delegate) { return handle(model<const FScriptDelegate>(delegate)->GetUObject()); };
    o.delegate_function_name = [](const void* delegate) {
        // The bound function's name comes back as a name key, and delegate_bind takes one,
        // converting it with FName::FromKey.
        return model<const FScriptDelegate>(delegate)->GetFunctionName().GetKey();
    };
    o.delegate_bind = [](void* delegate, const LumoraObject* object, uint64_t function_name) {
        model<FScriptDelegate>(delegate)->BindUFunction(model<const UObject>(object), FName::FromKey(function_name));
    };
    o.kind_value_size = [](LumoraFieldKind kind) -> int32_t {
        // Only NAME and STR report a storage size, namely that of the layout type their init
        // entries construct. Every other kind, LUMORA_FIELD_TEXT included, returns 0.
        switch (kind) {
            case LUMORA_FIELD_NAME: return static_cast<int32_t>(sizeof(layout::Name));
            case LUMORA_FIELD_STR: return static_cast<int32_t>(sizeof(layout::String));
            default: return 0;
        }
    };
    // The table is returned by value; its entries are plain function pointers, along with the
    // pointer to the static Lua table.
    return o;
}

}  // namespace

}  // namespace host_model

extern "C" const LumoraHostOperations* lumora_replacement_host_operations(void) {
    // Built once, on the first call, and initialised by the language's thread-safe rules for local
    // statics; every call returns the same address.
    static const LumoraHostOperations operations = host_model::make_operations();
    return &operations;
}
