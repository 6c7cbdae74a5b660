#pragma once
// The Palbox's part of the simulated game: its classes, structs and enums on the engine model,
// the game's data tables (species, skills and their texts per culture), and the functions that
// answer from them. Internal to the simulated game.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host_model/model.hpp"
#include "lumora/sim/game.hpp"

namespace lumora::sim {

using host::FName;
// The game's texts, as this host lays a text out in memory.
using Text = host_model::layout::Text;
using host::int32;
using host::int64;
using host::uint8;

// splitmix64: small, fast and the same on every platform; all of the game's and the box's data
// come from it.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// The cultures the game has texts for; every other culture is `none` (no texts at all).
enum class Culture : uint8 { en = 0, ja = 1, none = 2 };
Culture culture_from(std::string_view name);

inline std::uint64_t name_key(FName name) { return name.GetKey(); }

// Element types (EPalElementType), which the box filter selects by.
enum Element : uint8 { None = 0, Normal, Fire, Water, Leaf, Electricity, Ice, Earth, Dark, Dragon, ElementCount };

// One character of the game's character table: a Pal species, a variant form or a human.
struct Species {
    FName id;
    std::u16string id_text;
    uint8 tribe = 0;      // EPalTribeID; 0: None
    bool is_pal = false;
    int32 zukan = 0;      // catalogue number, 0: none
    uint8 element = None;
    // Texts per culture (en, ja); empty where the game has none.
    std::array<Text, 2> name;
    std::array<Text, 2> partner_skill;
    std::array<std::u16string, 2> first_activated;  // with "{rank}" where the rank goes
    std::array<Text, 2> first_activated_rank1;
};

struct PassiveSkill {
    FName id;
    std::array<Text, 2> name;
};

// The game's data tables. Fixed game data: the same for every box and seed.
struct Catalogue {
    std::vector<Species> species;
    std::unordered_map<std::uint64_t, int> species_by_name;
    std::vector<FName> character_of_tribe;  // EPalTribeID -> the tribe's CharacterID (None when unknown)
    std::vector<std::array<Text, 2>> waza_names;  // EPalWazaID -> name per culture
    std::vector<PassiveSkill> passives;
    std::unordered_map<std::uint64_t, int> passive_by_name;
    // Species a box draws from, by kind.
    std::vector<int> base_pals, variants, tribeless_pals, humans;

    const Species* find(FName id) const {
        auto it = species_by_name.find(name_key(id));
        return it == species_by_name.end() ? nullptr : &species[static_cast<std::size_t>(it->second)];
    }
    const PassiveSkill* find_passive(FName id) const {
        auto it = passive_by_name.find(name_key(id));
        return it == passive_by_name.end() ? nullptr : &passives[static_cast<std::size_t>(it->second)];
    }
};

inline constexpr int kWazaCount = 121;  // EPalWazaID 0 (None) .. 120

// Everything the Palbox needs from the game: types, properties, data and the per-box cultures.
struct PalboxGame {
    Catalogue data;

    host::UScriptStruct* guid = nullptr;
    host::UScriptStruct* instance_id = nullptr;
    host::UScriptStruct* save_parameter = nullptr;
    host::UScriptStruct* sort_info = nullptr;
    host::UEnum* tribe_enum = nullptr;
    host::UEnum* waza_enum = nullptr;
    host::UEnum* element_enum = nullptr;
    host::UEnum* gender_enum = nullptr;
    host::UEnum* sort_type_enum = nullptr;

    host::UClass* storage_class = nullptr;
    host::UClass* container_class = nullptr;
    host::UClass* broken_container_class = nullptr;
    host::UClass* slot_class = nullptr;
    host::UClass* handle_class = nullptr;
    host::UClass* parameter_class = nullptr;
    host::UClass* database_class = nullptr;
    host::UClass* hud_service_class = nullptr;
    host::UClass* transient_data_class = nullptr;
    host::UClass* world_context_class = nullptr;

    // Members the box writes and the functions read.
    struct {
        host::FProperty *a, *b, *c, *d;
    } guid_members{};
    host::FStructProperty *id_player = nullptr, *id_instance = nullptr;
    host::FNameProperty* save_character_id = nullptr;
    host::FStrProperty* save_nickname = nullptr;
    host::FIntProperty* save_level = nullptr;
    host::FEnumProperty* save_gender = nullptr;
    host::FArrayProperty* save_equip_waza = nullptr;
    host::FArrayProperty* save_passives = nullptr;
    host::FEnumProperty* sort_type = nullptr;
    host::FBoolProperty* sort_descending = nullptr;
    host::FArrayProperty* sort_elements = nullptr;
    host::FObjectProperty* storage_target = nullptr;
    host::FIntProperty* storage_slots_per_page = nullptr;
    host::FArrayProperty* container_slots = nullptr;
    host::FArrayProperty* broken_container_slots = nullptr;
    host::FObjectProperty* slot_handle = nullptr;
    host::FObjectProperty* slot_parameter = nullptr;
    host::FStructProperty* slot_handle_id = nullptr;
    host::FStructProperty* handle_id = nullptr;
    host::FObjectProperty* handle_parameter = nullptr;
    host::FStructProperty* parameter_save = nullptr;
    host::FStructProperty* parameter_id = nullptr;
    host::FObjectProperty* hud_transient = nullptr;
    host::FStructProperty* transient_search_info = nullptr;

    // The culture each box's world context follows; an unknown world context follows the culture
    // last set for any box.
    std::unordered_map<const host::UObject*, Culture> cultures;
    Culture game_culture = Culture::en;
    int next_box = 1;
    // The HUD service of the most recent Palbox (null before the first).
    host::UObject* latest_hud = nullptr;

    Culture culture_of(const host::UObject* world_context) const {
        auto it = cultures.find(world_context);
        return it == cultures.end() ? game_culture : it->second;
    }
    // The game's filter rule: whether a creature's save parameter passes a sort-info value.
    bool is_default_sort_info(const void* sort_info) const;
    bool matches_sort_info(const void* sort_info, const void* save_parameter) const;
};

// Defines the Palbox's types and functions into the current world (called by build_game).
std::shared_ptr<PalboxGame> build_palbox_game(const Game& game);

// The text with "{rank}" replaced by the decimal rank.
std::u16string format_rank(const std::u16string& pattern, int64 rank);

}  // namespace lumora::sim
