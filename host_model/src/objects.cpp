// Objects, classes, functions and the global object array of the replacement host.

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "world.hpp"

namespace host_model::detail {

// The pointer is never deleted.
World& world() {
    // Never destroyed: objects may be reached from other static destructors at exit.
    static World* instance = new World;
    return *instance;
}

namespace {

// This is an exact class match. A null object is not a package.
bool is_package(const UObject* object, const World& w) { return object && of(object)->ClassPrivate == w.package_class; }

// Declared ahead because `path_in` and `path_of` call each other on the way up the outer chain.
std::u16string path_of(const UObject* object);

// The path an object named `name` in `outer` has: subobjects of top-level objects follow a colon.
std::u16string path_in(const UObject* outer, std::u16string_view name) {
    if (!outer) return std::u16string(name);
    const World& w = world();
    char16_t separator = (!is_package(outer, w) && is_package(of(outer)->OuterPrivate, w)) ? u':' : u'.';
    std::u16string path = path_of(outer);
    path += separator;
    path += name;
    return path;
}

// Rebuilt on each call by recursing through every outer, so the cost grows with nesting depth.
std::u16string path_of(const UObject* object) { return path_in(of(object)->OuterPrivate, of(object)->NamePrivate.ToString()); }

// Allocates and registers an object of layout T (layout::Object or one of the type objects).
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
        if (existing && of(existing)->OuterPrivate == outer && of(existing)->NamePrivate == fname) {
            throw std::runtime_error("an object named '" + narrow(name) + "' already exists in '" +
                                     (outer ? narrow(path_of(outer)) : std::string("the root")) + "'");
        }
    }
    // Property offsets of classes start at `sizeof(layout::Object)` (see `make_class`), so
    // `PropertiesSize` covers the header plus the values. Taking the larger of the two sizes also
    // covers type objects, which pass no property size.
    std::size_t size = std::max(sizeof(T), property_size);
    std::size_t alignment = std::max<std::size_t>(alignof(T), 16);
    void* memory = ::operator new(size, std::align_val_t(alignment));
    // The block is zeroed before placement new, so any field that `T()` leaves unset starts at
    // zero.
    std::memset(memory, 0, size);
    T* object = new (memory) T();
    // The alignment is recorded so `clear_objects` can call the matching aligned delete.
    w.allocations.push_back({object, alignment});

    object->ClassPrivate = cls;
    object->OuterPrivate = outer;
    object->NamePrivate = fname;

    int32 index;
    // Freed indices are reused most recent first. The serial number below still changes, so weak
    // pointers to the previous occupant stop resolving.
    if (!w.free_indices.empty()) {
        index = w.free_indices.back();
        w.free_indices.pop_back();
    } else {
        index = static_cast<int32>(w.items.size());
        w.items.emplace_back();
    }
    layout::ObjectItem& item = w.items[index];
    item.Object = handle(static_cast<layout::Object*>(object));
    item.Flags = 0;
    item.SerialNumber = w.next_serial++;
    object->InternalIndex = index;
    w.paths.insert_or_assign(std::move(path), index);
    return object;
}

// Appends at the end of the chain, so fields keep their definition order. The cost is linear in
// the number of fields already linked.
void link_field(UStruct* owner, UField* field) {
    UField** tail = &of(owner)->Children;
    while (*tail) tail = &of(*tail)->Next;
    *tail = field;
}

}  // namespace

// Objects whose memory holds the values of their class's properties (not type objects).
bool is_plain_instance(const UObject* object) {
    const World& w = world();
    const UClass* cls = of(object)->ClassPrivate;
    return cls && cls != w.class_class && cls != w.function_class && cls != w.struct_class && cls != w.enum_class &&
           cls != w.package_class && cls != w.property_field_class;
}

