// Objects, classes, functions and the global object array of the replacement host.

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "world.hpp"

namespace host_model::detail {

World& world() {
    // Never destroyed: objects may be reached from other static destructors at exit.
    static World* instance = new World;
    return *instance;
}

namespace {

bool is_package(const UObject* object, const World& w) { return object && object->ClassPrivate == w.package_class; }

std::u16string path_of(const UObject* object);

// The path an object named `name` in `outer` has: subobjects of top-level objects follow a colon.
std::u16string path_in(const UObject* outer, std::u16string_view name) {
    if (!outer) return std::u16string(name);
    const World& w = world();
    char16_t separator = (!is_package(outer, w) && is_package(outer->OuterPrivate, w)) ? u':' : u'.';
    std::u16string path = path_of(outer);
    path += separator;
    path += name;
    return path;
}

std::u16string path_of(const UObject* object) { return path_in(object->OuterPrivate, object->NamePrivate.ToString()); }

// Allocates and registers an object of C++ type T (UObject or one of the type objects).
template <class T>
T* allocate_object(UClass* cls, UObject* outer, std::u16string_view name, std::size_t property_size = 0) {
    World& w = world();
    // The engine keeps one object per outer and name (names compare without letter case). Two
    // objects of different outers may still spell the same path, when an outer was destroyed
    // and a new one took its name while the old inner objects live on: the newer one takes
    // the path.
    const FName fname(name);
    std::u16string path = path_in(outer, fname.ToString());
    if (auto found = w.paths.find(path); found != w.paths.end()) {
        const UObject* existing = w.items[static_cast<std::size_t>(found->second)].Object;
        if (existing && existing->OuterPrivate == outer && existing->NamePrivate == fname) {
            throw std::runtime_error("an object named '" + narrow(name) + "' already exists in '" +
                                     (outer ? narrow(path_of(outer)) : std::string("the root")) + "'");
        }
    }
    std::size_t size = std::max(sizeof(T), property_size);
    std::size_t alignment = std::max<std::size_t>(alignof(T), 16);
    void* memory = ::operator new(size, std::align_val_t(alignment));
    std::memset(memory, 0, size);
    T* object = new (memory) T();
    w.allocations.push_back({object, alignment});

    object->ClassPrivate = cls;
    object->OuterPrivate = outer;
    object->NamePrivate = fname;

    int32 index;
    if (!w.free_indices.empty()) {
        index = w.free_indices.back();
        w.free_indices.pop_back();
    } else {
        index = static_cast<int32>(w.items.size());
        w.items.emplace_back();
    }
    FUObjectItem& item = w.items[index];
    item.Object = object;
    item.Flags = 0;
    item.SerialNumber = w.next_serial++;
    object->InternalIndex = index;
    w.paths.insert_or_assign(std::move(path), index);
    return object;
}

void link_field(UStruct* owner, UField* field) {
    UField** tail = &owner->Children;
    while (*tail) tail = &(*tail)->Next;
    *tail = field;
}

}  // namespace

// Objects whose memory holds the values of their class's properties (not type objects).
bool is_plain_instance(const UObject* object) {
    const World& w = world();
    const UClass* cls = object->ClassPrivate;
    return cls && cls != w.class_class && cls != w.function_class && cls != w.struct_class && cls != w.enum_class &&
           cls != w.package_class && cls != w.property_field_class;
}

void clear_objects() {
    World& w = world();
    // Every value is destroyed before any object is freed: destroying an instance's values walks
    // its class's fields, and a class may have gained fields (functions, on the older chain
    // properties) after the instance was made.
    for (auto it = w.allocations.rbegin(); it != w.allocations.rend(); ++it) {
        auto* instance = static_cast<UObject*>(it->object);
        if (is_plain_instance(instance) && !(instance->ObjectFlags & RF_BeginDestroyed))
            instance->ClassPrivate->DestroyStruct(instance);
    }
    for (auto it = w.allocations.rbegin(); it != w.allocations.rend(); ++it) {
        UObjectBase* object = it->object;
        object->~UObjectBase();
        ::operator delete(static_cast<void*>(object), std::align_val_t(it->alignment));
    }
    w.allocations.clear();
    w.items.clear();
    w.free_indices.clear();
    w.paths.clear();
    w.fields.clear();
}

UClass* make_class(UObject* package, std::u16string_view name, UClass* super) {
    World& w = world();
    auto* cls = allocate_object<UClass>(w.class_class, package, name);
    cls->SuperStruct = super;
    cls->PropertiesSize = super ? super->PropertiesSize : static_cast<int32>(sizeof(UObject));
    cls->MinAlignment = super ? super->MinAlignment : static_cast<int32>(alignof(UObject));
    return cls;
}

void bootstrap_types() {
    World& w = world();
    // The first type objects are made before their own classes exist; their class pointers
    // are filled in once the class of classes is there.
    UObject* script = allocate_object<UObject>(nullptr, nullptr, u"/Script/CoreUObject");
    w.object_class = make_class(script, u"Object", nullptr);
    w.class_class = make_class(script, u"Class", w.object_class);
    w.object_class->ClassPrivate = w.class_class;
    w.class_class->ClassPrivate = w.class_class;
    w.package_class = make_class(script, u"Package", w.object_class);
    script->ClassPrivate = w.package_class;
    UClass* field_class = make_class(script, u"Field", w.object_class);
    w.struct_class = make_class(script, u"ScriptStruct", field_class);
    w.function_class = make_class(script, u"Function", field_class);
    w.enum_class = make_class(script, u"Enum", field_class);
    w.property_field_class = make_class(script, u"Property", field_class);
    w.transient_package = allocate_object<UObject>(w.package_class, nullptr, u"/Engine/Transient");
    UObject* engine_package = allocate_object<UObject>(w.package_class, nullptr, u"/Script/Engine");
    UClass* engine_class = make_class(engine_package, u"GameEngine", w.object_class);
    w.engine = allocate_object<UObject>(engine_class, w.transient_package, u"GameEngine");
}

void link_property(UStruct* owner, FProperty* property, std::u16string_view name, EPropertyFlags flags) {
    World& w = world();
    property->NamePrivate = FName(name);
    property->PropertyFlags = flags;
    property->Owner = owner;
    if (owner) {
        int32 alignment = std::max(property->Alignment, 1);
        int32 offset = (owner->PropertiesSize + alignment - 1) / alignment * alignment;
        property->Offset_Internal = offset;
        owner->PropertiesSize = offset + property->GetSize();
        owner->MinAlignment = std::max(owner->MinAlignment, alignment);
        if (w.field_chain) {
            auto* field = allocate_object<PropertyField>(w.property_field_class, owner, name);
            field->property = property;
            link_field(owner, field);
        } else {
            FField** tail = &owner->ChildProperties;
            while (*tail) tail = &(*tail)->Next;
            *tail = property;
        }
    }
}

}  // namespace host_model::detail

