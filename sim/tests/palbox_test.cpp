// The simulated Palbox: its data is deterministic and has what the snapshot build must cope
// with, and the truth it reports is what the game's own functions answer when a mod asks them
// by reflection, before and after the player changes the box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/lua.hpp"
#include "host_model/model.hpp"
#include "lumora/reflection/binders.hpp"
#include "lumora/reflection/calls.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"
#include "lumora/sim/palbox.hpp"
#include "palbox_game.hpp"

namespace lumora::sim {
// Declared ahead of the equality operator below, which compares two truths through their printed
// form.
std::string describe(const CreatureTruth& t);
// Two truths are equal when every field is.
bool operator==(const CreatureTruth& a, const CreatureTruth& b) { return describe(a) == describe(b); }
}  // namespace lumora::sim

namespace {

using namespace host_model;
using namespace lumora::reflection;
using lumora::sim::CreatureTruth;
using lumora::sim::Palbox;
using lumora::sim::PalboxOptions;

}  // namespace

// Prints a truth readably when two differ.
std::string lumora::sim::describe(const CreatureTruth& t) {
    // Joins the entries, each narrowed and followed by '|', so {"a", "b"} prints as "[a|b|]" and
    // an empty list as "[]".
    auto list = [](const std::vector<std::u16string>& l) {
        std::string out = "[";
        for (const auto& e : l) out += narrow(e) + "|";
        return out + "]";
    };
    // Every field of the truth appears in the string, including the filter flag, so the equality
    // operator built on describe sees a difference in any of them.
    return narrow(t.stable_id) + " #" + narrow(t.number_text) + " " + list(t.species_names) + " '" + narrow(t.nickname) + "' " +
           list(t.partner_texts) + list(t.active_skill_names) + list(t.passive_skill_names) + (t.matches_filter ? " match" : " no-match");
}

namespace {
using lumora::sim::describe;


// Finds the property by name along the class chain and reads the object pointer it holds; a
// missing name or a property that is not an object property gives nullptr. The object itself must
// not be null.
UObject* object_member(UObject* object, const char16_t* name) {
    FProperty* p = object->GetPropertyByNameInChain(name);
    if (!p || !p->IsA(FObjectPropertyBase::StaticClass())) return nullptr;
    return static_cast<FObjectPropertyBase*>(p)->GetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(object));
}

// The identity text of a PalInstanceID value, or empty when the InstanceId is all zero.
std::u16string identity_of(const UScriptStruct* type, const void* value) {
    // Built as the PlayerUId hex, a ':', then the InstanceId hex; with four 32-bit parts per guid
    // that is 32 + 1 + 32 = 65 characters, the length the tests expect.
    std::u16string out;
    // If a member of the same name occurs more than once, the last one found is used; a missing
    // member makes the whole identity empty.
    for (const char16_t* member : {u"PlayerUId", u"InstanceId"}) {
        const FProperty* guid = nullptr;
        for (FProperty* p : parameters_of(type))
            if (p->GetName() == member) guid = p;
        if (!guid) return {};
        // The member is treated as a struct property, and each of its parts as a numeric property
        // read as a signed integer.
        const auto* guid_type = static_cast<const FStructProperty*>(guid)->GetStruct();
        const auto* base = static_cast<const uint8*>(value) + guid->GetOffset_Internal();
        char buffer[9];
        std::u16string hex;
        for (FProperty* part : parameters_of(guid_type)) {
            // Each part prints as eight lowercase hex digits through the unsigned cast, so -1
            // becomes "ffffffff" rather than a minus sign.
            std::snprintf(buffer, sizeof buffer, "%08x",
                          static_cast<unsigned>(static_cast<FNumericProperty*>(part)->GetSignedIntPropertyValue(base + part->GetOffset_Internal())));
            hex.append(buffer, buffer + 8);
        }
        if (!out.empty()) out += u':';
        else if (hex.empty()) return {};
        out += hex;
    }
    // Index 33 is just past the 32 PlayerUId digits and the ':', so this looks only at the
    // InstanceId digits.
    if (out.substr(33) == u"00000000000000000000000000000000") return {};
    return out;
}

