// The mark of the world and the rollback to it (world_mark.hpp).

#include "host_model/world_mark.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "world.hpp"

namespace host_model::detail {

bool is_plain_instance(const UObject* object);

namespace {

// What the mark remembers of one object, by the C++ type the object was made as: a plain
// instance (values), a package (nothing more), an enum or a property of the older chain (the
// next field), a struct, class or function (the next field and the struct's chains and layout).
enum class Kind { plain, package, field, structure, cls, function };

struct MarkedObject {
    layout::ObjectBase* object = nullptr;
    Kind kind = Kind::plain;
    EObjectFlags flags = 0;
    UClass* cls = nullptr;
    UObject* outer = nullptr;
    FName name;
    int32 index = -1;
    // UField and below.
    UField* next = nullptr;
    // UStruct and below.
    UStruct* super = nullptr;
    UField* children = nullptr;
    FField* child_properties = nullptr;
    int32 properties_size = 0;
    int32 min_alignment = 1;
    // UClass.
    UObject* default_object = nullptr;
    // UFunction.
    EFunctionFlags function_flags = 0;
    FNativeFuncPtr func = nullptr;
    int64 values_initialized = 0;
    int64 values_destroyed = 0;
};

struct MarkedField {
    layout::FieldBase* field = nullptr;
    void* owner = nullptr;
    FField* next = nullptr;
};

// A copy of a plain instance's property values, laid out as the instance is (the values start
// at their offsets from the object's start; the header part is unused).
struct SavedValues {
    UObject* object = nullptr;
    UClass* cls = nullptr;
    void* memory = nullptr;
    std::size_t alignment = 16;

    SavedValues(UObject* saved, UClass* with) : object(saved), cls(with) {
        const auto size = static_cast<std::size_t>(layout::of(cls)->PropertiesSize);
        alignment = std::max<std::size_t>(static_cast<std::size_t>(layout::of(cls)->MinAlignment), 16);
        memory = ::operator new(size, std::align_val_t(alignment));
        std::memset(memory, 0, size);
        cls->InitializeStruct(memory);
        cls->CopyScriptStruct(memory, object);
    }
    ~SavedValues() {
        if (!memory) return;
        cls->DestroyStruct(memory);
        ::operator delete(memory, std::align_val_t(alignment));
    }
    SavedValues(const SavedValues&) = delete;
    SavedValues& operator=(const SavedValues&) = delete;
};

// The mark. Thread-safety: game thread only, like the World it remembers.
struct Mark {
    bool valid = false;
    std::size_t allocation_count = 0;
    std::size_t field_count = 0;
    std::vector<MarkedObject> objects;  // one per allocation, in allocation order
    std::vector<MarkedField> fields;    // one per field of the world
    std::vector<std::unique_ptr<SavedValues>> values;
    std::vector<layout::ObjectItem> items;
    std::vector<int32> free_indices;
    std::unordered_map<std::u16string, int32, FoldedHash, FoldedEqual> paths;
    int32 next_serial = 1;
    GlobalCallbackId next_callback_id = 1;
    int32 next_post_hook_id = 1;
    uint64 next_struct_value_id = 1;
    std::size_t tick_work = 0;
    std::vector<std::u16string> output;
    bool journal = false;
    int refuse_registrations = 0;
    int refuse_unregistrations = 0;
    std::optional<bool> game_thread_override;
};

Mark& the_mark() {
    // Never destroyed, like the World: its saved values are released through the world's types.
    static Mark* mark = new Mark;
    return *mark;
}

Kind kind_of(const World& w, const UObject* object) {
    const UClass* cls = of(object)->ClassPrivate;
    if (cls == w.class_class) return Kind::cls;
    if (cls == w.function_class) return Kind::function;
    if (cls == w.struct_class) return Kind::structure;
    if (cls == w.property_field_class || cls == w.enum_class) return Kind::field;
    if (cls == w.package_class) return Kind::package;
    return Kind::plain;
}

bool any_callback(const World& w) {
    for (const CallbackList& list : w.callbacks)
        if (!list.empty()) return true;
    return false;
}

}  // namespace

// Drops the mark (reset_world and mark_world call it): its saved values are destroyed through
// their types, so it runs while those still live.
void forget_world_mark() {
    Mark& m = the_mark();
    m.values.clear();
    m = Mark{};
}

}  // namespace host_model::detail

