/*
 * Builds a simulated box of creatures out of the game's own object types and keeps those objects
 * in step as a test edits the box. The constructor draws creatures from a seeded generator and
 * gives each one a parameter object and a handle object. It then makes the slot objects under a
 * container and links each slot the way the game replicates it. State holds the model: the
 * creature list and the slot-to-creature map `occupant`. Each edit changes that model first and
 * then rewrites the affected objects through the `write_*` helpers and `link_slot`, which skip
 * destroyed objects. `truth` works out, from the catalogue, what the build should read for a
 * creature, so a test can compare against it.
 */
#include "lumora/sim/palbox.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

#include "palbox_game.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {

// A GUID as four 32-bit words. `zero` is true only when all four are zero; `tie` lets the
// constructor keep instance GUIDs in a set to reject duplicates.
struct Guid {
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    bool zero() const { return (a | b | c | d) == 0; }
    auto tie() const { return std::tie(a, b, c, d); }
};

// A creature in the box: the game's objects for it and what they hold.
struct Creature {
    int species = 0;  // index into the catalogue
    Guid player, instance;
    std::u16string nickname;
    // The constructor draws a level from 1 up, and a gender of 1 or 2.
    int32 level = 1;
    uint8 gender = 1;
    std::vector<uint8> active;  // EquipWaza (EPalWazaID values, 0 kept)
    std::vector<FName> passive;  // PassiveSkillList (None kept)
    bool handle_only = false;   // the slot exposes only the handle
    bool loaded = true;         // the game has loaded the creature's data
    UObject* handle = nullptr;
    UObject* parameter = nullptr;
};

// With the custom filter on, `write_sort_info` writes these elements and `kCustomSortType`, and
// `matches_filter` accepts only species whose element is in this list.
constexpr uint8 kCustomFilterElements[] = {Fire, Water, Leaf, Electricity};
constexpr uint8 kCustomSortType = 2;

// The constructor picks from these pools by a weighted roll; about half of the creatures draw no
// nickname.
constexpr const char16_t* kLatinNicknames[] = {u"Fluffy", u"Sparky", u"Buddy", u"Max", u"Luna", u"Pebble", u"Ace_01", u"Nova"};
constexpr const char16_t* kAccentedNicknames[] = {u"Renée", u"Zoë", u"Mañana", u"Françoise", u"Jürgen", u"Ångström", u"Chloé"};
constexpr const char16_t* kJapaneseNicknames[] = {u"もふ丸", u"ちびドラ", u"ゆきんこ", u"雷太", u"さくら", u"クロ", u"ぽんた"};
// A nickname with a character outside the Basic Multilingual Plane (a surrogate pair in UTF-16).
constexpr const char16_t* kAstralNickname = u"Mochi \U0001F411";

// Replaces the array at `place` with a copy of `values`. The old value is destroyed and
// re-initialised first, so an empty `values`, or an element size that does not match `sizeof(T)`
// (which throws `logic_error`), leaves the array empty. Each element is initialised and then
// overwritten byte for byte, so `T` must have the game element's exact layout.
template <class T>
void assign_array(const host::FArrayProperty* property, void* place, const std::vector<T>& values) {
    property->DestroyValue(place);
    property->InitializeValue(place);
    if (values.empty()) return;
    const host::FProperty* inner = property->GetInner();
    if (inner->GetElementSize() != static_cast<int32>(sizeof(T))) throw std::logic_error("array element size mismatch");
    auto& array = *static_cast<layout::ScriptArray*>(place);
    const auto count = static_cast<int32>(values.size());
    // The allocation uses the inner property's alignment, not the alignment of `T`.
    array.ResizeAllocation(count, sizeof(T), static_cast<host::uint32>(inner->GetMinAlignment()));
    for (int32 i = 0; i < count; ++i) {
        void* element = static_cast<uint8*>(array.Data) + static_cast<std::size_t>(i) * sizeof(T);
        inner->InitializeValue(element);
        std::memcpy(element, &values[static_cast<std::size_t>(i)], sizeof(T));
    }
    // The count is set only after every element has been written.
    array.ArrayNum = count;
}

// Appends 32 lowercase hex digits, eight per word in the order a, b, c, d. For example, a = 1 with
// the other words zero gives "00000001" followed by 24 zeros.
void append_hex(std::u16string& out, const Guid& guid) {
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%08x%08x%08x%08x", guid.a, guid.b, guid.c, guid.d);
    // The buffer's 33rd byte holds the terminator, which is not appended.
    out.append(buffer, buffer + 32);
}

}  // namespace