void clear_objects() {
    World& w = world();
    // Every value is destroyed before any object is freed: destroying an instance's values walks
    // its class's fields, and a class may have gained fields (functions, on the older chain
    // properties) after the instance was made.
    for (auto it = w.allocations.rbegin(); it != w.allocations.rend(); ++it) {
        auto* instance = handle(static_cast<layout::Object*>(it->object));
        // Objects already taken down by `destroy_object` carry `RF_BeginDestroyed` and had their
        // values destroyed there, so they are skipped to avoid a second destruction.
        if (is_plain_instance(instance) && !(of(instance)->ObjectFlags & RF_BeginDestroyed))
            of(instance)->ClassPrivate->DestroyStruct(instance);
    }
    for (auto it = w.allocations.rbegin(); it != w.allocations.rend(); ++it) {
        layout::ObjectBase* object = it->object;
        object->~ObjectBase();
        ::operator delete(static_cast<void*>(object), std::align_val_t(it->alignment));
    }
    // The world's type pointers, such as `object_class`, and its serial counter are left
    // unchanged.
    w.allocations.clear();
    w.items.clear();
    w.free_indices.clear();
    w.paths.clear();
    w.fields.clear();
}

// Inheriting the super's size and alignment places a subclass's properties after those of its
// super. A root class starts right after the object header.
UClass* make_class(UObject* package, std::u16string_view name, UClass* super) {
    World& w = world();
    auto* cls = allocate_object<layout::Class>(w.class_class, package, name);
    cls->SuperStruct = super;
    cls->PropertiesSize = super ? of(super)->PropertiesSize : static_cast<int32>(sizeof(layout::Object));
    cls->MinAlignment = super ? of(super)->MinAlignment : static_cast<int32>(alignof(layout::Object));
    return handle(cls);
}

void bootstrap_types() {
    World& w = world();
    // The first type objects are made before their own classes exist; their class pointers
    // are filled in once the class of classes is there.
    UObject* script = handle(allocate_object<layout::Object>(nullptr, nullptr, u"/Script/CoreUObject"));
    w.object_class = make_class(script, u"Object", nullptr);
    w.class_class = make_class(script, u"Class", w.object_class);
    of(w.object_class)->ClassPrivate = w.class_class;
    // Class is its own class, which closes the chain.
    of(w.class_class)->ClassPrivate = w.class_class;
    w.package_class = make_class(script, u"Package", w.object_class);
    of(script)->ClassPrivate = w.package_class;
    UClass* field_class = make_class(script, u"Field", w.object_class);
    w.struct_class = make_class(script, u"ScriptStruct", field_class);
    w.function_class = make_class(script, u"Function", field_class);
    w.enum_class = make_class(script, u"Enum", field_class);
    w.property_field_class = make_class(script, u"Property", field_class);
    w.transient_package = handle(allocate_object<layout::Object>(w.package_class, nullptr, u"/Engine/Transient"));
    UObject* engine_package = handle(allocate_object<layout::Object>(w.package_class, nullptr, u"/Script/Engine"));
    UClass* engine_class = make_class(engine_package, u"GameEngine", w.object_class);
    // The engine object lives in the transient package under its class's name.
    w.engine = handle(allocate_object<layout::Object>(engine_class, w.transient_package, u"GameEngine"));
}

// With no owner, only the name, flags and owner are set. With an owner, the offset is rounded up
// to the alignment. For example, with a size of 13 and alignment 4, the offset is (13+3)/4*4 = 16,
// and a property of size 8 grows the owner to 24. An alignment of zero or less counts as 1.
void link_property(UStruct* owner, FProperty* property, std::u16string_view name, EPropertyFlags flags) {
    World& w = world();
    layout::Property* p = of(property);
    p->NamePrivate = FName(name);
    p->PropertyFlags = flags;
    p->Owner = owner;
    if (owner) {
        layout::Struct* s = of(owner);
        int32 alignment = std::max(p->Alignment, 1);
        int32 offset = (s->PropertiesSize + alignment - 1) / alignment * alignment;
        p->Offset_Internal = offset;
        s->PropertiesSize = offset + p->GetSize();
        s->MinAlignment = std::max(s->MinAlignment, alignment);
        if (w.field_chain) {
            // In field-chain mode each property is wrapped in a registered object named after it
            // under `owner`. `allocate_object` therefore throws if the owner already holds an
            // object of that name, such as a function.
            auto* field = allocate_object<PropertyField>(w.property_field_class, owner, name);
            field->property = property;
            link_field(owner, handle(static_cast<layout::Field*>(field)));
        } else {
            FField** tail = &s->ChildProperties;
            while (*tail) tail = &of(*tail)->Next;
            *tail = property;
        }
    }
}

}  // namespace host_model::detail