namespace host_model {

using namespace detail;

UObject* create_package(std::u16string_view path) {
    World& w = world();
    auto found = w.paths.find(std::u16string(path));
    if (found != w.paths.end() && w.items[found->second].Object) return w.items[found->second].Object;
    return allocate_object<UObject>(w.package_class, nullptr, path);
}

UClass* define_class(UObject* package, std::u16string_view name, UClass* super) {
    return make_class(package, name, super ? super : world().object_class);
}

UScriptStruct* define_struct(UObject* package, std::u16string_view name) {
    auto* s = allocate_object<UScriptStruct>(world().struct_class, package, name);
    s->MinAlignment = 1;
    return s;
}

UEnum* define_enum(UObject* package, std::u16string_view name) {
    return allocate_object<UEnum>(world().enum_class, package, name);
}

namespace {
void native_entry(UObject* context, FFrame& stack, void* result) {
    auto* function = static_cast<ModelFunction*>(stack.Node);
    if (function->impl) function->impl(context, stack.Locals);
}
}  // namespace

UFunction* define_function(UClass* owner, std::u16string_view name, EFunctionFlags flags, FunctionImpl impl) {
    auto* function = allocate_object<ModelFunction>(world().function_class, owner, name);
    function->FunctionFlags = flags;
    function->impl = std::move(impl);
    function->Func = (flags & FUNC_Native) ? &native_entry : &host::ProcessInternalInternal;
    function->MinAlignment = 1;
    link_field(owner, function);
    return function;
}

UClass* object_class() { return world().object_class; }
UClass* function_class() { return world().function_class; }

UObject* new_object(UClass* cls, UObject* outer, std::u16string_view name) {
    World& w = world();
    UObject* object = allocate_object<UObject>(cls, outer ? outer : w.transient_package, name,
                                               static_cast<std::size_t>(cls->PropertiesSize));
    cls->InitializeStruct(object);
    return object;
}

UObject* default_object(UClass* cls) {
    if (!cls->ClassDefaultObject) {
        std::u16string name = u"Default__" + cls->GetName();
        cls->ClassDefaultObject = new_object(cls, cls->OuterPrivate, name);
        cls->ClassDefaultObject->ObjectFlags |= RF_ClassDefaultObject;
    }
    return cls->ClassDefaultObject;
}

void destroy_object(UObject* object) {
    World& w = world();
    if (!object || is_destroyed(object)) return;
    int32 index = object->InternalIndex;
    // The path may have been taken by a newer object since (see allocate_object).
    if (auto found = w.paths.find(path_of(object)); found != w.paths.end() && found->second == index) w.paths.erase(found);
    if (is_plain_instance(object)) object->ClassPrivate->DestroyStruct(object);
    object->ObjectFlags |= RF_BeginDestroyed;
    FUObjectItem& item = w.items[index];
    item.Object = nullptr;
    item.Flags = ItemFlag_Unreachable;
    item.SerialNumber = 0;
    w.free_indices.push_back(index);
}

bool is_destroyed(const UObject* object) { return (object->ObjectFlags & RF_BeginDestroyed) != 0; }

void mark_pending_kill(UObject* object) {
    World& w = world();
    if (object && !is_destroyed(object)) w.items[object->InternalIndex].Flags |= ItemFlag_PendingKill;
}

bool uses_field_chain() { return world().field_chain; }

StructValueCounts parameter_value_counts(const UFunction* function) {
    auto* model = static_cast<const ModelFunction*>(function);
    return {model->values_initialized, model->values_destroyed};
}

}  // namespace host_model