// The box's model and its game objects. `creatures` is filled only by the constructor, so the
// pointers that `at` returns stay valid afterwards.
struct Palbox::State {
    std::shared_ptr<PalboxGame> shared;
    // `g` binds to the object `shared` owns, so `shared` must stay declared, and therefore
    // initialised, before `g`.
    PalboxGame& g;
    // The box number taken from the shared game counter. It keeps the object names of several
    // boxes apart.
    int box = 0;
    std::string culture_name;
    bool custom_filter = false;
    UObject* storage = nullptr;
    UObject* container = nullptr;
    UObject* world_context = nullptr;
    UObject* hud = nullptr;
    UObject* transient = nullptr;
    UObject* database = nullptr;
    std::vector<UObject*> slots;
    std::vector<int> occupant;  // per slot: index into creatures, -1 when empty
    std::vector<Creature> creatures;
    // The slot name counter only ever grows, so a slot added after a shrink never reuses an
    // earlier name.
    int next_slot_name = 0;

    explicit State(std::shared_ptr<PalboxGame> game) : shared(std::move(game)), g(*shared) {}

    // Joins `kind`, the box number and, if `n` is not negative, `n`, with underscores. For
    // example, box 3 with kind "PalBoxStorage" gives "PalBoxStorage_3", and with n = 5 gives
    // "PalBoxStorage_3_5".
    std::u16string name(std::u16string_view kind, int n = -1) const {
        std::u16string out(kind);
        const auto append_number = [&out](int value) {
            const std::string digits = std::to_string(value);
            out += u'_';
            out.append(digits.begin(), digits.end());
        };
        append_number(box);
        if (n >= 0) append_number(n);
        return out;
    }

    // Throws `runtime_error` unless 0 <= i < slot count.
    void check_index(int i) const {
        if (i < 0 || i >= static_cast<int>(slots.size()))
            throw std::runtime_error("Palbox slot index " + std::to_string(i) + " is out of range");
    }
    // Returns the creature in slot i, or nullptr when the slot is empty.
    Creature* at(int i) {
        check_index(i);
        return occupant[static_cast<std::size_t>(i)] < 0 ? nullptr : &creatures[static_cast<std::size_t>(occupant[static_cast<std::size_t>(i)])];
    }
    const Creature* at(int i) const { return const_cast<State*>(this)->at(i); }

    // Writes skip objects a test has destroyed: their values are gone, only their memory is left.
    void set_object(const host::FObjectProperty* property, UObject* owner, UObject* value) const {
        if (is_destroyed(owner)) return;
        property->SetObjectPropertyValue(property->ContainerPtrToValuePtr<void>(owner), value);
    }
    // Copies each word into its own member at that member's offset, 4 bytes each.
    void write_guid(void* guid_value, const Guid& v) const {
        const auto& m = g.guid_members;
        auto* base = static_cast<uint8*>(guid_value);
        std::memcpy(base + m.a->GetOffset_Internal(), &v.a, 4);
        std::memcpy(base + m.b->GetOffset_Internal(), &v.b, 4);
        std::memcpy(base + m.c->GetOffset_Internal(), &v.c, 4);
        std::memcpy(base + m.d->GetOffset_Internal(), &v.d, 4);
    }
    // A creature id holds a player GUID and an instance GUID, each at its own offset.
    void write_id(void* id_value, const Guid& player, const Guid& instance) const {
        write_guid(static_cast<uint8*>(id_value) + g.id_player->GetOffset_Internal(), player);
        write_guid(static_cast<uint8*>(id_value) + g.id_instance->GetOffset_Internal(), instance);
    }
    // The address of the save struct inside the creature's parameter object.
    uint8* save_of(const Creature& c) const { return g.parameter_save->ContainerPtrToValuePtr<uint8>(c.parameter); }