// Runs GetIndividualID on the object and turns the returned struct into identity text, so handles
// and parameters give text comparable with a slot's replicated id.
std::u16string call_identity(UObject* object) {
    ParamBlock block = prepare_call(object, u"GetIndividualID");
    object->ProcessEvent(block.function(), block.data());
    const FProperty* ret = block.function()->GetReturnProperty();
    return identity_of(static_cast<const FStructProperty*>(ret)->GetStruct(), block.place(ret));
}

// Binds the world first, then struct a, then struct b when it is given, and returns the function's
// bool result. Bind failures and a non-bool return are recorded as test failures without stopping
// the call.
bool call_struct_match(UObject* utility, const char16_t* function, UObject* world, const FStructProperty* a, const void* a_value,
                       const FStructProperty* b = nullptr, const void* b_value = nullptr) {
    ParamBlock block = prepare_call(utility, function);
    bind_object_input(block, world);
    EXPECT_TRUE(bind_struct_input(block, a->GetStruct(), a_value));
    if (b) EXPECT_TRUE(bind_struct_input(block, b->GetStruct(), b_value));
    utility->ProcessEvent(block.function(), block.data());
    const FProperty* ret = block.function()->GetReturnProperty();
    EXPECT_TRUE(ret && ret->IsA(FBoolProperty::StaticClass()));
    // A bool property can be one bit of a byte, so the byte is masked with the property's field
    // mask instead of being read whole.
    return (*static_cast<uint8*>(block.place(ret)) & static_cast<const FBoolProperty*>(ret)->GetFieldMask()) != 0;
}

// What a mod learns about slot i by asking the game, in the order the snapshot's hydration asks;
// nullopt for a slot that reads as empty. `loaded` tells whether the creature's data was there.
struct Read {
    // Left empty for an empty slot; a default truth when the slot has an identity but no creature
    // data.
    std::optional<CreatureTruth> record;
    // False only when an identity was found but no parameter object could be reached.
    bool loaded = true;
    // True when the parameter came from the handle's TryGetIndividualParameter because the slot's
    // own replicated parameter was null.
    bool handle_only = false;
};

