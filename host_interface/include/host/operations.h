/* The host's operations as one versioned C table: the only door between the mod and a host.
 *
 * Why a C table: the host and the mod are built by different compilers (the real host's C++ ABI
 * is not mingw-w64's), so nothing but C types, opaque handles, UTF-16 pointer + length and C
 * callbacks with a user pointer may pass between them. The host fills one table; the mod's
 * host layer (host_interface/src) calls nothing else.
 *
 * Compatibility: `size` is sizeof(LumoraHostOperations) as the host was built, `version` the
 * LUMORA_HOST_OPERATIONS_VERSION it was built with. Entries are only ever appended; a mod
 * refuses a table whose version is older or whose size is smaller than its own. `write_output`
 * comes first so that even a refused table can carry the refusal to the log.
 *
 * Handles are the host's own pointers, never dereferenced through this header. Each entry's
 * contract is the one of the host-layer operation of the same name (the headers beside this one); errors are
 * answered by return values, never by exceptions or longjmp across the table.
 */
#ifndef LUMORA_HOST_OPERATIONS_H
#define LUMORA_HOST_OPERATIONS_H

#include <stddef.h>
#include <stdint.h>

#include "host/lua_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LUMORA_HOST_OPERATIONS_VERSION 4u

typedef struct LumoraObject LumoraObject;       /* an engine object (classes, functions too) */
typedef struct LumoraField LumoraField;         /* a property or field */
typedef struct LumoraFieldClass LumoraFieldClass;
typedef struct LumoraObjectItem LumoraObjectItem; /* a slot of the global object array */
typedef struct LumoraIteration LumoraIteration; /* the state of one callback dispatch */
typedef struct LumoraFrame LumoraFrame;         /* a script call in progress (the `frame` of callbacks) */

/* Receives a text the host hands back; called at most once per request. */
typedef struct LumoraTextSink {
    void* user;
    void (*append)(void* user, const char16_t* text, size_t length);
} LumoraTextSink;

/* A native entry of a function: (context object, frame, result). */
typedef void (*LumoraNativeEntry)(void* context, void* frame, void* result);

/* Registration options; the texts need only live for the call. */
enum { LUMORA_CALLBACK_RUN_ONCE = 1u, LUMORA_CALLBACK_RUN_FIRST = 2u };
typedef struct LumoraCallbackOptions {
    uint32_t flags;
    const char16_t* owner_mod_name;
    size_t owner_mod_name_length;
    const char16_t* hook_name;
    size_t hook_name_length;
} LumoraCallbackOptions;

/* Callbacks. `user` is the pointer given at registration; `release(user)` is called exactly once
 * when the host drops the callback (unregistered, run once, removed itself, refused). */
typedef void (*LumoraProcessEventCallback)(void* user, LumoraIteration* iteration, LumoraObject* context,
                                           LumoraObject* function, void* parms);
typedef void (*LumoraScriptFunctionCallback)(void* user, LumoraIteration* iteration, LumoraObject* context,
                                             void* frame, void* result);
typedef void (*LumoraEngineTickCallback)(void* user, LumoraIteration* iteration, LumoraObject* engine,
                                         float delta_seconds);
typedef void (*LumoraPostHookCallback)(void* user, LumoraObject* context, void* frame, void* result);
typedef void (*LumoraRelease)(void* user);

/* The field classes a kind test can name. */
typedef enum LumoraFieldKind {
    LUMORA_FIELD_PROPERTY, LUMORA_FIELD_BOOL, LUMORA_FIELD_NUMERIC, LUMORA_FIELD_INT8, LUMORA_FIELD_INT16,
    LUMORA_FIELD_INT, LUMORA_FIELD_INT64, LUMORA_FIELD_UINT16, LUMORA_FIELD_UINT32, LUMORA_FIELD_UINT64,
    LUMORA_FIELD_FLOAT, LUMORA_FIELD_DOUBLE, LUMORA_FIELD_BYTE, LUMORA_FIELD_ENUM, LUMORA_FIELD_NAME,
    LUMORA_FIELD_STR, LUMORA_FIELD_TEXT, LUMORA_FIELD_OBJECT_BASE, LUMORA_FIELD_OBJECT, LUMORA_FIELD_STRUCT,
    LUMORA_FIELD_ARRAY, LUMORA_FIELD_MAP, LUMORA_FIELD_DELEGATE,
    LUMORA_FIELD_KIND_COUNT
} LumoraFieldKind;