    // The same id is written into both the handle and the parameter; if either object is
    // destroyed, neither is written.
    void write_identity(const Creature& c) const {
        if (is_destroyed(c.handle) || is_destroyed(c.parameter)) return;
        write_id(g.handle_id->ContainerPtrToValuePtr<void>(c.handle), c.player, c.instance);
        write_id(g.parameter_id->ContainerPtrToValuePtr<void>(c.parameter), c.player, c.instance);
    }
    void write_nickname(const Creature& c) const {
        if (is_destroyed(c.parameter)) return;
        *reinterpret_cast<layout::String*>(save_of(c) + g.save_nickname->GetOffset_Internal()) = layout::String(c.nickname);
    }
    void write_skills(const Creature& c) const {
        if (is_destroyed(c.parameter)) return;
        // Active skills are written as raw bytes and passives as names, with 0 and None entries
        // kept in place.
        assign_array(g.save_equip_waza, save_of(c) + g.save_equip_waza->GetOffset_Internal(), c.active);
        assign_array(g.save_passives, save_of(c) + g.save_passives->GetOffset_Internal(),
                     std::vector<layout::Name>(c.passive.begin(), c.passive.end()));
    }

    // Makes the game objects of a new creature.
    void materialise(Creature& c, int serial) {
        // The parameter and handle sit under the container and are named from the box and the
        // creature's serial.
        c.parameter = new_object(g.parameter_class, container, name(u"PalIndividualCharacterParameter", serial));
        c.handle = new_object(g.handle_class, container, name(u"PalIndividualCharacterHandle", serial));
        uint8* save = save_of(c);
        *reinterpret_cast<layout::Name*>(save + g.save_character_id->GetOffset_Internal()) = g.data.species[static_cast<std::size_t>(c.species)].id;
        // Level and gender are copied in raw at their offsets, 4 bytes and 1 byte.
        std::memcpy(save + g.save_level->GetOffset_Internal(), &c.level, sizeof c.level);
        save[g.save_gender->GetOffset_Internal()] = c.gender;
        write_nickname(c);
        write_skills(c);
        write_identity(c);
        // A creature on an unloaded page gets a handle that does not point to its parameter yet;
        // `load_pages` sets it later.
        set_object(g.handle_parameter, c.handle, c.loaded ? c.parameter : nullptr);
    }

    // Points slot i at its creature the way the game replicates it.
    void link_slot(int i) const {
        // `at` checks the index before anything is read, so even a destroyed slot needs a valid
        // index.
        UObject* slot = slots[static_cast<std::size_t>(i)];
        const Creature* c = at(i);
        if (is_destroyed(slot)) return;
        void* id = g.slot_handle_id->ContainerPtrToValuePtr<void>(slot);
        // An empty slot gets null object pointers and an all-zero id.
        if (!c) {
            set_object(g.slot_handle, slot, nullptr);
            set_object(g.slot_parameter, slot, nullptr);
            write_id(id, Guid{}, Guid{});
            return;
        }
        set_object(g.slot_handle, slot, c->handle);
        // The slot always points to the handle. It exposes the parameter only when the creature is
        // loaded and not handle-only.
        set_object(g.slot_parameter, slot, c->loaded && !c->handle_only ? c->parameter : nullptr);
        write_id(id, c->player, c->instance);
    }

    UObject* new_slot() {
        // Slot names are "Slot_" plus the counter, for example "Slot_0" and "Slot_1", without the
        // box number.
        return new_object(g.slot_class, container, u"Slot_" + [&] {
            std::string n = std::to_string(next_slot_name++);
            return std::u16string(n.begin(), n.end());
        }());
    }

    void write_slot_array() const {
        if (is_destroyed(container)) return;
        // The class is checked on every write, so after `break_slot_array` the slot array path
        // gives way to the index path.
        if (container->GetClassPrivate() != g.container_class) {
            // The broken layout holds each slot's index instead of the slot.
            std::vector<int32> indices(slots.size());
            for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int32>(i);
            assign_array(g.broken_container_slots, g.broken_container_slots->ContainerPtrToValuePtr<void>(container), indices);
            return;
        }
        // The normal layout stores the slot object pointers in slot order.
        assign_array(g.container_slots, g.container_slots->ContainerPtrToValuePtr<void>(container), slots);
    }