namespace host {

using namespace host_model::detail;

UObjectBase::~UObjectBase() = default;

bool UObjectBase::IsA(const UClass* some_class) const {
    for (const UStruct* s = ClassPrivate; s; s = s->SuperStruct)
        if (s == some_class) return true;
    return false;
}

UFunction* UObject::GetFunctionByNameInChain(const char16_t* name) const {
    FName wanted(name, FNAME_Find);
    if (wanted.IsNone()) return nullptr;
    UClass* function_class = world().function_class;
    for (const UStruct* s = ClassPrivate; s; s = s->SuperStruct)
        for (UField* field = s->Children; field; field = field->Next)
            if (field->ClassPrivate == function_class && field->NamePrivate == wanted) return static_cast<UFunction*>(field);
    return nullptr;
}

FProperty* UObject::GetPropertyByNameInChain(const char16_t* name) const {
    FName wanted(name, FNAME_Find);
    if (wanted.IsNone()) return nullptr;
    for (const UStruct* s = ClassPrivate; s; s = s->SuperStruct) {
        FProperty* found = nullptr;
        for_each_own_property(s, [&](FProperty* p) {
            if (!found && p->NamePrivate == wanted) found = p;
        });
        if (found) return found;
    }
    return nullptr;
}

std::u16string UObject::GetName() const { return NamePrivate.ToString(); }
std::u16string UObject::GetPathName() const { return path_of(this); }
std::u16string UObject::GetFullName() const {
    return (ClassPrivate ? ClassPrivate->GetName() : std::u16string(u"None")) + u' ' + GetPathName();
}

FProperty* UField::AsProperty() const {
    if (ClassPrivate != world().property_field_class) return nullptr;
    return static_cast<const PropertyField*>(this)->property;
}

bool UStruct::IsChildOf(const UStruct* other) const {
    for (const UStruct* s = this; s; s = s->SuperStruct)
        if (s == other) return true;
    return false;
}

void UStruct::InitializeStruct(void* dest, int32 count) const {
    if (ClassPrivate == world().function_class) static_cast<const ModelFunction*>(this)->values_initialized += count;
    for (int32 i = 0; i < count; ++i) {
        void* value = static_cast<uint8*>(dest) + static_cast<std::ptrdiff_t>(i) * PropertiesSize;
        for_each_property_in_chain(this, [&](FProperty* p) { p->InitializeValue(p->ContainerPtrToValuePtr(value)); });
    }
}

void UStruct::DestroyStruct(void* dest, int32 count) const {
    if (ClassPrivate == world().function_class) static_cast<const ModelFunction*>(this)->values_destroyed += count;
    for (int32 i = 0; i < count; ++i) {
        void* value = static_cast<uint8*>(dest) + static_cast<std::ptrdiff_t>(i) * PropertiesSize;
        for_each_property_in_chain(this, [&](FProperty* p) { p->DestroyValue(p->ContainerPtrToValuePtr(value)); });
    }
}

void UStruct::CopyScriptStruct(void* dest, const void* src, int32 count) const {
    for (int32 i = 0; i < count; ++i) {
        auto step = static_cast<std::ptrdiff_t>(i) * PropertiesSize;
        void* d = static_cast<uint8*>(dest) + step;
        void* s = const_cast<uint8*>(static_cast<const uint8*>(src)) + step;
        for_each_property_in_chain(this, [&](FProperty* p) {
            p->CopyCompleteValue(p->ContainerPtrToValuePtr(d), p->ContainerPtrToValuePtr(s));
        });
    }
}

FProperty* UFunction::GetReturnProperty() const {
    FProperty* found = nullptr;
    for_each_own_property(this, [&](FProperty* p) {
        if (!found && p->HasAnyPropertyFlags(CPF_ReturnParm)) found = p;
    });
    return found;
}

bool FUObjectItem::IsValid(bool even_if_pending_kill) const {
    if (!Object || (Flags & ItemFlag_Unreachable)) return false;
    return even_if_pending_kill || !(Flags & ItemFlag_PendingKill);
}

FUObjectItem* FUObjectArray::IndexToObject(int32 index) {
    World& w = world();
    if (index < 0 || index >= static_cast<int32>(w.items.size())) return nullptr;
    return &w.items[index];
}

UObject* UObjectGlobals::FindObject(const char16_t* path) {
    if (!path) return nullptr;
    World& w = world();
    auto found = w.paths.find(std::u16string(path));
    if (found == w.paths.end()) return nullptr;
    return w.items[found->second].Object;
}

FWeakObjectPtr& FWeakObjectPtr::operator=(const UObject* object) {
    if (!object || (object->ObjectFlags & RF_BeginDestroyed)) {
        Reset();
        return *this;
    }
    ObjectIndex = object->InternalIndex;
    ObjectSerialNumber = world().items[ObjectIndex].SerialNumber;
    return *this;
}

UObject* FWeakObjectPtr::Get() const {
    FUObjectItem* item = FUObjectArray::IndexToObject(ObjectIndex);
    if (!item || item->SerialNumber != ObjectSerialNumber || !item->IsValid(true)) return nullptr;
    return item->Object;
}

}  // namespace host