/* Answers of lua_object_at. */
enum { LUMORA_LUA_OBJECT = 0, LUMORA_LUA_NOT_OBJECT = 1 };

typedef struct LumoraHostOperations {
    uint32_t size;
    uint32_t version;

    /* Log output: one finished line of UTF-16 (the host adds nothing). */
    void (*write_output)(const char16_t* text, size_t length);

    /* Engine */
    int32_t (*engine_major)(void);
    int32_t (*engine_minor)(void);
    int (*is_in_game_thread)(void);

    /* Allocator */
    void* (*memory_malloc)(size_t size, uint32_t alignment);
    void* (*memory_realloc)(void* block, size_t size, uint32_t alignment);
    void (*memory_free)(void* block);
    size_t (*memory_quantize_size)(size_t size, uint32_t alignment);

    /* Names (8-byte values), engine arrays, strings, texts, weak pointers: the addresses of values.
     * Since version 4 the mod uses only array_resize_allocation, array_free and text_to_string of
     * these (the others assume a layout; the version 4 entries replace them). */
    void (*name_init)(void* name, const char16_t* text, size_t length, int add);
    void (*name_to_string)(const void* name, LumoraTextSink* sink);
    void (*array_resize_allocation)(void* array, int32_t new_max, size_t bytes_per_element, uint32_t alignment);
    void (*array_free)(void* array);
    void (*string_init)(void* string, const char16_t* text, size_t length);
    void (*string_copy)(void* string, const void* source);     /* into a constructed string */
    void (*string_construct_copy)(void* string, const void* source);
    void (*string_destroy)(void* string);
    void (*text_init)(void* text, const char16_t* chars, size_t length); /* chars null: the empty text */
    void (*text_copy)(void* text, const void* source);
    void (*text_construct_copy)(void* text, const void* source);
    void (*text_destroy)(void* text);
    void (*text_to_string)(const void* text, LumoraTextSink* sink);
    void (*weak_set)(void* weak, const LumoraObject* object);
    LumoraObject* (*weak_get)(const void* weak);

    /* Objects */
    int (*object_is_a)(const LumoraObject* object, const LumoraObject* some_class);
    LumoraObject* (*object_find_function)(const LumoraObject* object, const char16_t* name);
    LumoraField* (*object_find_property)(const LumoraObject* object, const char16_t* name);
    void (*object_process_event)(LumoraObject* object, LumoraObject* function, void* parms);
    void (*object_name)(const LumoraObject* object, LumoraTextSink* sink);
    void (*object_path_name)(const LumoraObject* object, LumoraTextSink* sink);
    void (*object_full_name)(const LumoraObject* object, LumoraTextSink* sink);
    LumoraNativeEntry (*script_execution_entry)(void);
    LumoraObjectItem* (*object_array_item)(int32_t index);
    int (*object_item_is_valid)(const LumoraObjectItem* item, int even_if_pending_kill);
    LumoraObject* (*find_object)(const char16_t* path);

    /* Structs, classes, functions */
    LumoraField* (*field_as_property)(const LumoraObject* field);
    int (*struct_is_child_of)(const LumoraObject* a, const LumoraObject* b);
    void (*struct_initialize)(const LumoraObject* type, void* dest, int32_t count);
    void (*struct_destroy)(const LumoraObject* type, void* dest, int32_t count);
    void (*struct_copy)(const LumoraObject* type, void* dest, const void* source, int32_t count);
    LumoraField* (*function_return_property)(const LumoraObject* function);
    /* 1 and the id in *id, or 0 and the host's reason in `error`. */
    int (*function_register_post_hook)(LumoraObject* function, LumoraObject* instance, LumoraPostHookCallback callback,
                                       LumoraRelease release, void* user, int32_t* id, LumoraTextSink* error);
    /* 1 when removed, or 0 and the host's reason in `error`. */
    int (*function_unregister_hook)(LumoraObject* function, int32_t id, LumoraTextSink* error);

    /* Fields and properties */
    int (*field_class_is_child_of)(const LumoraFieldClass* a, const LumoraFieldClass* b);
    LumoraFieldClass* (*field_class_of_kind)(LumoraFieldKind kind);
    LumoraObject* (*object_property_get)(const LumoraField* property, const void* data);
    void (*object_property_set)(const LumoraField* property, void* data, LumoraObject* value);
    int32_t (*map_num)(const LumoraField* map_property, const void* map);
    uint8_t* (*map_pair)(const LumoraField* map_property, const void* map, int32_t index);
    int32_t (*map_add_uninitialized_pair)(const LumoraField* map_property, void* map);
    void (*map_empty)(const LumoraField* map_property, void* map);
    void (*map_rehash)(const LumoraField* map_property, void* map);
    int32_t (*map_find_pair)(const LumoraField* map_property, const void* map, const void* key);

    /* Callbacks: each returns a non-zero id, or 0 when refused (release has then been called). */
    uint64_t (*register_process_event_pre)(LumoraProcessEventCallback callback, LumoraRelease release, void* user,
                                           const LumoraCallbackOptions* options);
    uint64_t (*register_script_function_pre)(LumoraScriptFunctionCallback callback, LumoraRelease release, void* user,
                                             const LumoraCallbackOptions* options);
    uint64_t (*register_script_function_post)(LumoraScriptFunctionCallback callback, LumoraRelease release, void* user,
                                              const LumoraCallbackOptions* options);
    uint64_t (*register_engine_tick_post)(LumoraEngineTickCallback callback, LumoraRelease release, void* user,
                                          const LumoraCallbackOptions* options);
    int (*unregister_callback)(uint64_t id);
    void (*iteration_prevent_original)(LumoraIteration* iteration);
    int (*iteration_original_prevented)(const LumoraIteration* iteration);
    void (*iteration_remove_self)(LumoraIteration* iteration);

    /* The host's Lua userdata */
    /* LUMORA_LUA_OBJECT and the object (maybe null) in *object; otherwise LUMORA_LUA_NOT_OBJECT,
     * with the host's traceback pushed. */
    int (*lua_object_at)(lua_State* state, int index, LumoraObject** object);
    void (*lua_push_object)(lua_State* state, LumoraObject* object);
    /* 1 and the value's struct type, address and property; 0 (outputs untouched) otherwise. */
    int (*lua_struct_value_at)(lua_State* state, int index, LumoraObject** type, void** address, LumoraField** property);
    /* The host's Lua C API (host/lua_api.h). */
    const LumoraLuaApi* lua;

    /* Version 2: the engine's object-side layouts, read by the host (the mod assumes none). */
    LumoraObject* (*object_class)(const LumoraObject* object);
    LumoraObject* (*object_outer)(const LumoraObject* object);
    /* Writes the object's name, an 8-byte name value, to `name`. */
    void (*object_fname)(const LumoraObject* object, void* name);
    int32_t (*object_internal_index)(const LumoraObject* object);
    LumoraObject* (*field_next)(const LumoraObject* field);
    LumoraObject* (*struct_super)(const LumoraObject* type);
    LumoraObject* (*struct_children)(const LumoraObject* type);
    LumoraField* (*struct_child_properties)(const LumoraObject* type);
    int32_t (*struct_size)(const LumoraObject* type);
    int32_t (*struct_min_alignment)(const LumoraObject* type);
    LumoraObject* (*class_default_object)(const LumoraObject* cls);
    uint32_t (*function_flags)(const LumoraObject* function);
    LumoraNativeEntry (*function_native)(const LumoraObject* function);
    LumoraObject* (*frame_node)(const LumoraFrame* frame);
    LumoraObject* (*frame_object)(const LumoraFrame* frame);
    uint8_t* (*frame_locals)(const LumoraFrame* frame);
    LumoraObject* (*item_object)(const LumoraObjectItem* item);
    int32_t (*item_serial_number)(const LumoraObjectItem* item);

    /* Version 3: the engine's property-side layouts and the kinds' value operations, read and
     * run by the host (the mod assumes no field layout and calls no engine virtual function). */
    void (*field_class_fname)(const LumoraFieldClass* field_class, void* name); /* an 8-byte name value */
    LumoraFieldClass* (*field_class_super)(const LumoraFieldClass* field_class);
    LumoraFieldClass* (*ffield_class)(const LumoraField* field);
    LumoraField* (*ffield_next)(const LumoraField* field);
    void (*ffield_fname)(const LumoraField* field, void* name); /* an 8-byte name value */
    int32_t (*property_array_dim)(const LumoraField* property);
    int32_t (*property_element_size)(const LumoraField* property);
    int32_t (*property_offset)(const LumoraField* property);
    int32_t (*property_min_alignment)(const LumoraField* property);
    uint64_t (*property_flags)(const LumoraField* property);
    void (*property_initialize_value)(const LumoraField* property, void* dest);
    void (*property_destroy_value)(const LumoraField* property, void* dest);
    void (*property_copy_complete_value)(const LumoraField* property, void* dest, const void* source);
    uint32_t (*property_value_type_hash)(const LumoraField* property, const void* source);
    int (*property_identical)(const LumoraField* property, const void* a, const void* b);
    uint8_t (*bool_property_byte_offset)(const LumoraField* property);
    uint8_t (*bool_property_field_mask)(const LumoraField* property);
    uint8_t (*bool_property_byte_mask)(const LumoraField* property);
    int (*numeric_is_integer)(const LumoraField* property);
    int (*numeric_is_floating_point)(const LumoraField* property);
    int64_t (*numeric_get_signed_int)(const LumoraField* property, const void* data);
    void (*numeric_set_int)(const LumoraField* property, void* data, int64_t value);
    double (*numeric_get_floating_point)(const LumoraField* property, const void* data);
    void (*numeric_set_floating_point)(const LumoraField* property, void* data, double value);
    /* The enum of a byte or enum property; null for a byte property without one. */
    LumoraObject* (*property_enum)(const LumoraField* property);
    LumoraField* (*enum_property_underlying)(const LumoraField* property);
    LumoraObject* (*object_property_class)(const LumoraField* property);
    LumoraObject* (*struct_property_struct)(const LumoraField* property);
    LumoraField* (*array_property_inner)(const LumoraField* property);
    LumoraField* (*map_property_key)(const LumoraField* property);
    LumoraField* (*map_property_value)(const LumoraField* property);
    int32_t (*map_property_value_offset)(const LumoraField* property);
    LumoraObject* (*delegate_property_signature)(const LumoraField* property);

    /* Version 4: the value types. The mod keeps names and weak pointers as 64-bit keys the host
     * hands out: equal name keys are equal names (0 is None), equal weak keys the same object slot
     * and serial number (0 is null); keys hold for the process and the mod never reads one as
     * memory. Values in game memory (names, weak pointers, engine arrays, strings, texts,
     * delegates) are passed by their address, and their layout is the host's. The entries
     * object_fname, field_class_fname, ffield_fname, name_init, name_to_string, weak_set,
     * weak_get, string_* and text_init/copy/construct_copy/destroy stay in the table, unused. */
    /* The key of `text`; with `add` 0 a name never made is None (0). */
    uint64_t (*name_key_from_text)(const char16_t* text, size_t length, int add);
    void (*name_key_to_string)(uint64_t key, LumoraTextSink* sink);
    uint64_t (*name_read)(const void* at);
    void (*name_write)(void* at, uint64_t key);
    uint64_t (*object_name_key)(const LumoraObject* object);
    uint64_t (*field_class_name_key)(const LumoraFieldClass* field_class);
    uint64_t (*ffield_name_key)(const LumoraField* field);
    /* 0 for null and for an object that cannot be referenced weakly (being destroyed). */
    uint64_t (*weak_key)(const LumoraObject* object);
    /* The object of a key while it lives; null for 0, a gone object or a reused slot. */
    LumoraObject* (*weak_resolve)(uint64_t key);
    uint64_t (*weak_read)(const void* at);
    void (*weak_write)(void* at, uint64_t key);
    int32_t (*array_num)(const void* array);
    int32_t (*array_max)(const void* array);
    void* (*array_data)(const void* array);
    /* 0 <= count <= the capacity; storage and elements are untouched. */
    void (*array_set_num)(void* array, int32_t count);
    /* The string's units (no terminating zero) and their count in *length; valid while the string
     * is unchanged. Null with *length 0 for an empty string. */
    const char16_t* (*string_view)(const void* string, size_t* length);
    void (*string_assign)(void* string, const char16_t* text, size_t length);
    void (*text_assign)(void* text, const char16_t* chars, size_t length);
    LumoraObject* (*delegate_object)(const void* delegate);
    uint64_t (*delegate_function_name)(const void* delegate);
    void (*delegate_bind)(void* delegate, const LumoraObject* object, uint64_t function_name);
    /* The size of the host's own value of a name (LUMORA_FIELD_NAME) or string (LUMORA_FIELD_STR)
     * property: what the host's typed value accessors hold a property's element size to. 0 for
     * other kinds. */
    int32_t (*kind_value_size)(LumoraFieldKind kind);
} LumoraHostOperations;

#ifdef __cplusplus
}
#endif

#endif