    // Writes the filter and sort state into the transient data's search info. The constructor
    // calls it right after the transient object is made.
    void write_sort_info() const {
        void* value = g.transient_search_info->ContainerPtrToValuePtr<void>(transient);
        auto* base = static_cast<uint8*>(value);
        base[g.sort_type->GetOffset_Internal()] = custom_filter ? kCustomSortType : 0;
        // The descending flag is a bitfield, so its byte is found from the property's byte offset.
        // Only the bits under its mask are cleared and set; the byte's other bits are kept.
        uint8& flags = base[g.sort_descending->GetOffset_Internal() + g.sort_descending->GetByteOffset()];
        flags = static_cast<uint8>((flags & ~g.sort_descending->GetFieldMask()) | (custom_filter ? g.sort_descending->GetFieldMask() : 0));
        std::vector<uint8> elements;
        // Without the custom filter, the element list is written empty and the sort type is 0.
        if (custom_filter) elements.assign(std::begin(kCustomFilterElements), std::end(kCustomFilterElements));
        assign_array(g.sort_elements, base + g.sort_elements->GetOffset_Internal(), elements);
    }

    // With the filter off, every species matches.
    bool matches_filter(const Species& species) const {
        if (!custom_filter) return true;
        return std::find(std::begin(kCustomFilterElements), std::end(kCustomFilterElements), species.element) !=
               std::end(kCustomFilterElements);
    }

    CreatureTruth truth(const Creature& c) const;
};

// What the build reads for a creature, answered from the game's tables with the same questions
// in the same order as the snapshot's hydration asks them.
CreatureTruth Palbox::State::truth(const Creature& c) const {
    const Catalogue& data = g.data;
    const Species& species = data.species[static_cast<std::size_t>(c.species)];
    CreatureTruth t;
    // `stable_id` is the two GUIDs in hex joined by ':', 65 characters in all.
    append_hex(t.stable_id, c.player);
    t.stable_id += u':';
    append_hex(t.stable_id, c.instance);

    const FName character = species.id;
    // The species' tribe is mapped to a character through the catalogue. If that character is a
    // known pal, it wins. Otherwise the species' own id is used only when it is set and differs,
    // and then only if the species itself is a pal. When both ids are the same, `is_pal` stays
    // false.
    FName resolved = data.character_of_tribe[species.tribe];
    const Species* resolved_species = data.find(resolved);
    bool is_pal = false;
    if (!resolved.IsNone() && resolved_species && resolved_species->is_pal) {
        is_pal = true;
    } else if (!character.IsNone() && character != resolved) {
        is_pal = species.is_pal;
        if (is_pal) {
            resolved = character;
            resolved_species = &species;
        }
    }
    // The number text is "N", a newline, and N padded to three digits; for example, 7 gives
    // "7\n007". It is left empty unless the number is above zero.
    const int32 number = is_pal && resolved_species ? resolved_species->zukan : 0;
    if (number > 0) {
        char buffer[32];
        const int n = std::snprintf(buffer, sizeof buffer, "%d\n%03d", number, number);
        t.number_text.assign(buffer, buffer + n);
    }

    // With no culture, no names or texts are collected.
    const Culture culture = culture_from(culture_name);
    if (culture != Culture::none) {
        const auto k = static_cast<std::size_t>(culture);
        std::u16string name = species.name[k].ToString();
        // An empty name falls back to the resolved species' name in the same culture, but only
        // when resolution moved to another character.
        if (name.empty() && resolved != character && resolved_species) name = resolved_species->name[k].ToString();
        if (!name.empty()) t.species_names.push_back(std::move(name));
        // Partner skill text first, then first activated rank 1 text; empty texts are skipped.
        for (const Text* text : {&species.partner_skill[k], &species.first_activated_rank1[k]})
            if (std::u16string s = text->ToString(); !s.empty()) t.partner_texts.push_back(std::move(s));
        // Skill id 0, any id past the names table and any empty name are skipped.
        for (uint8 id : c.active)
            if (id != 0 && id < data.waza_names.size())
                if (std::u16string s = data.waza_names[id][k].ToString(); !s.empty()) t.active_skill_names.push_back(std::move(s));
        // None ids, ids missing from the catalogue and empty names are skipped.
        for (FName id : c.passive)
            if (!id.IsNone())
                if (const PassiveSkill* skill = data.find_passive(id))
                    if (std::u16string s = skill->name[k].ToString(); !s.empty()) t.passive_skill_names.push_back(std::move(s));
    }
    t.nickname = c.nickname;
    // The filter verdict is taken on the creature's own species, not the resolved one.
    t.matches_filter = matches_filter(species);
    return t;
}