namespace host_model {

using namespace detail;

// Returns whatever live object holds exactly this path, without checking its class. If the path
// maps to a freed slot, a new package is made.
UObject* create_package(std::u16string_view path) {
    World& w = world();
    auto found = w.paths.find(std::u16string(path));
    if (found != w.paths.end() && w.items[found->second].Object) return w.items[found->second].Object;
    return handle(allocate_object<layout::Object>(w.package_class, nullptr, path));
}

UClass* define_class(UObject* package, std::u16string_view name, UClass* super) {
    return make_class(package, name, super ? super : world().object_class);
}

// Unlike classes, a struct sets its minimum alignment to 1.
UScriptStruct* define_struct(UObject* package, std::u16string_view name) {
    auto* s = allocate_object<layout::ScriptStruct>(world().struct_class, package, name);
    s->MinAlignment = 1;
    return handle(s);
}

UEnum* define_enum(UObject* package, std::u16string_view name) {
    return handle(allocate_object<layout::Enum>(world().enum_class, package, name));
}

namespace {
// Adapts the engine's native entry signature to the model function's `impl`, which receives the
// frame's locals as its parameter block. `result` is not used, and a function without `impl` does
// nothing.
void native_entry(UObject* context, FFrame& stack, void* result) {
    const layout::Frame* frame = of(&stack);
    const ModelFunction* function = model_function(frame->Node);
    if (function->impl) function->impl(context, frame->Locals);
}
}  // namespace

UFunction* define_function(UClass* owner, std::u16string_view name, EFunctionFlags flags, FunctionImpl impl) {
    auto* function = allocate_object<ModelFunction>(world().function_class, owner, name);
    function->FunctionFlags = flags;
    function->impl = std::move(impl);
    // Non-native functions are routed through `host::ProcessInternalInternal` instead of calling
    // `impl` directly.
    function->Func = (flags & FUNC_Native) ? &native_entry : &host::ProcessInternalInternal;
    function->MinAlignment = 1;
    UFunction* made = handle(static_cast<layout::Function*>(function));
    // Linking into the owner's `Children` is what lets `GetFunctionByNameInChain` find the
    // function.
    link_field(owner, made);
    return made;
}

UClass* object_class() { return world().object_class; }
UClass* function_class() { return world().function_class; }

// A null outer means the transient package. The block is sized by the class's `PropertiesSize`,
// and each property is then initialized in place, at its offset from the object's start.
UObject* new_object(UClass* cls, UObject* outer, std::u16string_view name) {
    World& w = world();
    UObject* object = handle(allocate_object<layout::Object>(cls, outer ? outer : w.transient_package, name,
                                                             static_cast<std::size_t>(of(cls)->PropertiesSize)));
    cls->InitializeStruct(object);
    return object;
}

// Made on the first call as "Default__<class name>" in the class's outer, then cached on the
// class.
UObject* default_object(UClass* cls) {
    layout::Class* c = of(cls);
    if (!c->ClassDefaultObject) {
        std::u16string name = u"Default__" + cls->GetName();
        c->ClassDefaultObject = new_object(cls, c->OuterPrivate, name);
        of(c->ClassDefaultObject)->ObjectFlags |= RF_ClassDefaultObject;
    }
    return c->ClassDefaultObject;
}

// The path is erased first because `path_of` still needs the name and outer. Values are destroyed
// before the flag is set, since `is_plain_instance` and the skip in `clear_objects` depend on it.
// The memory stays until `clear_objects`, and a second call returns at the `is_destroyed` check.
void destroy_object(UObject* object) {
    World& w = world();
    if (!object || is_destroyed(object)) return;
    layout::Object* o = of(object);
    int32 index = o->InternalIndex;
    // The path may have been taken by a newer object since (see allocate_object).
    if (auto found = w.paths.find(path_of(object)); found != w.paths.end() && found->second == index) w.paths.erase(found);
    if (is_plain_instance(object)) o->ClassPrivate->DestroyStruct(object);
    o->ObjectFlags |= RF_BeginDestroyed;
    layout::ObjectItem& item = w.items[index];
    item.Object = nullptr;
    item.Flags = ItemFlag_Unreachable;
    // A serial of 0 makes weak pointers to this object fail.
    item.SerialNumber = 0;
    w.free_indices.push_back(index);
}

bool is_destroyed(const UObject* object) { return (of(object)->ObjectFlags & RF_BeginDestroyed) != 0; }

// Sets only the array item's flag. The object stays findable and valid to `IsValid(true)`.
void mark_pending_kill(UObject* object) {
    World& w = world();
    if (object && !is_destroyed(object)) w.items[of(object)->InternalIndex].Flags |= ItemFlag_PendingKill;
}

bool uses_field_chain() { return world().field_chain; }

// These setters write one field each. The object array, path map and field chains are not updated.
void set_object_class(UObject* object, UClass* cls) { of(object)->ClassPrivate = cls; }
void set_function_flags(UFunction* function, EFunctionFlags flags) { of(function)->FunctionFlags = flags; }
void set_native_entry(UFunction* function, FNativeFuncPtr entry) { of(function)->Func = entry; }
void set_min_alignment(UStruct* type, int32 alignment) { of(type)->MinAlignment = alignment; }
void set_internal_index(UObject* object, int32 index) { of(object)->InternalIndex = index; }

// Walks pointers to links so the head and inner links are removed the same way. The removed
// field's own `Next` is left as it was.
bool unlink_field(UStruct* owner, UField* field) {
    for (UField** link = &of(owner)->Children; *link; link = &of(*link)->Next)
        if (*link == field) {
            *link = of(field)->Next;
            return true;
        }
    return false;
}

// Only drops the cached pointer. The old default object stays registered.
void forget_default_object(UClass* cls) { of(cls)->ClassDefaultObject = nullptr; }

void call_native_entry(UObject* self, UFunction* function, void* parms, void* result) {
    const FNativeFuncPtr entry = of(function)->Func;
    if (!entry) throw std::runtime_error("the function has no native entry");
    // The frame lives on this call's stack, so the entry must not keep it after returning.
    layout::Frame frame;
    frame.Node = function;
    frame.Object = self;
    frame.Locals = static_cast<uint8*>(parms);
    entry(self, *handle(&frame), result);
}

// Reads the counters that `InitializeStruct` and `DestroyStruct` raise when called on this
// function.
StructValueCounts parameter_value_counts(const UFunction* function) {
    const ModelFunction* model = model_function(function);
    return {model->values_initialized, model->values_destroyed};
}

}  // namespace host_model