// Reads in a fixed order: the parameter, from the slot or else from its handle; then identity;
// then save data, species, texts and the filter match. Along the way, each value read raw is
// checked against the game's own accessor for it.
Read read_slot(const Palbox& box, int i) {
    Read out;
    UObject* slot = box.slot(i);
    UObject* handle = object_member(slot, u"Handle");
    UObject* parameter = object_member(slot, u"ReplicateIndividualParameter");
    if (!parameter && handle) {
        parameter = call_object(handle, u"TryGetIndividualParameter");
        out.handle_only = parameter != nullptr;
    }
    auto* replicated = static_cast<FStructProperty*>(slot->GetPropertyByNameInChain(u"ReplicateHandleID"));
    const std::u16string slot_identity = identity_of(replicated->GetStruct(), replicated->ContainerPtrToValuePtr<void>(slot));
    // With no parameter, a non-empty identity on the slot or the handle still marks the slot
    // occupied but unloaded; otherwise the slot reads as empty.
    if (!parameter) {
        if (!slot_identity.empty() || (handle && !call_identity(handle).empty())) out.loaded = false, out.record = CreatureTruth{};
        return out;
    }
    CreatureTruth t;
    // The handle's identity is preferred, and the two checks after it require the slot, the handle
    // and the parameter to report the same identity.
    t.stable_id = handle ? call_identity(handle) : slot_identity;
    EXPECT_EQ(narrow(t.stable_id), narrow(slot_identity)) << "slot " << i;
    EXPECT_EQ(narrow(call_identity(parameter)), narrow(t.stable_id)) << "slot " << i;

    auto* save = static_cast<FStructProperty*>(parameter->GetPropertyByNameInChain(u"SaveParameter"));
    const auto* save_value = save->ContainerPtrToValuePtr<uint8>(parameter);
    FName character;
    layout::String nickname;
    // CharacterID and NickName are copied straight out of the SaveParameter struct by offset, so
    // the checks after the loop compare the raw fields with GetCharacterID and
    // GetNickNameWithOnlineID.
    for (FProperty* p : parameters_of(save->GetStruct())) {
        if (p->GetName() == u"CharacterID") std::memcpy(&character, save_value + p->GetOffset_Internal(), sizeof character);
        if (p->GetName() == u"NickName") t.nickname = reinterpret_cast<const layout::String*>(save_value + p->GetOffset_Internal())->view();
    }
    EXPECT_EQ(character, call_name(parameter, u"GetCharacterID"));
    EXPECT_EQ(narrow(call_string_out(parameter, u"GetNickNameWithOnlineID")), narrow(t.nickname));

    // Default objects of the utility classes serve as the targets for their function calls.
    UObject* utility = UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUtility");
    UObject* ui = UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUIUtility");
    UObject* world = box.world_context();
    UObject* database = box.database();
    // The tribe id is resolved first; if that name is None or not a pal, the save's CharacterID is
    // tried when it differs. For example, if the tribe resolves to None and the character is a
    // pal, resolved becomes the character.
    const host::int64 tribe = call_integer(parameter, u"GetTribeID");
    FName resolved = call_name_with_integer(utility, u"GetCharacterIDFromTribeID", tribe);
    bool is_pal = false;
    if (!resolved.IsNone() && call_bool_with_name(database, u"GetIsPal", resolved)) {
        is_pal = true;
    } else if (!character.IsNone() && character != resolved) {
        is_pal = call_bool_with_name(database, u"GetIsPal", character);
        if (is_pal) resolved = character;
    }
    if (is_pal) {
        const auto number = static_cast<host::int32>(call_integer_with_name(database, u"GetZukanIndex", resolved));
        if (number > 0) {
            char buffer[32];
            // Writes the number twice: plain, then padded to three digits. For example, 7 gives
            // "7\n007" and 1234 gives "1234\n1234"; a number of zero or below leaves number_text
            // empty.
            const int n = std::snprintf(buffer, sizeof buffer, "%d\n%03d", number, number);
            t.number_text.assign(buffer, buffer + n);
        }
    }
    // The name is looked up by the save's character first, and by the resolved id only when that
    // gives nothing and the two ids differ.
    std::u16string name = call_text_with_object_name(database, u"GetLocalizedCharacterName", world, character);
    if (name.empty() && resolved != character) name = call_text_with_object_name(database, u"GetLocalizedCharacterName", world, resolved);
    if (!name.empty()) t.species_names.push_back(name);
    // Each of the two partner texts is kept only when it is not empty, so a creature may have
    // zero, one or two.
    for (std::u16string text : {call_text_with_object_name(ui, u"GetPartnerSkillName", world, character),
                                call_text_with_object_name_integer(ui, u"GetFormatedFirstActivatedInfoTextFixedRank", world, character, 1)})
        if (!text.empty()) t.partner_texts.push_back(text);
    // Skill ids whose name lookup comes back empty are dropped, so the name list can be shorter
    // than the id list.
    for (host::int64 id : call_integer_array(parameter, u"GetEquipableWaza", 512))
        if (std::u16string text = call_text_with_object_integer(ui, u"GetWazaName", world, id); !text.empty())
            t.active_skill_names.push_back(text);
    for (FName id : call_name_array(parameter, u"GetPassiveSkillList", 32))
        if (std::u16string text = call_text_with_object_name(ui, u"GetPassiveSkillName", world, id); !text.empty())
            t.passive_skill_names.push_back(text);

    // The search filter is read from the HUD service's TransientData and matched against the
    // struct returned by GetSaveParameter, not against the raw SaveParameter field.
    UObject* transient = object_member(box.hud_service(), u"TransientData");
    auto* filter = static_cast<FStructProperty*>(transient->GetPropertyByNameInChain(u"PalStorageSearchInfo"));
    const void* filter_value = filter->ContainerPtrToValuePtr<void>(transient);
    ParamBlock save_block = prepare_call(parameter, u"GetSaveParameter");
    parameter->ProcessEvent(save_block.function(), save_block.data());
    auto* save_return = static_cast<const FStructProperty*>(save_block.function()->GetReturnProperty());
    t.matches_filter = call_struct_match(utility, u"IsMatchCharacterContainerSortInfo", world, filter, filter_value, save_return,
                                         save_block.place(save_return));
    out.record = t;
    return out;
}