// Validates the options, makes the world context, database, HUD, transient data, storage and
// container, then draws the creatures and makes their objects and the slots.
Palbox::Palbox(const Game& game, const PalboxOptions& options) {
    if (!game.palbox) throw std::runtime_error("Palbox needs the simulated game (build_game)");
    if (options.slots < 0) throw std::runtime_error("Palbox slots must not be negative");
    if (options.slots_per_page < 1) throw std::runtime_error("Palbox slotsPerPage must be at least 1");
    // This form also rejects NaN, which fails both comparisons.
    if (!(options.occupied >= 0.0 && options.occupied <= 1.0)) throw std::runtime_error("Palbox occupied must be between 0 and 1");

    state_ = std::make_unique<State>(game.palbox);
    State& s = *state_;
    PalboxGame& g = s.g;
    s.box = g.next_box++;
    s.custom_filter = options.custom_filter;

    s.world_context = new_object(g.world_context_class, nullptr, s.name(u"PalPlayerController"));
    s.database = new_object(g.database_class, nullptr, s.name(u"PalDatabaseCharacterParameter"));
    s.hud = new_object(g.hud_service_class, nullptr, s.name(u"PalHUDService"));
    // `latest_hud` always holds the HUD of the most recently built box.
    g.latest_hud = s.hud;
    // The transient object must exist, and be linked into the HUD, before the sort info is written
    // into it.
    s.transient = new_object(g.transient_data_class, s.hud, u"TransientData");
    s.set_object(g.hud_transient, s.hud, s.transient);
    s.write_sort_info();
    s.storage = new_object(g.storage_class, nullptr, s.name(u"PalBoxStorage"));
    s.container = new_object(g.container_class, s.storage, u"Container");
    s.set_object(g.storage_target, s.storage, s.container);
    // The slots-per-page value is copied in as a 4-byte integer.
    std::memcpy(g.storage_slots_per_page->ContainerPtrToValuePtr<void>(s.storage), &options.slots_per_page, sizeof(int32));
    // This needs `world_context` already made, because the culture is recorded under it.
    set_culture(options.culture);

    // The seed is mixed into the generator's starting state, so the same seed always builds the
    // same box.
    Random random{options.seed * 0x2545f4914f6cdd1dULL + 0x1234567ULL};
    const Catalogue& data = g.data;
    // Bit 0 of the player's first word is forced on, so the box owner's id is never all zero.
    const Guid player{static_cast<std::uint32_t>(random.next()) | 1u, static_cast<std::uint32_t>(random.next()),
                      static_cast<std::uint32_t>(random.next()), static_cast<std::uint32_t>(random.next())};
    // Instance GUIDs already drawn; the loop below redraws on a repeat.
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> instances;
    const std::set<int> unloaded(options.unloaded_pages.begin(), options.unloaded_pages.end());

    s.occupant.assign(static_cast<std::size_t>(options.slots), -1);
    for (int i = 0; i < options.slots; ++i) {
        // A slot is filled only when the draw falls below `occupied`, so 0 leaves every slot
        // empty.
        if (!(random.unit() < options.occupied)) continue;
        Creature c;
        // kind < 4 draws a human, 4 to 5 a tribeless pal, 6 to 15 a variant, and the rest a base
        // pal.
        const std::size_t kind = random.below(100);
        const std::vector<int>& pool = kind < 4 ? data.humans : kind < 6 ? data.tribeless_pals : kind < 16 ? data.variants : data.base_pals;
        c.species = pool[random.below(pool.size())];
        if (random.below(100) >= 4) c.player = player;  // a few came from nobody: PlayerUId all zero
        // The draw repeats until the instance is non-zero and unseen, so no two creatures in the
        // box share an instance GUID.
        do {
            c.instance = {static_cast<std::uint32_t>(random.next()), static_cast<std::uint32_t>(random.next()),
                          static_cast<std::uint32_t>(random.next()), static_cast<std::uint32_t>(random.next())};
        } while (c.instance.zero() || !instances.insert(c.instance.tie()).second);
        // Rolls below 50 give no nickname, 50 to 64 a Latin one, 65 to 76 an accented one, and 77
        // up a Japanese one.
        const std::size_t nick = random.below(100);
        if (nick >= 50 && nick < 65) c.nickname = kLatinNicknames[random.below(std::size(kLatinNicknames))];
        else if (nick >= 65 && nick < 77) c.nickname = kAccentedNicknames[random.below(std::size(kAccentedNicknames))];
        else if (nick >= 77) c.nickname = kJapaneseNicknames[random.below(std::size(kJapaneseNicknames))];
        c.level = 1 + static_cast<int32>(random.below(55));
        c.gender = static_cast<uint8>(1 + random.below(2));
        // Up to three active skills, where a roll below 12 keeps an empty (0) entry; otherwise an
        // id from 1 to `kWazaCount` - 1.
        for (std::size_t n = random.below(4); n > 0; --n)
            c.active.push_back(random.below(100) < 12 ? 0 : static_cast<uint8>(1 + random.below(kWazaCount - 1)));
        // Up to four passives, where a roll below 10 gives None.
        for (std::size_t n = random.below(5); n > 0; --n)
            c.passive.push_back(random.below(100) < 10 ? FName() : data.passives[random.below(data.passives.size())].id);
        c.handle_only = random.below(100) < 25;
        // The page is the slot index divided by the slots per page. For example, with 30 per page,
        // slot 45 is on page 1.
        c.loaded = unloaded.count(i / options.slots_per_page) == 0;
        // The creature's index is the list size before the push, so this points at the creature
        // about to be added.
        s.occupant[static_cast<std::size_t>(i)] = static_cast<int>(s.creatures.size());
        s.creatures.push_back(std::move(c));
    }
    // One creature, chosen at random, has its drawn nickname replaced by the astral one.
    if (!s.creatures.empty()) s.creatures[random.below(s.creatures.size())].nickname = kAstralNickname;

    // The serial passed to `materialise` is the creature's index in the list, not its slot.
    for (std::size_t k = 0; k < s.creatures.size(); ++k) s.materialise(s.creatures[k], static_cast<int>(k));
    s.slots.reserve(static_cast<std::size_t>(options.slots));
    for (int i = 0; i < options.slots; ++i) s.slots.push_back(s.new_slot());
    // Slots are linked only after every creature's objects exist, and the slot array is written
    // last.
    for (int i = 0; i < options.slots; ++i) s.link_slot(i);
    s.write_slot_array();
}