namespace host_model {

using namespace detail;

void mark_world() {
    World& w = world();
    if (w.dispatch_depth != 0) throw std::logic_error("mark_world while a call is dispatched");
    if (!w.lent_struct_values.empty()) throw std::logic_error("mark_world while a struct value is lent");
    if (any_callback(w)) throw std::logic_error("mark_world while a host callback is registered");
    forget_world_mark();
    Mark& m = the_mark();

    m.objects.reserve(w.allocations.size());
    for (const Allocation& allocation : w.allocations) {
        auto* object = static_cast<layout::Object*>(allocation.object);
        MarkedObject o;
        o.object = object;
        o.kind = kind_of(w, handle(object));
        o.flags = object->ObjectFlags;
        o.cls = object->ClassPrivate;
        o.outer = object->OuterPrivate;
        o.name = object->NamePrivate;
        o.index = object->InternalIndex;
        if (o.kind == Kind::function) {
            const auto* function = static_cast<const ModelFunction*>(object);
            if (std::any_of(function->post_hooks.begin(), function->post_hooks.end(), [](const auto& hook) { return hook->alive; }))
                throw std::logic_error("mark_world while an instance post-hook is registered");
            o.function_flags = function->FunctionFlags;
            o.func = function->Func;
            o.values_initialized = function->values_initialized;
            o.values_destroyed = function->values_destroyed;
        }
        if (o.kind == Kind::cls) o.default_object = static_cast<const layout::Class*>(object)->ClassDefaultObject;
        if (o.kind != Kind::plain && o.kind != Kind::package) o.next = static_cast<const layout::Field*>(object)->Next;
        if (o.kind == Kind::structure || o.kind == Kind::cls || o.kind == Kind::function) {
            const auto* s = static_cast<const layout::Struct*>(object);
            o.super = s->SuperStruct;
            o.children = s->Children;
            o.child_properties = s->ChildProperties;
            o.properties_size = s->PropertiesSize;
            o.min_alignment = s->MinAlignment;
        }
        if (o.kind == Kind::plain && !(object->ObjectFlags & RF_BeginDestroyed) && is_plain_instance(handle(object)))
            m.values.push_back(std::make_unique<SavedValues>(handle(object), object->ClassPrivate));
        m.objects.push_back(o);
    }
    m.fields.reserve(w.fields.size());
    for (const auto& field : w.fields) m.fields.push_back({field.get(), field->Owner, field->Next});

    m.allocation_count = w.allocations.size();
    m.field_count = w.fields.size();
    m.items = w.items;
    m.free_indices = w.free_indices;
    m.paths = w.paths;
    m.next_serial = w.next_serial;
    m.next_callback_id = w.next_callback_id;
    m.next_post_hook_id = w.next_post_hook_id;
    m.next_struct_value_id = w.next_struct_value_id;
    m.tick_work = w.tick_work.size();
    m.output = w.output;
    m.journal = w.journal;
    m.refuse_registrations = w.refuse_registrations;
    m.refuse_unregistrations = w.refuse_unregistrations;
    m.game_thread_override = w.game_thread_override;
    m.valid = true;
}

bool world_marked() { return the_mark().valid; }

void rollback_world() {
    World& w = world();
    Mark& m = the_mark();
    if (!m.valid) throw std::logic_error("rollback_world without a mark");
    if (w.dispatch_depth != 0) throw std::logic_error("rollback_world while a call is dispatched");

    // Callbacks hold the mod's code and may hold objects: they go first.
    clear_callbacks();
    w.callbacks_dirty = false;

    // The values of every live instance go while every chain is as it is now: an instance is
    // destroyed through the class it has, whose chain may have grown or shrunk since the mark.
    for (std::size_t i = w.allocations.size(); i-- > 0;) {
        auto* instance = static_cast<layout::Object*>(w.allocations[i].object);
        if (!(instance->ObjectFlags & RF_BeginDestroyed) && is_plain_instance(handle(instance)))
            instance->ClassPrivate->DestroyStruct(handle(instance));
    }

    // Path entries: those the mark had are kept or come back, the others go. An entry is the
    // mark's when it names the object the mark had in that slot; any other entry is looked up.
    for (auto it = w.paths.begin(); it != w.paths.end();) {
        const auto index = static_cast<std::size_t>(it->second);
        if (index < m.items.size() && m.items[index].Object && w.items[index].Object == m.items[index].Object) {
            ++it;
            continue;
        }
        if (auto found = m.paths.find(it->first); found != m.paths.end()) {
            it->second = found->second;
            ++it;
        } else {
            it = w.paths.erase(it);
        }
    }
    // Every entry left is one of the mark's; one the mark had may be missing (its object was
    // destroyed, or a newer object took its path and was destroyed in turn).
    if (w.paths.size() != m.paths.size())
        for (const auto& [path, index] : m.paths) w.paths.try_emplace(path, index);

    // Objects made since the mark, newest first; then the properties made since.
    for (std::size_t i = w.allocations.size(); i-- > m.allocation_count;) {
        layout::ObjectBase* object = w.allocations[i].object;
        object->~ObjectBase();
        ::operator delete(static_cast<void*>(object), std::align_val_t(w.allocations[i].alignment));
    }
    w.allocations.resize(m.allocation_count);
    w.fields.resize(m.field_count);
    for (const MarkedField& f : m.fields) {
        f.field->Owner = f.owner;
        f.field->Next = f.next;
    }

    for (const MarkedObject& o : m.objects) {
        layout::ObjectBase* object = o.object;
        object->ObjectFlags = o.flags;
        object->ClassPrivate = o.cls;
        object->OuterPrivate = o.outer;
        object->NamePrivate = o.name;
        object->InternalIndex = o.index;
        switch (o.kind) {
            case Kind::plain:
            case Kind::package: break;
            case Kind::field: static_cast<layout::Field*>(object)->Next = o.next; break;
            case Kind::cls: static_cast<layout::Class*>(object)->ClassDefaultObject = o.default_object; [[fallthrough]];
            case Kind::structure:
            case Kind::function: {
                auto* s = static_cast<layout::Struct*>(object);
                s->Next = o.next;
                s->SuperStruct = o.super;
                s->Children = o.children;
                s->ChildProperties = o.child_properties;
                s->PropertiesSize = o.properties_size;
                s->MinAlignment = o.min_alignment;
                if (o.kind == Kind::function) {
                    auto* function = static_cast<ModelFunction*>(object);
                    function->FunctionFlags = o.function_flags;
                    function->Func = o.func;
                    function->post_hooks.clear();
                    function->values_initialized = o.values_initialized;
                    function->values_destroyed = o.values_destroyed;
                }
                break;
            }
        }
    }

    w.items = m.items;
    w.free_indices = m.free_indices;
    w.next_serial = m.next_serial;

    // The instances of the mark get their values again, through the chains of the mark.
    for (const auto& saved : m.values) {
        saved->cls->InitializeStruct(saved->object);
        saved->cls->CopyScriptStruct(saved->object, saved->memory);
    }

    w.next_callback_id = m.next_callback_id;
    w.next_post_hook_id = m.next_post_hook_id;
    w.refuse_registrations = m.refuse_registrations;
    w.refuse_unregistrations = m.refuse_unregistrations;
    w.journal = m.journal;
    w.journal_rows.clear();
    w.dead_rows.clear();
    ++w.journal_generation;
    w.pending = CallRows{};
    // Tick work is only ever added.
    if (w.tick_work.size() > m.tick_work) w.tick_work.resize(m.tick_work);
    if (w.output != m.output) w.output = m.output;
    w.game_thread_override = m.game_thread_override;
    w.lent_struct_values.clear();
    w.next_struct_value_id = m.next_struct_value_id;
}

}  // namespace host_model