// Asks the game whether the current search filter is still the default one.
bool filter_is_default(const Palbox& box) {
    UObject* transient = object_member(box.hud_service(), u"TransientData");
    auto* filter = static_cast<FStructProperty*>(transient->GetPropertyByNameInChain(u"PalStorageSearchInfo"));
    return call_struct_match(UObjectGlobals::FindObject(u"/Script/Pal.Default__PalUIUtility"), u"IsDefaultCharacterContainerSortInfo",
                             box.world_context(), filter, filter->ContainerPtrToValuePtr<void>(transient));
}

// Every occupied, loaded slot reads as its truth; returns how many creatures were compared.
int expect_reads_match_truth(const Palbox& box) {
    // Presence must agree for every slot, but only slots that are occupied and loaded count toward
    // the result and are compared field by field.
    int compared = 0;
    for (int i = 0; i < box.slot_count(); ++i) {
        Read read = read_slot(box, i);
        std::optional<CreatureTruth> truth = box.creature(i);
        EXPECT_EQ(read.record.has_value(), truth.has_value()) << "slot " << i;
        if (!read.record || !truth || !read.loaded) continue;
        EXPECT_EQ(*read.record, *truth) << "slot " << i << "\n game:  " << describe(*read.record) << "\n truth: " << describe(*truth);
        ++compared;
    }
    return compared;
}

// A high surrogate begins a pair, so this finds any character outside the Basic Multilingual
// Plane, such as an emoji.
bool has_astral(const std::u16string& text) {
    return std::any_of(text.begin(), text.end(), [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; });
}
// The range runs from the start of hiragana through katakana to the end of the unified CJK
// ideographs.
bool has_kana_or_kanji(const std::u16string& text) {
    return std::any_of(text.begin(), text.end(), [](char16_t u) { return u >= 0x3040 && u <= 0x9FFF; });
}
// Covers Latin-1 letters from U+00C0 and Latin Extended-A.
bool has_accented_latin(const std::u16string& text) {
    return std::any_of(text.begin(), text.end(), [](char16_t u) { return u >= 0x00C0 && u <= 0x017F; });
}

class PalboxTest : public ::testing::Test {
protected:
    // The world is reset before the game is built, so each test starts from a fresh world and
    // catalogue.
    void SetUp() override {
        reset_world();
        game = lumora::sim::build_game();
    }
    lumora::sim::Game game;
};

// Checks that the species catalogue contains numbered and unnumbered species, one- to four-digit
// numbers, species whose two name entries are both empty, and accented and Japanese names.
TEST_F(PalboxTest, GameTablesHoldEveryKindOfSpeciesAndText) {
    const lumora::sim::Catalogue& data = game.palbox->data;
    int numbered = 0, above_99 = 0, below_10 = 0, above_999 = 0, non_pals = 0, accented = 0, japanese = 0;
    for (const auto& s : data.species) {
        if (s.is_pal && s.zukan > 0) ++numbered;
        above_99 += s.zukan > 99;
        below_10 += s.zukan > 0 && s.zukan < 10;
        above_999 += s.zukan > 999;
        // Counted only when neither of the two name entries has any text.
        non_pals += !s.is_pal && s.name[0].ToString().empty() && s.name[1].ToString().empty();
        accented += has_accented_latin(s.name[0].ToString());
        japanese += has_kana_or_kanji(s.name[1].ToString());
    }
    EXPECT_GE(numbered, 150);
    EXPECT_GT(above_99, 0);
    EXPECT_GT(below_10, 0);
    EXPECT_GT(above_999, 0);
    EXPECT_GT(non_pals, 0);
    EXPECT_GT(accented, 0);
    EXPECT_GE(japanese, 150);
    EXPECT_FALSE(data.variants.empty());
    EXPECT_FALSE(data.tribeless_pals.empty());
}