Palbox::~Palbox() = default;

host::UObject* Palbox::storage() const { return state_->storage; }
host::UObject* Palbox::container() const { return state_->container; }
host::UObject* Palbox::world_context() const { return state_->world_context; }
host::UObject* Palbox::hud_service() const { return state_->hud; }
host::UObject* Palbox::database() const { return state_->database; }
int Palbox::slot_count() const { return static_cast<int>(state_->slots.size()); }

host::UObject* Palbox::slot(int i) const {
    state_->check_index(i);
    return state_->slots[static_cast<std::size_t>(i)];
}

// Unlike the slot link, this ignores `handle_only` and returns the parameter for any loaded
// creature.
host::UObject* Palbox::parameter(int i) const {
    const Creature* c = state_->at(i);
    return c && c->loaded ? c->parameter : nullptr;
}

std::optional<CreatureTruth> Palbox::creature(int i) const {
    const Creature* c = state_->at(i);
    if (!c) return std::nullopt;
    return state_->truth(*c);
}

// None passives come back as the string "None".
std::optional<CreatureSkills> Palbox::skills(int i) const {
    const Creature* c = state_->at(i);
    if (!c) return std::nullopt;
    CreatureSkills skills;
    skills.active.assign(c->active.begin(), c->active.end());
    for (FName id : c->passive) skills.passive.push_back(id.IsNone() ? u"None" : id.ToString());
    return skills;
}

const std::string& Palbox::culture() const { return state_->culture_name; }

// An empty slot is ignored. Only the parameter's nickname is rewritten.
void Palbox::rename(int i, std::u16string_view nickname) {
    Creature* c = state_->at(i);
    if (!c) return;
    c->nickname = nickname;
    state_->write_nickname(*c);
}

// Swaps occupants, empty ones included, and relinks both slots; i == j leaves things unchanged.
void Palbox::move(int i, int j) {
    State& s = *state_;
    s.check_index(i);
    s.check_index(j);
    std::swap(s.occupant[static_cast<std::size_t>(i)], s.occupant[static_cast<std::size_t>(j)]);
    s.link_slot(i);
    s.link_slot(j);
}

