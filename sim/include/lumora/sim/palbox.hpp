#pragma once
// The simulated Palbox: the player's creature storage as the game keeps it on the engine model
// (a storage naming its slot container and page size, the container's slot array, slots with
// creature handles, individual parameters with their save parameter, the character database,
// the two utility libraries and the HUD service holding the box's search filter), filled with
// deterministic data from a seed, and the truth about every slot for checking what a mod reads.
//
// The game's own data (species, catalogue numbers, localized names, partner and active and
// passive skills) is the same for every seed, as a game's data tables are; the seed chooses the
// box: which slots are occupied, by which species, with which identities, nicknames and skills.
// Texts follow the culture of the world context object passed to each text function: "en" and
// "ja" have texts, any other culture answers every text function with empty text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/object.hpp"
#include "lumora/sim/game.hpp"

namespace lumora::sim {

struct PalboxOptions {
    int slots = 960;
    int slots_per_page = 30;          // written to the storage's "SlotNumInPage"
    std::uint32_t seed = 1;
    std::string culture = "en";       // "en", "ja"; any other culture: the game has no texts
    double occupied = 0.85;           // share of occupied slots
    std::vector<int> unloaded_pages;  // 0-based pages whose creatures exist but are not loaded
    bool custom_filter = false;       // true: a non-default box filter that excludes some creatures
};

// The truth about the creature in one slot, as a published snapshot record holds it.
struct CreatureTruth {
    std::u16string stable_id;                  // "<32 hex PlayerUId>:<32 hex InstanceId>"
    std::u16string number_text;                // "" or "<n>\n<n:03>"
    std::vector<std::u16string> species_names; // 0 or 1 entries (current culture)
    std::u16string nickname;
    std::vector<std::u16string> partner_texts; // partner skill name, first-activated text (non-empty ones)
    std::vector<std::u16string> active_skill_names;   // equipable active skills, in game order
    std::vector<std::u16string> passive_skill_names;  // in game order
    bool matches_filter = true;                // the game's filter answer (always true for the default filter)
};

// The raw skill ids of a creature, as its save parameter holds them (zeros and None included).
struct CreatureSkills {
    std::vector<std::int64_t> active;      // EquipWaza, in order
    std::vector<std::u16string> passive;   // PassiveSkillList names, in order ("None" for an empty entry)
};

class Palbox {
public:
    // Builds the storage, container, slots, handles, individual parameters, HUD service with its
    // filter, the character database object and a world context object into the current world
    // (build_game() must have run and `game` must be its result). Several Palboxes may exist at
    // once (unique object names). Throws std::runtime_error for options out of range (negative
    // slots, slots_per_page below 1, occupied outside 0..1).
    // The objects belong to the world: they stay until reset_world even when the Palbox goes.
    Palbox(const Game& game, const PalboxOptions& options);
    ~Palbox();
    Palbox(const Palbox&) = delete;
    Palbox& operator=(const Palbox&) = delete;

    host::UObject* storage() const;        // "TargetContainer", "SlotNumInPage"
    host::UObject* container() const;      // "SlotArray"
    host::UObject* world_context() const;
    // "TransientData" -> "PalStorageSearchInfo"; the HUD functions (actions.hpp) answer on it too.
    host::UObject* hud_service() const;
    host::UObject* database() const;       // "GetIsPal", "GetZukanIndex", "GetLocalizedCharacterName"

    int slot_count() const;                 // current slot array count
    // The slot object at flat index i (never null for a valid i). Slots answer "IsEmpty" (bool
    // return: no creature) and "GetHandle" (object return: the creature's handle or null).
    host::UObject* slot(int i) const;
    host::UObject* parameter(int i) const;  // the individual parameter of the creature there, or null
    // The truth for the creature at flat index i; nullopt for an empty slot. A creature on an
    // unloaded page has its truth too (what a build reads once the page is loaded).
    std::optional<CreatureTruth> creature(int i) const;
    // The raw skill ids of the creature at i; nullopt for an empty slot.
    std::optional<CreatureSkills> skills(int i) const;
    // The culture the game's texts currently follow for this box's world context.
    const std::string& culture() const;

    // What a player does (the game objects change the way the game would change them).
    // Indices out of range throw std::runtime_error.
    void rename(int i, std::u16string_view nickname);  // no-op on an empty slot
    void move(int i, int j);                // swap the creatures of two slots (either may be empty)
    void clear(int i);                      // take the creature out (its objects stay alive, unlinked)
    // Equips new skills: active ids (EPalWazaID values, 0 allowed) and passive skill ids (names;
    // "" or "None" for an empty entry). No-op on an empty slot.
    void set_skills(int i, std::vector<std::int64_t> active_ids, std::vector<std::u16string> passive_ids);
    void load_pages();                      // the game loads every unloaded page
    void set_culture(std::string_view culture);
    void resize(int n);                     // the slot array grows (new empty slots) or shrinks

    // Fixtures for contract checks of the build:
    // The storage's "TargetContainer" becomes `container` (null: no container).
    void set_target_container(host::UObject* container);
    // The container's "SlotArray" stops being an object array: the container is given a class
    // whose "SlotArray" is an array of integers (one per slot), so a reader finds the wrong kind.
    void break_slot_array();
    // The HUD service's "TransientData" value becomes null.
    void remove_filter_holder();
    // The creature at j gets the identity (PlayerUId and InstanceId) of the one at i, in its
    // handle, its parameter and its slot's "ReplicateHandleID". No-op unless both are occupied.
    void share_identity(int i, int j);
    // The creature at i gets an all-zero identity (PlayerUId and InstanceId), in its handle, its
    // parameter and its slot's "ReplicateHandleID". No-op on an empty slot.
    void break_identity(int i);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lumora::sim