// The same seed must give identical creatures but separate slot objects and storage paths, while
// another seed must change more than 100 of the 240 slots.
TEST_F(PalboxTest, SameSeedSameBoxOtherSeedOtherBox) {
    Palbox a(game, {.slots = 240, .seed = 7});
    Palbox b(game, {.slots = 240, .seed = 7});
    Palbox c(game, {.slots = 240, .seed = 8});
    int differing = 0;
    for (int i = 0; i < 240; ++i) {
        ASSERT_EQ(a.creature(i).has_value(), b.creature(i).has_value()) << i;
        if (a.creature(i)) EXPECT_EQ(*a.creature(i), *b.creature(i)) << i;
        // A slot counts as differing when only one of the two boxes fills it, or when both fill it
        // with different truths.
        differing += a.creature(i).has_value() != c.creature(i).has_value() ||
                     (a.creature(i) && !(*a.creature(i) == *c.creature(i)));
        EXPECT_NE(a.slot(i), b.slot(i));
    }
    EXPECT_GT(differing, 100);
    EXPECT_NE(a.storage()->GetPathName(), b.storage()->GetPathName());
}

// With default options the box has 960 slots, every slot object exists, and the mix of creatures
// includes each case a snapshot build has to handle.
TEST_F(PalboxTest, DefaultBoxHasTheCasesABuildMustHandle) {
    Palbox box(game, {});
    ASSERT_EQ(box.slot_count(), 960);
    int occupied = 0, empty_nick = 0, japanese_nick = 0, accented_nick = 0, astral = 0, non_pals = 0, resolved_names = 0;
    int handle_only = 0, both = 0, partner_text_only = 0;
    std::set<std::u16string> ids;
    for (int i = 0; i < 960; ++i) {
        ASSERT_NE(box.slot(i), nullptr);
        auto t = box.creature(i);
        if (!t) continue;
        ++occupied;
        EXPECT_EQ(t->stable_id.size(), 65u);
        ids.insert(t->stable_id);
        empty_nick += t->nickname.empty();
        japanese_nick += has_kana_or_kanji(t->nickname);
        accented_nick += has_accented_latin(t->nickname);
        astral += has_astral(t->nickname);
        non_pals += t->number_text.empty() && t->species_names.empty();
        // Counts creatures whose only partner text is the rank-one info text, meaning the partner
        // skill name came back empty.
        partner_text_only += t->partner_texts.size() == 1 && t->partner_texts[0].rfind(u"Rank 1:", 0) == 0;
        Read read = read_slot(box, i);
        handle_only += read.handle_only;
        // Slots whose parameter came from the slot itself, not through the handle.
        both += !read.handle_only;
    }
    for (const auto& species : game.palbox->data.species)
        if (species.name[0].ToString().empty() && species.is_pal) ++resolved_names;
    // 85% of 960 is 816, so between 756 and 876 slots must be occupied.
    EXPECT_NEAR(occupied, 960 * 0.85, 60);
    // Every occupied slot has a distinct identity.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(occupied));
    EXPECT_GT(empty_nick, 0);
    EXPECT_GT(japanese_nick, 0);
    EXPECT_GT(accented_nick, 0);
    // Exactly one nickname across the box contains a character outside the Basic Multilingual
    // Plane.
    EXPECT_EQ(astral, 1);
    EXPECT_GT(non_pals, 0);
    EXPECT_GT(resolved_names, 0);
    EXPECT_GT(handle_only, 0);
    EXPECT_GT(both, handle_only);
    EXPECT_GT(partner_text_only, 0);
    EXPECT_TRUE(filter_is_default(box));
}