namespace host_model::layout {
ObjectBase::~ObjectBase() = default;
}  // namespace host_model::layout

namespace host {

using namespace host_model::detail;
namespace layout = host_model::layout;

UClass* UObjectBase::GetClassPrivate() const { return of(this)->ClassPrivate; }
UObject* UObjectBase::GetOuterPrivate() const { return of(this)->OuterPrivate; }
FName UObjectBase::GetNamePrivate() const { return of(this)->NamePrivate; }
int32 UObjectBase::GetInternalIndex() const { return of(this)->InternalIndex; }

// The walk starts at the object's own class, so an exact match counts.
bool UObjectBase::IsA(const UClass* some_class) const {
    for (const UStruct* s = of(this)->ClassPrivate; s; s = of(s)->SuperStruct)
        if (s == some_class) return true;
    return false;
}

UFunction* UObject::GetFunctionByNameInChain(const char16_t* name) const {
    // `FNAME_Find` does not create a name. A name that was never made gives None, and nothing can
    // match it.
    FName wanted(name, FNAME_Find);
    if (wanted.IsNone()) return nullptr;
    UClass* function_class = world().function_class;
    // The nearest class is searched first, so a subclass's function hides a super's function of
    // the same name.
    for (const UStruct* s = of(this)->ClassPrivate; s; s = of(s)->SuperStruct)
        for (UField* field = of(s)->Children; field; field = of(field)->Next)
            if (of(field)->ClassPrivate == function_class && of(field)->NamePrivate == wanted)
                return static_cast<UFunction*>(field);
    return nullptr;
}

FProperty* UObject::GetPropertyByNameInChain(const char16_t* name) const {
    FName wanted(name, FNAME_Find);
    if (wanted.IsNone()) return nullptr;
    for (const UStruct* s = of(this)->ClassPrivate; s; s = of(s)->SuperStruct) {
        FProperty* found = nullptr;
        for_each_own_property(s, [&](FProperty* p) {
            if (!found && of(p)->NamePrivate == wanted) found = p;
        });
        if (found) return found;
    }
    return nullptr;
}

std::u16string UObject::GetName() const { return of(this)->NamePrivate.ToString(); }
std::u16string UObject::GetPathName() const { return path_of(this); }
// For example, the script package gives "Package /Script/CoreUObject". A null class prints as
// "None".
std::u16string UObject::GetFullName() const {
    const UClass* cls = of(this)->ClassPrivate;
    return (cls ? cls->GetName() : std::u16string(u"None")) + u' ' + GetPathName();
}

UField* UField::GetNext() const { return of(this)->Next; }

// Returns non-null only for the property wrappers made in field-chain mode.
FProperty* UField::AsProperty() const {
    if (of(this)->ClassPrivate != world().property_field_class) return nullptr;
    return static_cast<const PropertyField*>(of(this))->property;
}

UStruct* UStruct::GetSuperStruct() const { return of(this)->SuperStruct; }
UField* UStruct::GetChildren() const { return of(this)->Children; }
FField* UStruct::GetChildProperties() const { return of(this)->ChildProperties; }
int32 UStruct::GetStructureSize() const { return of(this)->PropertiesSize; }
int32 UStruct::GetMinAlignment() const { return of(this)->MinAlignment; }

bool UStruct::IsChildOf(const UStruct* other) const {
    for (const UStruct* s = this; s; s = of(s)->SuperStruct)
        if (s == other) return true;
    return false;
}

// Elements are laid out back to back with a stride of `PropertiesSize`. When this is a function,
// the counter rises by `count` even when `count` is zero or the function has no properties.
void UStruct::InitializeStruct(void* dest, int32 count) const {
    if (of(this)->ClassPrivate == world().function_class)
        model_function(static_cast<const UFunction*>(this))->values_initialized += count;
    const int32 size = of(this)->PropertiesSize;
    for (int32 i = 0; i < count; ++i) {
        void* value = static_cast<uint8*>(dest) + static_cast<std::ptrdiff_t>(i) * size;
        for_each_property_in_chain(this, [&](FProperty* p) { p->InitializeValue(p->ContainerPtrToValuePtr(value)); });
    }
}

void UStruct::DestroyStruct(void* dest, int32 count) const {
    if (of(this)->ClassPrivate == world().function_class)
        model_function(static_cast<const UFunction*>(this))->values_destroyed += count;
    const int32 size = of(this)->PropertiesSize;
    for (int32 i = 0; i < count; ++i) {
        void* value = static_cast<uint8*>(dest) + static_cast<std::ptrdiff_t>(i) * size;
        for_each_property_in_chain(this, [&](FProperty* p) { p->DestroyValue(p->ContainerPtrToValuePtr(value)); });
    }
}

void UStruct::CopyScriptStruct(void* dest, const void* src, int32 count) const {
    const int32 size = of(this)->PropertiesSize;
    for (int32 i = 0; i < count; ++i) {
        auto step = static_cast<std::ptrdiff_t>(i) * size;
        void* d = static_cast<uint8*>(dest) + step;
        // The const is dropped only because `ContainerPtrToValuePtr` takes a non-const pointer.
        // The source is only read. The copy goes property by property, so bytes between properties
        // are left alone.
        void* s = const_cast<uint8*>(static_cast<const uint8*>(src)) + step;
        for_each_property_in_chain(this, [&](FProperty* p) {
            p->CopyCompleteValue(p->ContainerPtrToValuePtr(d), p->ContainerPtrToValuePtr(s));
        });
    }
}

UObject* UClass::GetClassDefaultObject() const { return of(this)->ClassDefaultObject; }

EFunctionFlags UFunction::GetFunctionFlags() const { return of(this)->FunctionFlags; }
FNativeFuncPtr UFunction::GetFunc419() const { return of(this)->Func; }

FProperty* UFunction::GetReturnProperty() const {
    FProperty* found = nullptr;
    for_each_own_property(this, [&](FProperty* p) {
        if (!found && p->HasAnyPropertyFlags(CPF_ReturnParm)) found = p;
    });
    return found;
}

UFunction* FFrame::GetNode() const { return of(this)->Node; }
UObject* FFrame::GetContextObject() const { return of(this)->Object; }
uint8* FFrame::GetLocals() const { return of(this)->Locals; }

UObject* FUObjectItem::GetUObject() const { return of(this)->Object; }
int32 FUObjectItem::GetSerialNumber() const { return of(this)->SerialNumber; }

bool FUObjectItem::IsValid(bool even_if_pending_kill) const {
    const layout::ObjectItem* item = of(this);
    // A freed slot has a null object and the unreachable flag. Pending kill only matters when
    // `even_if_pending_kill` is false.
    if (!item->Object || (item->Flags & ItemFlag_Unreachable)) return false;
    return even_if_pending_kill || !(item->Flags & ItemFlag_PendingKill);
}

FUObjectItem* FUObjectArray::IndexToObject(int32 index) {
    World& w = world();
    // An index in range may still point at a freed slot whose object is null.
    if (index < 0 || index >= static_cast<int32>(w.items.size())) return nullptr;
    return handle(&w.items[index]);
}

UObject* UObjectGlobals::FindObject(const char16_t* path) {
    if (!path) return nullptr;
    World& w = world();
    // Matches the exact path string. Destroyed objects have lost their path, so they are not
    // found.
    auto found = w.paths.find(std::u16string(path));
    if (found == w.paths.end()) return nullptr;
    return w.items[found->second].Object;
}

FWeakObjectPtr& FWeakObjectPtr::operator=(const UObject* object) {
    layout::WeakObjectPtr value;
    // A null or destroyed object stores a default-constructed weak pointer.
    if (object && !(of(object)->ObjectFlags & RF_BeginDestroyed)) {
        value.ObjectIndex = of(object)->InternalIndex;
        value.ObjectSerialNumber = world().items[static_cast<std::size_t>(value.ObjectIndex)].SerialNumber;
    }
    return *this = value;
}

UObject* FWeakObjectPtr::Get() const {
    const layout::WeakObjectPtr value(*this);
    const layout::ObjectItem* item = of(FUObjectArray::IndexToObject(value.ObjectIndex));
    // If the slot has been reused, the serial differs. For example, a pointer holding index 5 and
    // serial 7 fails once index 5 holds a new object with serial 9. Pending-kill objects still
    // resolve.
    if (!item || item->SerialNumber != value.ObjectSerialNumber || !handle(item)->IsValid(true)) return nullptr;
    return item->Object;
}

// Copies the raw layout to or from `at`, which must hold a weak pointer of this layout.
FWeakObjectPtr FWeakObjectPtr::Read(const void* at) { return *static_cast<const layout::WeakObjectPtr*>(at); }
void FWeakObjectPtr::Write(void* at) const { *static_cast<layout::WeakObjectPtr*>(at) = *this; }

}  // namespace host