// Only the slot is emptied. The creature's handle and parameter stay alive and unlinked, and the
// slot array is not rewritten because the slot objects are unchanged.
void Palbox::clear(int i) {
    State& s = *state_;
    Creature* c = s.at(i);
    if (!c) return;
    s.occupant[static_cast<std::size_t>(i)] = -1;
    s.link_slot(i);
}

// For example, an active id of 300 is stored as 44. An empty id or "None" becomes a None passive.
void Palbox::set_skills(int i, std::vector<std::int64_t> active_ids, std::vector<std::u16string> passive_ids) {
    Creature* c = state_->at(i);
    if (!c) return;
    c->active.clear();
    // EPalWazaID is a byte: larger values are cut to it as the game's enum would.
    for (std::int64_t id : active_ids) c->active.push_back(static_cast<uint8>(id));
    c->passive.clear();
    for (const std::u16string& id : passive_ids) c->passive.push_back(id.empty() || id == u"None" ? FName() : FName(id));
    state_->write_skills(*c);
}

// Every unloaded creature becomes loaded, and its handle is pointed at its parameter. Then every
// slot is relinked, with handle-only creatures still not exposing their parameter.
void Palbox::load_pages() {
    State& s = *state_;
    for (Creature& c : s.creatures)
        if (!c.loaded) {
            c.loaded = true;
            s.set_object(s.g.handle_parameter, c.handle, c.parameter);
        }
    for (int i = 0; i < static_cast<int>(s.slots.size()); ++i) s.link_slot(i);
}

// The name is kept as given. The parsed culture is recorded both for this box's world context and
// as the game's culture.
void Palbox::set_culture(std::string_view culture) {
    State& s = *state_;
    s.culture_name = culture;
    s.g.cultures[s.world_context] = culture_from(culture);
    s.g.game_culture = culture_from(culture);
}

// Throws `runtime_error` for a negative size. The slots cut off are dropped from the list without
// being destroyed.
void Palbox::resize(int n) {
    State& s = *state_;
    if (n < 0) throw std::runtime_error("Palbox size must not be negative");
    const auto size = static_cast<std::size_t>(n);
    // Slots cut off take their creatures with them; the objects stay alive, unlinked.
    s.occupant.resize(size, -1);
    while (s.slots.size() > size) s.slots.pop_back();
    // Slots added by growing start empty, because `occupant` was padded with -1.
    while (s.slots.size() < size) {
        s.slots.push_back(s.new_slot());
        s.link_slot(static_cast<int>(s.slots.size()) - 1);
    }
    // The array is rewritten either way, so it always lists exactly the current slots.
    s.write_slot_array();
}

// Only the storage's pointer changes. The box's own `container` stays as it was and is still the
// one written to.
void Palbox::set_target_container(host::UObject* container) { state_->set_object(state_->g.storage_target, state_->storage, container); }

// Does nothing when the container is destroyed or already broken.
void Palbox::break_slot_array() {
    State& s = *state_;
    if (is_destroyed(s.container) || s.container->GetClassPrivate() != s.g.container_class) return;
    // The container keeps its identity but takes a class whose "SlotArray" holds integers; both
    // classes have the same layout, so the value is rebuilt in place.
    s.g.container_class->DestroyStruct(s.container);
    set_object_class(s.container, s.g.broken_container_class);
    s.g.broken_container_class->InitializeStruct(s.container);
    // The rewrite now takes the index path, because the class check fails.
    s.write_slot_array();
}

// The HUD stops pointing at the transient data; the transient object itself is kept.
void Palbox::remove_filter_holder() { state_->set_object(state_->g.hud_transient, state_->hud, nullptr); }

// Zeroes both GUIDs and rewrites them on the handle, the parameter and the slot, so the creature's
// `stable_id` becomes all zeros.
void Palbox::break_identity(int i) {
    State& s = *state_;
    Creature* c = s.at(i);
    if (!c) return;
    c->player = Guid{};
    c->instance = Guid{};
    s.write_identity(*c);
    s.link_slot(i);
}

// Copies slot i's ids onto slot j's creature. It does nothing when either slot is empty or both
// hold the same creature.
void Palbox::share_identity(int i, int j) {
    State& s = *state_;
    const Creature* source = s.at(i);
    Creature* target = s.at(j);
    if (!source || !target || source == target) return;
    target->player = source->player;
    target->instance = source->instance;
    s.write_identity(*target);
    s.link_slot(j);
}

}  // namespace lumora::sim