// The truth is what the game answers, in every culture and with either filter.
TEST_F(PalboxTest, TruthIsWhatTheGameAnswers) {
    struct Case {
        const char* culture;
        bool custom;
    };
    // Two cultures with the default filter and two with a custom one, so both filter states are
    // covered in Japanese.
    for (Case c : {Case{"en", false}, Case{"ja", false}, Case{"ja", true}, Case{"fr", true}}) {
        SCOPED_TRACE(std::string(c.culture) + (c.custom ? " custom" : " default"));
        Palbox box(game, {.slots = 300, .seed = 3, .culture = c.culture, .custom_filter = c.custom});
        EXPECT_GT(expect_reads_match_truth(box), 200);
        EXPECT_EQ(filter_is_default(box), !c.custom);
        int matching = 0, occupied = 0, texts = 0, japanese = 0;
        for (int i = 0; i < 300; ++i)
            if (auto t = box.creature(i)) {
                ++occupied;
                matching += t->matches_filter;
                texts += static_cast<int>(t->species_names.size() + t->partner_texts.size() + t->active_skill_names.size() +
                                          t->passive_skill_names.size());
                for (const auto& name : t->species_names) japanese += has_kana_or_kanji(name);
            }
        if (c.custom) {
            // A custom filter must match more than a fifth and fewer than four fifths of the
            // occupied slots; the default filter matches every one.
            EXPECT_GT(matching, occupied / 5);
            EXPECT_LT(matching, occupied * 4 / 5);
        } else {
            EXPECT_EQ(matching, occupied);
        }
        // In this culture every text lookup comes back empty, so no creature has species, partner
        // or skill texts.
        if (std::string(c.culture) == "fr") EXPECT_EQ(texts, 0);
        else EXPECT_GT(texts, occupied);
        if (std::string(c.culture) == "ja") EXPECT_GT(japanese, occupied / 2);
    }
}

TEST_F(PalboxTest, PlayerChangesReachBothTheGameAndTheTruth) {
    // Sixty percent occupancy leaves both occupied and empty slots to move between.
    Palbox box(game, {.slots = 90, .seed = 11, .occupied = 0.6});
    std::vector<int> occupied;
    for (int i = 0; i < 90; ++i)
        if (box.creature(i)) occupied.push_back(i);
    std::vector<int> empty;
    for (int i = 0; i < 90; ++i)
        if (!box.creature(i)) empty.push_back(i);
    ASSERT_GE(occupied.size(), 4u);
    ASSERT_FALSE(empty.empty());
    const int a = occupied[0], b = occupied[1], c = occupied[2];
    const auto a_before = *box.creature(a), b_before = *box.creature(b);

    // The U+1F411 character is a surrogate pair in UTF-16 and survives narrowing to UTF-8.
    box.rename(a, u"Zoë \U0001F411");
    EXPECT_EQ(narrow(box.creature(a)->nickname), "Zoë 🐑");
    // Moving onto an occupied slot swaps the two creatures, so each identity ends up in the other
    // slot.
    box.move(a, b);
    EXPECT_EQ(box.creature(b)->stable_id, a_before.stable_id);
    EXPECT_EQ(box.creature(a)->stable_id, b_before.stable_id);
    // Moving onto an empty slot leaves the source empty.
    box.move(c, empty[0]);
    EXPECT_FALSE(box.creature(c));
    box.clear(b);
    EXPECT_FALSE(box.creature(b));
    // After clear, the game-side read finds no identity either, not just an unloaded creature.
    EXPECT_EQ(read_slot(box, b).record, std::nullopt);
    box.set_skills(a, {0, 5, 118, 7}, {u"PAL_Attack_up1", u"None", u"PAL_Test_Unused", u"PAL_Ice_down1"});
    EXPECT_EQ(box.creature(a)->active_skill_names.size(), 2u);  // 0 has no skill, 118 has no name
    EXPECT_EQ(box.creature(a)->passive_skill_names.size(), 2u);
    // skills() returns the ids as they were given, including those that produce no name.
    EXPECT_EQ(box.skills(a)->active, (std::vector<std::int64_t>{0, 5, 118, 7}));
    box.set_culture("ja");
    // Changing the culture changes the names the truth reports for the same skills.
    EXPECT_TRUE(has_kana_or_kanji(box.creature(a)->active_skill_names[0]));
    box.resize(120);
    EXPECT_EQ(box.slot_count(), 120);
    // Growing the box adds empty slots.
    EXPECT_FALSE(box.creature(119));
    box.resize(60);
    EXPECT_EQ(box.slot_count(), 60);
    // After shrinking to 60 slots, index 60 is out of range and throws.
    EXPECT_THROW(box.creature(60), std::runtime_error);
    EXPECT_GT(expect_reads_match_truth(box), 20);

    // The game's SlotArray count follows the resize.
    auto* slots = static_cast<FArrayProperty*>(box.container()->GetPropertyByNameInChain(u"SlotArray"));
    EXPECT_EQ(slots->ContainerPtrToValuePtr<layout::ScriptArray>(box.container())->ArrayNum, 60);
}

TEST_F(PalboxTest, UnloadedPagesGiveIdentityWithoutDataUntilLoaded) {
    // Pages 1 and 3 of 30 slots each cover slots 30 to 59 and 90 to 119.
    Palbox box(game, {.slots = 120, .slots_per_page = 30, .seed = 5, .unloaded_pages = {1, 3}});
    int unloaded = 0;
    for (int i = 0; i < 120; ++i) {
        Read read = read_slot(box, i);
        const bool on_unloaded_page = i / 30 == 1 || i / 30 == 3;
        ASSERT_EQ(read.record.has_value(), box.creature(i).has_value()) << i;
        if (!read.record) continue;
        EXPECT_EQ(read.loaded, !on_unloaded_page) << i;
        EXPECT_EQ(box.parameter(i) != nullptr, !on_unloaded_page) << i;
        if (on_unloaded_page) {
            ++unloaded;
            UObject* handle = object_member(box.slot(i), u"Handle");
            // Even without data, the handle of an unloaded slot reports the truth's identity.
            EXPECT_EQ(call_identity(handle), box.creature(i)->stable_id);
        }
    }
    EXPECT_GT(unloaded, 20);
    box.load_pages();
    // Empty slots also read as loaded, because Read starts with loaded set to true.
    for (int i = 0; i < 120; ++i) EXPECT_TRUE(read_slot(box, i).loaded) << i;
    EXPECT_GT(expect_reads_match_truth(box), 80);
}

TEST_F(PalboxTest, FixturesBreakWhatTheySay) {
    Palbox box(game, {.slots = 60, .seed = 2});
    Palbox other(game, {.slots = 30, .seed = 2});
    // Each fixture breaks or replaces exactly one thing, and the checks confirm that the game
    // objects show that change.
    auto* target = static_cast<FObjectProperty*>(box.storage()->GetPropertyByNameInChain(u"TargetContainer"));
    box.set_target_container(nullptr);
    EXPECT_EQ(object_member(box.storage(), u"TargetContainer"), nullptr);
    box.set_target_container(other.container());
    EXPECT_EQ(object_member(box.storage(), u"TargetContainer"), other.container());
    // The target container is restored before the slot array is broken, so the later check sees
    // the box's own container.
    box.set_target_container(box.container());
    ASSERT_NE(target, nullptr);

    // The slot array's inner property becomes an int property, while the element count and the
    // target container stay as they were.
    box.break_slot_array();
    auto* slots = static_cast<FArrayProperty*>(box.container()->GetPropertyByNameInChain(u"SlotArray"));
    ASSERT_NE(slots, nullptr);
    EXPECT_TRUE(slots->GetInner()->IsA(FIntProperty::StaticClass()));
    EXPECT_EQ(slots->ContainerPtrToValuePtr<layout::ScriptArray>(box.container())->ArrayNum, 60);
    EXPECT_EQ(object_member(box.storage(), u"TargetContainer"), box.container());

    // TransientData becomes null, so filter reads through the HUD service have nothing to read.
    other.remove_filter_holder();
    EXPECT_EQ(object_member(other.hud_service(), u"TransientData"), nullptr);

    int i = -1, j = -1;
    // The conditional lvalue writes the first occupied index into i and the second into j, and the
    // loop stops once j is set.
    for (int k = 0; k < 30 && j < 0; ++k)
        if (other.creature(k)) (i < 0 ? i : j) = k;
    ASSERT_GE(j, 0);
    // After sharing, the slot's truth, its parameter and its handle all report slot i's identity.
    other.share_identity(i, j);
    EXPECT_EQ(other.creature(j)->stable_id, other.creature(i)->stable_id);
    EXPECT_EQ(call_identity(other.parameter(j)), other.creature(i)->stable_id);
    EXPECT_EQ(call_identity(object_member(other.slot(j), u"Handle")), other.creature(i)->stable_id);
}


// Sim.palbox as a script sees it: objects, truth tables, changes, and clear errors.
TEST_F(PalboxTest, ScriptsBuildAndChangeABoxThroughSim) {
    // Registers the Sim table on the first state's Lua interpreter, so the script can build boxes.
    LuaModStates states(false);
    lua_State* L = states.state(0).get_lua_state();
    lumora::sim::install_lua_api(L);
    // The script checks the Lua view of a box: unloaded page 1 leaves slots 30 to 59 without a
    // parameter. stableId has ':' at 1-based position 33, and skill names follow the culture. Bad
    // filter names, indexes out of range and calls without ':' raise clear errors.
    const char* script = R"lua(
        local box = Sim.palbox{slots = 60, slotsPerPage = 30, seed = 4, culture = "ja", filter = "custom", unloadedPages = {1}}
        assert(type(box.storage) == "userdata" and type(box.worldContext) == "userdata")
        assert(type(box.hudService) == "userdata" and type(box.database) == "userdata" and type(box.container) == "userdata")
        assert(box:count() == 60)
        local first, matching, occupied = nil, 0, 0
        for i = 0, 59 do
            assert(type(box:slot(i)) == "userdata")
            local c = box:creature(i)
            if c then
                occupied = occupied + 1
                if c.matchesFilter then matching = matching + 1 end
                assert(#c.stableId == 65 and c.stableId:sub(33, 33) == ":")
                assert(c.number == "" or c.number:find("^%d+\n%d%d%d+$"))
                assert(type(c.species) == "table" and type(c.partner) == "table")
                assert((box:parameter(i) ~= nil) == (i < 30))
                if i < 30 and not first then first = i end
            else
                assert(box:parameter(i) == nil)
            end
        end
        assert(matching > 0 and matching < occupied)
        box:rename(first, "Zoë 🐑")
        assert(box:creature(first).nickname == "Zoë 🐑")
        box:set_skills(first, {5, 0, 7}, {"PAL_Attack_up1", "None"})
        local skills = box:skills(first)
        assert(#skills.active == 3 and skills.active[2] == 0 and skills.passive[2] == "None")
        assert(#box:creature(first).active == 2 and #box:creature(first).passive == 1)
        box:set_culture("fr")
        assert(#box:creature(first).active == 0)
        box:load_pages()
        box:resize(90)
        assert(box:count() == 90 and box:creature(89) == nil)
        box:set_target_container(nil)
        box:break_slot_array()
        box:remove_filter_holder()
        local ok, err = pcall(Sim.palbox, {filter = "strict"})
        assert(not ok and err:find('filter must be "default" or "custom"', 1, true), err)
        ok, err = pcall(box.creature, box, 90)
        assert(not ok and err:find("out of range"), err)
        ok, err = pcall(box.creature, 5)
        assert(not ok and err:find("box:method"), err)
    )lua";
    // On a script error, luaL_dostring leaves the message on the stack top, and it becomes the
    // failure text.
    if (luaL_dostring(L, script) != LUA_OK) FAIL() << lua_tostring(L, -1);
}

}  // namespace

namespace {

// The game is laid out on whichever property chain the engine version uses.
TEST(PalboxOnOlderEngine, TruthIsWhatTheGameAnswersOnTheFieldChain) {
    // The world is reset with other arguments before the game is built, and the same game-side
    // reads must still match the truth with a custom filter.
    reset_world(4, 22);
    lumora::sim::Game game = lumora::sim::build_game();
    Palbox box(game, {.slots = 120, .seed = 9, .custom_filter = true});
    EXPECT_GT(expect_reads_match_truth(box), 80);
    EXPECT_FALSE(filter_is_default(box));
}

}  // namespace
