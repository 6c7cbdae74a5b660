/*
 * Builds a simulated game model. A catalogue is generated from a fixed seed, so the same run gives
 * the same species, move names and passive skills every time. `build_palbox_game` then defines
 * reflected enums, structs and classes on the host model, plus native functions that answer from
 * that catalogue and from the objects and parameter buffers they are handed. The parameter-access
 * helpers read and write a function's argument buffer at each property's offset. `game_function`
 * ties together a function body and the parameter properties it declares. `mark_palbox_game`
 * snapshots the mutable per-box fields so they can be restored later.
 */
#include "palbox_game.hpp"

#include <cstring>
#include <set>
#include <stdexcept>

#include "game_mark.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {

// Flags of the game's functions, as the engine marks them.
constexpr EFunctionFlags kMember = FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;
// Utility-library functions use the member flags plus FUNC_Static, since they are called on a
// library's default object rather than on an instance.
constexpr EFunctionFlags kStatic = kMember | FUNC_Static;

// Parameter kinds, flagged the way the engine flags a native function's parameters.
constexpr EPropertyFlags kIn = CPF_Parm;
constexpr EPropertyFlags kConstObjectIn = CPF_Parm | CPF_ConstParm;
// A struct argument passed by const reference carries the out and reference flags as well as
// ConstParm, which is how the engine marks such arguments even though it only reads them.
constexpr EPropertyFlags kConstRefIn = CPF_Parm | CPF_OutParm | CPF_ReferenceParm | CPF_ConstParm;
constexpr EPropertyFlags kOut = CPF_Parm | CPF_OutParm;
// The return value is also flagged as an out parameter, so it shares the argument buffer with the
// other parameters.
constexpr EPropertyFlags kReturn = CPF_Parm | CPF_OutParm | CPF_ReturnParm;

// --- deterministic data ---------------------------------------------------------------------

struct Syllable {
    // `ascii` builds the species' CharacterID, and `display` builds its English name; the two
    // differ only for accented syllables.
    const char16_t* ascii;
    const char16_t* display;
};

constexpr Syllable kSyllables[] = {
    {u"ka", u"ka"}, {u"mo", u"mo"}, {u"ru", u"ru"}, {u"fi", u"fi"}, {u"la", u"la"}, {u"ne", u"ne"},
    {u"po", u"po"}, {u"shi", u"shi"}, {u"to", u"to"}, {u"ve", u"ve"}, {u"zu", u"zu"}, {u"ri", u"ri"},
    {u"ba", u"ba"}, {u"lo", u"lo"}, {u"mi", u"mi"}, {u"da", u"da"}, {u"gu", u"gu"}, {u"so", u"so"},
    {u"pen", u"pen"}, {u"lux", u"lux"}, {u"dra", u"dra"}, {u"fox", u"fox"}, {u"bel", u"bel"}, {u"gor", u"gor"},
    {u"nyx", u"nyx"}, {u"qua", u"qua"}, {u"vel", u"vel"}, {u"tor", u"tor"}, {u"pip", u"pip"}, {u"cat", u"cat"},
};
// Each entry pairs a plain spelling with an accented one. The plain one keeps the identifier
// plain, while the accented one appears only in the displayed English name.
constexpr Syllable kAccented[] = {
    {u"le", u"lé"}, {u"ro", u"rö"}, {u"na", u"ñá"}, {u"ci", u"çi"}, {u"me", u"mè"},
    {u"or", u"ôr"}, {u"un", u"ün"}, {u"da", u"då"}, {u"ia", u"ïa"}, {u"zo", u"ző"},
};
constexpr const char16_t* kKana[] = {u"モ", u"フ", u"ル", u"カ", u"ニ", u"タ", u"ポ", u"シ", u"ラ", u"ヌ", u"キ", u"ツ",
                                     u"ネ", u"ビ", u"ペ", u"ン", u"ドラ", u"ゴ", u"リ", u"ミ", u"ソ", u"パ", u"ク", u"メ"};
constexpr const char16_t* kKanji[] = {u"炎", u"氷", u"雷", u"森", u"竜", u"狐", u"月", u"影", u"岩", u"花", u"星", u"風"};
constexpr const char16_t* kKanjiSuffix[] = {u"獣", u"丸", u"姫", u"王"};

constexpr const char16_t* kAdjectives[] = {u"Fluffy", u"Blazing", u"Tidal", u"Verdant", u"Static", u"Frozen",
                                           u"Stone", u"Shadow", u"Draconic", u"Lucky", u"Gentle"};
constexpr const char16_t* kNouns[] = {u"Shield", u"Rush", u"Guard", u"Harvest", u"Spark", u"Hunt", u"Song", u"Wing"};
constexpr const char16_t* kAdjectivesJa[] = {u"もふもふ", u"灼熱", u"潮流", u"新緑", u"静電", u"氷結",
                                             u"岩石", u"暗影", u"竜の", u"幸運", u"優しい"};
constexpr const char16_t* kNounsJa[] = {u"シールド", u"ラッシュ", u"ガード", u"ハーベスト", u"スパーク", u"ハント", u"ソング", u"ウィング"};
// Each pattern holds a `{rank}` field that `format_rank` fills in; "attack +{rank}0%" at rank 2
// becomes "attack +20%".
constexpr const char16_t* kEffects[] = {u"attack +{rank}0%", u"defense +{rank}0%", u"work speed +{rank}0%",
                                        u"fire damage +{rank}5%", u"carrying capacity +{rank}00"};
constexpr const char16_t* kEffectsJa[] = {u"攻撃力+{rank}0%", u"防御力+{rank}0%", u"作業速度+{rank}0%",
                                          u"炎ダメージ+{rank}5%", u"所持重量+{rank}00"};
constexpr const char16_t* kElementWords[] = {u"Plain", u"Ignis", u"Aqua", u"Sylva", u"Volt", u"Glacies", u"Terra", u"Umbra", u"Draco"};
constexpr const char16_t* kElementWordsJa[] = {u"無", u"火炎", u"水流", u"草木", u"雷電", u"氷河", u"大地", u"暗黒", u"竜"};
constexpr const char16_t* kMoves[] = {u"Blast", u"Lance", u"Wave", u"Storm", u"Fang", u"Burst", u"Ball", u"Cannon",
                                      u"Claw", u"Breath", u"Rain", u"Spike", u"Whirl"};
constexpr const char16_t* kMovesJa[] = {u"ブラスト", u"ランス", u"ウェーブ", u"ストーム", u"ファング", u"バースト", u"ボール",
                                        u"キャノン", u"クロー", u"ブレス", u"レイン", u"スパイク", u"ワール"};
constexpr const char16_t* kStats[] = {u"Attack", u"Defense", u"CraftSpeed", u"MoveSpeed", u"Stamina", u"Fire", u"Water",
                                      u"Leaf", u"Electric", u"Ice", u"Earth", u"Dark", u"Dragon", u"Normal"};
constexpr const char16_t* kStatsJa[] = {u"攻撃", u"防御", u"作業速度", u"移動速度", u"スタミナ", u"火属性", u"水属性",
                                        u"草属性", u"雷属性", u"氷属性", u"地属性", u"闇属性", u"竜属性", u"無属性"};
// These four variant tables run in parallel and are all read with the same index `v`, so entry i
// of each describes one variant kind.
constexpr const char16_t* kVariantSuffix[] = {u"_Ice", u"_Dark", u"_Fire"};
constexpr const char16_t* kVariantName[] = {u" Cryst", u" Noct", u" Ignis"};
constexpr const char16_t* kVariantNameJa[] = {u"（氷）", u"（闇）", u"（炎）"};
constexpr uint8 kVariantElement[] = {Ice, Dark, Fire};
// Only the first eight humans are read directly; the two elite entries reuse entries 0 and 1.
constexpr const char16_t* kHumans[] = {u"Hunter_Rifle", u"Hunter_Bat", u"Merchant", u"PalDealer",
                                       u"Police_Handgun", u"Believer_Sword", u"Scientist", u"Villager"};

template <std::size_t N, class T>
const T& pick(const T (&list)[N], std::size_t i) {
    // The index wraps modulo the table length, so any index is valid; pick(kNouns, 10) returns
    // kNouns[2] because kNouns has 8 entries.
    return list[i % N];
}

std::u16string capitalized(std::u16string text) {
    // Only an ASCII lowercase first letter is raised, so "kamo" becomes "Kamo", while empty text
    // or a first character outside a–z is returned unchanged.
    if (!text.empty() && text[0] >= u'a' && text[0] <= u'z') text[0] = static_cast<char16_t>(text[0] - u'a' + u'A');
    return text;
}

void add_species(Catalogue& data, Species species) {
    // Registers the id under its name key before appending, so the stored index equals the
    // position the species takes in `data.species`.
    species.id = FName(species.id_text);
    // `emplace` keeps an existing entry, so a repeated id would stay mapped to the first species
    // registered under it.
    data.species_by_name.emplace(name_key(species.id), static_cast<int>(data.species.size()));
    data.species.push_back(std::move(species));
}

// Species are appended in a fixed order: 160 base pals, 20 variants, 2 tribeless pals, then 10
// humans. The index lists record where each group sits in `data.species`.
Catalogue make_catalogue() {
    Catalogue data;
    // The fixed seed makes every call produce an identical catalogue, so tests can rely on
    // specific names and indices.
    Random random{0x5eed0fca7a106ULL};
    std::set<std::u16string> ids;
    constexpr int kBasePals = 160;
    // The table has 256 entries so that any uint8 tribe indexes it safely; tribes never assigned
    // resolve to a default FName.
    data.character_of_tribe.assign(256, FName());

    for (int k = 0; k < kBasePals; ++k) {
        Species s;
        std::u16string ascii, display;
        const int parts = 2 + static_cast<int>(random.below(2));
        for (int p = 0; p < parts; ++p) {
            // Every seventh species carries an accented syllable in its English name.
            const Syllable& syllable = (k % 7 == 3 && p == 1) ? pick(kAccented, random.below(100))
                                                               : pick(kSyllables, random.below(1000));
            ascii += syllable.ascii;
            display += syllable.display;
        }
        // Capitalizing before deduplication means the set compares the final ids; a collision
        // appends "X" until the id is unique.
        ascii = capitalized(ascii);
        while (!ids.insert(ascii).second) ascii += u"X";
        s.id_text = ascii;
        // Tribes start at 1, so base pals occupy tribes 1 to 160 and tribe 0 is never given to
        // one.
        s.tribe = static_cast<uint8>(k + 1);
        s.is_pal = true;
        // Two base pals break the numbering on purpose: k=157 gets catalogue number 1234 and k=158
        // gets 0, while the rest get k+1.
        s.zukan = k == 157 ? 1234 : k == 158 ? 0 : k + 1;
        // The element cycles through 1 to ElementCount-1, so element 0 is never given to a base
        // pal.
        s.element = static_cast<uint8>(1 + k % (ElementCount - 1));
        std::u16string ja;
        // Species with k % 11 == 5 (5, 16, 27, ...) get a two-kanji name plus a kanji suffix
        // instead of a kana name.
        if (k % 11 == 5) {
            ja = std::u16string(pick(kKanji, random.below(100))) + pick(kKanji, random.below(100)) +
                 pick(kKanjiSuffix, random.below(100));
        } else {
            const int kana = 3 + static_cast<int>(random.below(2));
            for (int p = 0; p < kana; ++p) ja += pick(kKana, random.below(1000));
            // Inserts a long-vowel mark after the first two UTF-16 units; because some kana
            // entries are two units long, it can land inside such an entry.
            if (k % 5 == 0) ja.insert(2, u"ー");
        }
        // Slot 0 holds the English name and slot 1 the Japanese one; lookups index these arrays by
        // the culture's integer value.
        s.name = {Text(capitalized(display)), Text(ja)};
        // Some species have a first-activated text but no partner skill name.
        if (k % 13 != 4)
            s.partner_skill = {Text(std::u16string(pick(kAdjectives, k)) + u" " + pick(kNouns, k / 3)),
                               Text(std::u16string(pick(kAdjectivesJa, k)) + pick(kNounsJa, k / 3))};
        // Species with k % 17 == 9 (9, 26, 43, ...) have no first-activated text. Both strings
        // stay empty, and no rank-1 text is precomputed for them.
        if (k % 17 != 9)
            s.first_activated = {std::u16string(u"Rank {rank}: ") + pick(kEffects, k),
                                 std::u16string(u"ランク{rank}：") + pick(kEffectsJa, k)};
        // Only base pals and the eight non-elite humans are registered here, so
        // GetCharacterIDFromTribeID resolves each such tribe to exactly one CharacterID.
        data.character_of_tribe[s.tribe] = FName(s.id_text);
        data.base_pals.push_back(static_cast<int>(data.species.size()));
        add_species(data, std::move(s));
    }

    // Variant forms: their own CharacterID, their base's tribe; every other one has no name of
    // its own, so its displayed name is the one its tribe resolves to.
    for (int v = 0; v < 20; ++v) {
        // Bases are taken at every eighth base pal starting from index 3 (3, 11, ..., 155), so no
        // base pal has two variants.
        const Species& base = data.species[static_cast<std::size_t>(data.base_pals[static_cast<std::size_t>(v * 8 + 3)])];
        Species s;
        // The suffix cycles with v % 3, so v=4 appends "_Dark" to its base's id.
        s.id_text = base.id_text + pick(kVariantSuffix, v);
        s.tribe = base.tribe;
        s.is_pal = true;
        s.zukan = base.zukan;
        s.element = pick(kVariantElement, v);
        // Only even-numbered variants get a name; odd ones keep empty texts.
        if (v % 2 == 0)
            s.name = {Text(base.name[0].ToString() + pick(kVariantName, v)),
                      Text(base.name[1].ToString() + pick(kVariantNameJa, v))};
        // Variants share their base's partner skill and first-activated texts.
        s.partner_skill = base.partner_skill;
        s.first_activated = base.first_activated;
        data.variants.push_back(static_cast<int>(data.species.size()));
        add_species(data, std::move(s));
    }

    // Pals whose tribe the utility cannot resolve (EPalTribeID None): the species check falls
    // back to their own CharacterID.
    for (int t = 0; t < 2; ++t) {
        Species s;
        // These species never set `tribe`, so the table lookup by tribe cannot lead back to them.
        s.id_text = t == 0 ? u"GrassBoss_Prototype" : u"SkyWhale_Ancient";
        s.is_pal = true;
        // Numbers 161 and 162 follow directly after the 160 base pals' numbers.
        s.zukan = 161 + t;
        s.element = t == 0 ? Leaf : Water;
        s.name = {Text(t == 0 ? u"Verdanté Prime" : u"Ancient Skywhale"), Text(t == 0 ? u"原初の森王" : u"古代ソラクジラ")};
        s.first_activated = {u"Rank {rank}: aura of the ancients", u"ランク{rank}：太古のオーラ"};
        data.tribeless_pals.push_back(static_cast<int>(data.species.size()));
        add_species(data, std::move(s));
    }

    // Humans: no catalogue number, no species name, no partner skill.
    for (int h = 0; h < 10; ++h) {
        Species s;
        // h=8 and h=9 map back to humans 0 and 1; for example, h=8 gives "Hunter_Rifle_Elite".
        const int tribe_human = h < 8 ? h : h - 8;
        s.id_text = h < 8 ? std::u16string(kHumans[h]) : std::u16string(kHumans[tribe_human]) + u"_Elite";
        // Human tribes follow the pal tribes, so h=8 shares tribe 161 with Hunter_Rifle.
        s.tribe = static_cast<uint8>(kBasePals + 1 + tribe_human);
        // Elites are not registered, so their shared tribe still resolves to the non-elite
        // CharacterID.
        if (h < 8) data.character_of_tribe[s.tribe] = FName(s.id_text);
        data.humans.push_back(static_cast<int>(data.species.size()));
        add_species(data, std::move(s));
    }

    // Rank-1 texts are formatted once here so that rank 1 lookups can return a stored Text; "Rank
    // {rank}: aura of the ancients" becomes "Rank 1: aura of the ancients".
    for (Species& s : data.species)
        for (int c = 0; c < 2; ++c)
            if (!s.first_activated[c].empty()) s.first_activated_rank1[c] = Text(format_rank(s.first_activated[c], 1));

    // Index 0 is never named and keeps empty texts in both cultures.
    data.waza_names.resize(kWazaCount);
    for (int id = 1; id < kWazaCount; ++id) {
        if (id > 116) continue;  // unused ids: no name in any culture
        // For id 20, element is 2 and move is 2, giving "Aqua Wave" and "水流ウェーブ". For ids up to
        // 116, move stays at most 12, so it never wraps the 13 move names.
        const std::size_t element = static_cast<std::size_t>(id) % 9;
        const std::size_t move = static_cast<std::size_t>(id) / 9;
        data.waza_names[static_cast<std::size_t>(id)][0] = Text(std::u16string(kElementWords[element]) + u" " + pick(kMoves, move));
        // Ids 101 to 110 are not translated.
        if (id < 101 || id > 110)
            data.waza_names[static_cast<std::size_t>(id)][1] = Text(std::u16string(kElementWordsJa[element]) + pick(kMovesJa, move));
    }

    constexpr const char16_t* kLevels[] = {u"up1", u"up2", u"down1"};
    constexpr const char16_t* kLevelNames[] = {u" Boost I", u" Boost II", u" Drop"};
    constexpr const char16_t* kLevelNamesJa[] = {u"アップ1", u"アップ2", u"ダウン"};
    // There are 14 stats times 3 levels, giving 42 skills. For example, Attack with up1 becomes id
    // "PAL_Attack_up1", named "Attack Boost I" and "攻撃アップ1".
    for (std::size_t stat = 0; stat < std::size(kStats); ++stat)
        for (std::size_t level = 0; level < 3; ++level) {
            PassiveSkill p;
            p.id = FName(std::u16string(u"PAL_") + kStats[stat] + u"_" + kLevels[level]);
            p.name = {Text(std::u16string(kStats[stat]) + kLevelNames[level]), Text(std::u16string(kStatsJa[stat]) + kLevelNamesJa[level])};
            data.passive_by_name.emplace(name_key(p.id), static_cast<int>(data.passives.size()));
            data.passives.push_back(std::move(p));
        }
    PassiveSkill unused;  // a skill the game never named
    // Registered by id only, so a lookup finds the skill but both of its names are empty.
    unused.id = FName(u"PAL_Test_Unused");
    data.passive_by_name.emplace(name_key(unused.id), static_cast<int>(data.passives.size()));
    data.passives.push_back(std::move(unused));
    return data;
}

// --- parameter access -----------------------------------------------------------------------

template <class T>
T& at(uint8* parms, const FProperty* p) {
    // The caller must choose a T whose layout matches the property at that offset; nothing checks
    // the type.
    return *reinterpret_cast<T*>(parms + p->GetOffset_Internal());
}

UObject* object_at(uint8* parms, const FProperty* p) {
    // Reads an object parameter through its object property, rather than as a raw pointer.
    return static_cast<const FObjectPropertyBase*>(p)->GetObjectPropertyValue(parms + p->GetOffset_Internal());
}

void write_bool(uint8* parms, const FBoolProperty* p, bool value) {
    // A bool property can be a bitfield sharing its byte with other bools, so only the bits in its
    // field mask are changed and the rest of the byte is kept.
    uint8& byte = parms[p->GetOffset_Internal() + p->GetByteOffset()];
    byte = static_cast<uint8>((byte & ~p->GetFieldMask()) | (value ? p->GetFieldMask() : 0));
}

FProperty* world_context_parameter(UFunction* f) {
    // The world-context parameter tells the text functions which culture to answer in.
    return add_object_property(f, u"WorldContextObject", object_class(), kConstObjectIn);
}

FEnumProperty* enum_inner(std::u16string_view name, UEnum* enumeration) {
    // With no owner, the property is not added to any struct; it serves as the element type of an
    // array property.
    return add_enum_property(nullptr, name, enumeration);  // no owner: an element property
}

// A function's parameters, filled in as they are declared after the function itself.
struct Params {
    // Holds up to four parameter properties. The text functions fix slot 0 as the world context
    // and slot 3 as the out text, with keys in slots 1 and 2.
    FProperty* p[4] = {};
};

// Defines a native function whose body reads its parameters through `Params`; `declare` adds
// the parameters in declaration order (return value last).
template <class Declare, class Body>
UFunction* game_function(UClass* owner, std::u16string_view name, EFunctionFlags flags, Declare declare, Body body) {
    // The Params are shared between the body lambda and the declare step, so properties added
    // after the function is defined are visible to the body at call time.
    auto params = std::make_shared<Params>();
    UFunction* f = define_function(owner, name, flags, [params, body](UObject* self, uint8* parms) {
        // With no parameter buffer the body is skipped, since every body reads or writes through
        // `parms`.
        if (parms) body(self, parms, *params);
    });
    // Parameters are declared after `define_function` because they are added to the function
    // object it returns, in declaration order with the return value last.
    declare(f, *params);
    return f;
}

}  // namespace

Culture culture_from(std::string_view name) {
    // Only "en" and "ja" map to a culture; any other name, such as "fr", gives Culture::none.
    if (name == "en") return Culture::en;
    if (name == "ja") return Culture::ja;
    return Culture::none;
}

// Only the first `{rank}` is replaced. With rank 12, "Rank {rank}: aura of the ancients" becomes
// "Rank 12: aura of the ancients", and a negative rank keeps its minus sign.
std::u16string format_rank(const std::u16string& pattern, int64 rank) {
    static constexpr std::u16string_view kField = u"{rank}";
    std::u16string out = pattern;
    const std::size_t at = out.find(kField);
    // A pattern without the field is returned unchanged, whatever the rank.
    if (at == std::u16string::npos) return out;
    const std::string digits = std::to_string(rank);
    // The digits from `std::to_string` are ASCII, so widening each char to char16_t keeps them
    // intact.
    return out.replace(at, kField.size(), std::u16string(digits.begin(), digits.end()));
}

// Default means sort type byte 0, the descending bit clear and no element filter. The sort type is
// read as a single byte at its offset.
bool PalboxGame::is_default_sort_info(const void* value) const {
    const auto* base = static_cast<const uint8*>(value);
    const auto& elements = *reinterpret_cast<const layout::ScriptArray*>(base + sort_elements->GetOffset_Internal());
    const uint8 descending = base[sort_descending->GetOffset_Internal() + sort_descending->GetByteOffset()] & sort_descending->GetFieldMask();
    return base[sort_type->GetOffset_Internal()] == 0 && descending == 0 && elements.ArrayNum == 0;
}

bool PalboxGame::matches_sort_info(const void* sort_value, const void* save_value) const {
    const auto* sort = static_cast<const uint8*>(sort_value);
    const auto& elements = *reinterpret_cast<const layout::ScriptArray*>(sort + sort_elements->GetOffset_Internal());
    // An empty element filter matches every saved creature.
    if (elements.ArrayNum == 0) return true;
    const FName character = *reinterpret_cast<const layout::Name*>(static_cast<const uint8*>(save_value) + save_character_id->GetOffset_Internal());
    const Species* species = data.find(character);
    // An unknown CharacterID counts as element None, so it matches only a filter that lists None.
    const uint8 element = species ? species->element : static_cast<uint8>(None);
    const auto* wanted = static_cast<const uint8*>(elements.Data);
    // Each filter entry is one enum byte; a filter of [Fire, Ice] matches a species whose element
    // is Ice.
    for (int32 i = 0; i < elements.ArrayNum; ++i)
        if (wanted[i] == element) return true;
    return false;
}

// Order matters here. The catalogue comes first, then the enums and structs that properties refer
// to, then the classes, and finally functions whose parameters use those types.
std::shared_ptr<PalboxGame> build_palbox_game(const Game& game) {
    auto shared = std::make_shared<PalboxGame>();
    PalboxGame& g = *shared;
    // Function bodies capture this raw pointer rather than the shared pointer, so they hold no
    // reference, and the returned object must stay alive while the functions can be called.
    PalboxGame* self = shared.get();
    g.data = make_catalogue();
    UObject* pal = game.pal_package;

    // Enums and structs.
    g.tribe_enum = define_enum(pal, u"EPalTribeID");
    g.waza_enum = define_enum(pal, u"EPalWazaID");
    g.element_enum = define_enum(pal, u"EPalElementType");
    g.gender_enum = define_enum(pal, u"EPalGenderType");
    g.sort_type_enum = define_enum(pal, u"EPalCharacterContainerSortType");

    // Guid is placed in the CoreUObject script package rather than in the game package, and is
    // laid out as four uint32 members.
    g.guid = define_struct(create_package(u"/Script/CoreUObject"), u"Guid");
    g.guid_members = {add_property<FUInt32Property>(g.guid, u"A"), add_property<FUInt32Property>(g.guid, u"B"),
                      add_property<FUInt32Property>(g.guid, u"C"), add_property<FUInt32Property>(g.guid, u"D")};

    g.instance_id = define_struct(pal, u"PalInstanceID");
    g.id_player = add_struct_property(g.instance_id, u"PlayerUId", g.guid);
    g.id_instance = add_struct_property(g.instance_id, u"InstanceId", g.guid);
    // DebugName is declared for layout only; nothing in this file reads it.
    add_property<FStrProperty>(g.instance_id, u"DebugName");

    g.save_parameter = define_struct(pal, u"PalIndividualCharacterSaveParameter");
    g.save_character_id = add_property<FNameProperty>(g.save_parameter, u"CharacterID");
    g.save_nickname = add_property<FStrProperty>(g.save_parameter, u"NickName");
    g.save_level = add_property<FIntProperty>(g.save_parameter, u"Level");
    g.save_gender = add_enum_property(g.save_parameter, u"Gender", g.gender_enum);
    // EquipWaza holds waza enum bytes, which GetEquipableWaza copies out whole.
    g.save_equip_waza = add_array_property(g.save_parameter, u"EquipWaza", enum_inner(u"EquipWaza", g.waza_enum));
    g.save_passives = add_array_property(g.save_parameter, u"PassiveSkillList", make_inner_property<FNameProperty>(u"PassiveSkillList"));

    g.sort_info = define_struct(pal, u"PalCharacterContainerSortInfo");
    g.sort_type = add_enum_property(g.sort_info, u"SortType", g.sort_type_enum);
    g.sort_descending = add_property<FBoolProperty>(g.sort_info, u"bSortDescending");
    // FilterElementTypes holds element enum bytes, which `matches_sort_info` compares one by one
    // against a species' element.
    g.sort_elements = add_array_property(g.sort_info, u"FilterElementTypes", enum_inner(u"FilterElementTypes", g.element_enum));

    // Classes, members first (a class's properties come before anything derives from it).
    g.parameter_class = define_class(pal, u"PalIndividualCharacterParameter");
    // The parameter object stores its save data inline as a struct, which `save_of` locates by
    // this property's offset.
    g.parameter_save = add_struct_property(g.parameter_class, u"SaveParameter", g.save_parameter);
    g.parameter_id = add_struct_property(g.parameter_class, u"IndividualId", g.instance_id);

    g.handle_class = define_class(pal, u"PalIndividualCharacterHandle");
    g.handle_id = add_struct_property(g.handle_class, u"ID", g.instance_id);
    g.handle_parameter = add_object_property(g.handle_class, u"CachedIndividualParameter", g.parameter_class);

    g.slot_class = define_class(pal, u"PalIndividualCharacterSlot");
    g.slot_handle = add_object_property(g.slot_class, u"Handle", g.handle_class);
    g.slot_parameter = add_object_property(g.slot_class, u"ReplicateIndividualParameter", g.parameter_class);
    g.slot_handle_id = add_struct_property(g.slot_class, u"ReplicateHandleID", g.instance_id);

    g.container_class = define_class(pal, u"PalIndividualCharacterContainer");
    // The inner object property is typed to the slot class before the array is added, so the array
    // holds slot objects.
    g.container_slots = add_array_property(g.container_class, u"SlotArray",
                                           [&] {
                                               auto* inner = make_inner_property<FObjectProperty>(u"SlotArray");
                                               set_property_class(inner, g.slot_class);
                                               return inner;
                                           }());
    // This class reuses the name SlotArray but holds ints rather than slot objects.
    g.broken_container_class = define_class(pal, u"PalIndividualCharacterSlotIndexContainer");
    g.broken_container_slots = add_array_property(g.broken_container_class, u"SlotArray", make_inner_property<FIntProperty>(u"SlotArray"));

    g.storage_class = define_class(pal, u"PalBoxStorage");
    g.storage_target = add_object_property(g.storage_class, u"TargetContainer", g.container_class);
    g.storage_slots_per_page = add_property<FIntProperty>(g.storage_class, u"SlotNumInPage");

    g.transient_data_class = define_class(pal, u"PalHUDServiceTransientData");
    g.transient_search_info = add_struct_property(g.transient_data_class, u"PalStorageSearchInfo", g.sort_info);
    g.hud_service_class = define_class(pal, u"PalHUDService");
    g.hud_transient = add_object_property(g.hud_service_class, u"TransientData", g.transient_data_class);

    g.database_class = define_class(pal, u"PalDatabaseCharacterParameter");
    // The world-context class is defined with no members; it only serves as a class for
    // world-context objects.
    g.world_context_class = define_class(pal, u"PalPlayerController");

    // Why the functions read everything from their objects and arguments: several boxes share
    // these classes, so the only per-box state a function consults is the culture of the world
    // context it is given.

    // --- the handle ---
    game_function(
        g.handle_class, u"GetIndividualID", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_struct_property(f, u"ReturnValue", g.instance_id, kReturn); },
        [self](UObject* handle, uint8* parms, Params& a) {
            // Copies the whole instance-id struct from the handle into the return slot, using the
            // property's own copy.
            a.p[0]->CopyCompleteValue(parms + a.p[0]->GetOffset_Internal(), self->handle_id->ContainerPtrToValuePtr<void>(handle));
        });
    game_function(
        g.handle_class, u"TryGetIndividualParameter", kMember | FUNC_Const,
        [&](UFunction* f, Params& a) { a.p[0] = add_object_property(f, u"ReturnValue", g.parameter_class, kReturn); },
        [self](UObject* handle, uint8* parms, Params& a) {
            // Returns the handle's cached parameter object, which may be null.
            UObject* parameter = self->handle_parameter->GetObjectPropertyValue(self->handle_parameter->ContainerPtrToValuePtr<void>(handle));
            at<UObject*>(parms, a.p[0]) = parameter;
        });

    // --- the slot: its creature's handle, or none ---
    game_function(
        g.slot_class, u"IsEmpty", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FBoolProperty>(f, u"ReturnValue", kReturn); },
        [self](UObject* slot, uint8* parms, Params& a) {
            // A slot counts as empty exactly when its Handle is null.
            const UObject* handle = self->slot_handle->GetObjectPropertyValue(self->slot_handle->ContainerPtrToValuePtr<void>(slot));
            write_bool(parms, static_cast<FBoolProperty*>(a.p[0]), handle == nullptr);
        });
    game_function(
        g.slot_class, u"GetHandle", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_object_property(f, u"ReturnValue", g.handle_class, kReturn); },
        [self](UObject* slot, uint8* parms, Params& a) {
            at<UObject*>(parms, a.p[0]) = self->slot_handle->GetObjectPropertyValue(self->slot_handle->ContainerPtrToValuePtr<void>(slot));
        });
    // A handle stands for a creature: never empty.
    game_function(
        g.handle_class, u"IsEmpty", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FBoolProperty>(f, u"ReturnValue", kReturn); },
        [](UObject*, uint8* parms, Params& a) { write_bool(parms, static_cast<FBoolProperty*>(a.p[0]), false); });

    // --- the individual parameter ---
    auto save_of = [self](UObject* parameter) { return self->parameter_save->ContainerPtrToValuePtr<uint8>(parameter); };
    // Reads the CharacterID name stored in the parameter's inline SaveParameter struct; the
    // database and tribe lookups key on it.
    auto character_of = [self, save_of](UObject* parameter) {
        return FName(*reinterpret_cast<const layout::Name*>(save_of(parameter) + self->save_character_id->GetOffset_Internal()));
    };
    game_function(
        g.parameter_class, u"GetIndividualID", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_struct_property(f, u"ReturnValue", g.instance_id, kReturn); },
        [self](UObject* parameter, uint8* parms, Params& a) {
            a.p[0]->CopyCompleteValue(parms + a.p[0]->GetOffset_Internal(), self->parameter_id->ContainerPtrToValuePtr<void>(parameter));
        });
    game_function(
        g.parameter_class, u"GetTribeID", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_enum_property(f, u"ReturnValue", g.tribe_enum, kReturn); },
        [self, character_of](UObject* parameter, uint8* parms, Params& a) {
            // An unknown CharacterID yields tribe 0; a known species yields whatever tribe it was
            // given.
            const Species* species = self->data.find(character_of(parameter));
            at<uint8>(parms, a.p[0]) = species ? species->tribe : 0;
        });
    game_function(
        g.parameter_class, u"GetCharacterID", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FNameProperty>(f, u"ReturnValue", kReturn); },
        [character_of](UObject* parameter, uint8* parms, Params& a) { at<layout::Name>(parms, a.p[0]) = character_of(parameter); });
    game_function(
        g.parameter_class, u"GetEquipableWaza", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_array_property(f, u"ReturnValue", enum_inner(u"ReturnValue", g.waza_enum), kReturn);
        },
        [self, save_of](UObject* parameter, uint8* parms, Params& a) {
            // Copies the saved EquipWaza array into the return value through the array property.
            a.p[0]->CopyCompleteValue(parms + a.p[0]->GetOffset_Internal(), save_of(parameter) + self->save_equip_waza->GetOffset_Internal());
        });
    game_function(
        g.parameter_class, u"GetPassiveSkillList", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_array_property(f, u"ReturnValue", make_inner_property<FNameProperty>(u"ReturnValue"), kReturn);
        },
        [self, save_of](UObject* parameter, uint8* parms, Params& a) {
            a.p[0]->CopyCompleteValue(parms + a.p[0]->GetOffset_Internal(), save_of(parameter) + self->save_passives->GetOffset_Internal());
        });
    game_function(
        g.parameter_class, u"GetNickNameWithOnlineID", kMember | FUNC_Const | FUNC_HasOutParms,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FStrProperty>(f, u"OutName", kOut); },
        [self, save_of](UObject* parameter, uint8* parms, Params& a) {
            // Writes the saved NickName into the out parameter.
            at<layout::String>(parms, a.p[0]) = *reinterpret_cast<const layout::String*>(save_of(parameter) + self->save_nickname->GetOffset_Internal());
        });
    game_function(
        g.parameter_class, u"GetSaveParameter", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_struct_property(f, u"ReturnValue", g.save_parameter, kReturn); },
        [save_of](UObject* parameter, uint8* parms, Params& a) {
            a.p[0]->CopyCompleteValue(parms + a.p[0]->GetOffset_Internal(), save_of(parameter));
        });

    // --- the character database ---
    game_function(
        g.database_class, u"GetIsPal", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_property<FNameProperty>(f, u"CharacterID", kIn);
            a.p[1] = add_property<FBoolProperty>(f, u"ReturnValue", kReturn);
        },
        [self](UObject*, uint8* parms, Params& a) {
            // Humans and unknown CharacterIDs both answer false.
            const Species* species = self->data.find(at<layout::Name>(parms, a.p[0]));
            write_bool(parms, static_cast<FBoolProperty*>(a.p[1]), species && species->is_pal);
        });
    game_function(
        g.database_class, u"GetZukanIndex", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_property<FNameProperty>(f, u"CharacterID", kIn);
            a.p[1] = add_property<FIntProperty>(f, u"ReturnValue", kReturn);
        },
        [self](UObject*, uint8* parms, Params& a) {
            const Species* species = self->data.find(at<layout::Name>(parms, a.p[0]));
            // Humans and unknown ids give 0, which is the same as the base pal whose catalogue
            // number is 0.
            at<int32>(parms, a.p[1]) = species && species->is_pal ? species->zukan : 0;
        });
    game_function(
        g.database_class, u"GetLocalizedCharacterName", kMember | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) {
            a.p[0] = world_context_parameter(f);
            a.p[1] = add_property<FNameProperty>(f, u"CharacterID", kIn);
            a.p[2] = add_property<FTextProperty>(f, u"ReturnValue", kReturn);
        },
        [self](UObject*, uint8* parms, Params& a) {
            // An unknown species or an unrecognized culture leaves the return value as it was.
            const Culture culture = self->culture_of(object_at(parms, a.p[0]));
            const Species* species = self->data.find(at<layout::Name>(parms, a.p[1]));
            if (species && culture != Culture::none) at<Text>(parms, a.p[2]) = species->name[static_cast<int>(culture)];
        });

    // --- the utility libraries (static functions on their default objects) ---
    game_function(
        game.pal_utility, u"GetCharacterIDFromTribeID", kStatic | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_enum_property(f, u"TribeID", g.tribe_enum, kIn);
            a.p[1] = add_property<FNameProperty>(f, u"ReturnValue", kReturn);
        },
        [self](UObject*, uint8* parms, Params& a) {
            // Because the table has 256 entries, any byte is in range. Tribe 161 gives
            // "Hunter_Rifle", while tribe 0 and tribes never registered give a default FName.
            at<layout::Name>(parms, a.p[1]) = self->data.character_of_tribe[at<uint8>(parms, a.p[0])];
        });
    game_function(
        game.pal_utility, u"IsMatchCharacterContainerSortInfo", kStatic | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) {
            a.p[0] = world_context_parameter(f);
            a.p[1] = add_struct_property(f, u"SortInfo", g.sort_info, kConstRefIn);
            a.p[2] = add_struct_property(f, u"SaveParameter", g.save_parameter, kConstRefIn);
            a.p[3] = add_property<FBoolProperty>(f, u"ReturnValue", kReturn);
        },
        [self](UObject*, uint8* parms, Params& a) {
            // The sort info and save parameter are read in place from the argument buffer at their
            // offsets.
            write_bool(parms, static_cast<FBoolProperty*>(a.p[3]),
                       self->matches_sort_info(parms + a.p[1]->GetOffset_Internal(), parms + a.p[2]->GetOffset_Internal()));
        });

    // Text functions of the UI utility: the text goes to an out parameter.
    auto text_function = [&](std::u16string_view name, auto declare_key, auto answer) {
        // Every text function takes the world context in slot 0 and its out text in slot 3, with
        // its key parameters in slots 1 and 2.
        game_function(
            game.pal_ui_utility, name, kStatic | FUNC_HasOutParms,
            [&](UFunction* f, Params& a) {
                a.p[0] = world_context_parameter(f);
                declare_key(f, a);
                a.p[3] = add_property<FTextProperty>(f, u"OutText", kOut);
            },
            [self, answer](UObject*, uint8* parms, Params& a) {
                const Culture culture = self->culture_of(object_at(parms, a.p[0]));
                // With no recognized culture, OutText is left untouched.
                if (culture == Culture::none) return;
                // `answer` returns a stored text to copy, or null when there is nothing to copy or
                // it has already written OutText itself.
                if (const Text* text = answer(parms, a, static_cast<int>(culture))) at<Text>(parms, a.p[3]) = *text;
            });
    };
    auto name_key_parameter = [](std::u16string_view name) {
        // Declares a single name key in slot 1, shared by the partner-skill and passive-skill
        // lookups.
        return [name](UFunction* f, Params& a) { a.p[1] = add_property<FNameProperty>(f, name, kIn); };
    };
    text_function(u"GetPartnerSkillName", name_key_parameter(u"CharacterID"),
                  [self](uint8* parms, Params& a, int culture) -> const Text* {
                      const Species* species = self->data.find(at<layout::Name>(parms, a.p[1]));
                      // Any known species returns its stored text, even when that text is empty,
                      // as it is for species without a partner skill.
                      return species ? &species->partner_skill[static_cast<std::size_t>(culture)] : nullptr;
                  });
    text_function(
        u"GetFormatedFirstActivatedInfoTextFixedRank",
        [](UFunction* f, Params& a) {
            a.p[1] = add_property<FNameProperty>(f, u"CharacterID", kIn);
            a.p[2] = add_property<FIntProperty>(f, u"Rank", kIn);
        },
        [self](uint8* parms, Params& a, int culture) -> const Text* {
            const Species* species = self->data.find(at<layout::Name>(parms, a.p[1]));
            if (!species) return nullptr;
            const int32 rank = at<int32>(parms, a.p[2]);
            const std::u16string& pattern = species->first_activated[static_cast<std::size_t>(culture)];
            // Rank 1 returns the precomputed text. An empty pattern also returns that slot, which
            // was never filled and so stays at its default.
            if (rank == 1 || pattern.empty()) return &species->first_activated_rank1[static_cast<std::size_t>(culture)];
            // Ranks other than the first are formatted when asked.
            at<Text>(parms, a.p[3]) = Text(format_rank(pattern, rank));
            // Null tells the wrapper not to overwrite the text just written; for example, rank 3
            // yields "Rank 3: aura of the ancients".
            return nullptr;
        });
    text_function(
        u"GetWazaName", [&](UFunction* f, Params& a) { a.p[1] = add_enum_property(f, u"WazaID", g.waza_enum, kIn); },
        [self](uint8* parms, Params& a, int culture) -> const Text* {
            const std::size_t id = at<uint8>(parms, a.p[1]);
            // Ids at or beyond kWazaCount leave OutText untouched. Ids in range but never named
            // give an empty text.
            return id < self->data.waza_names.size() ? &self->data.waza_names[id][static_cast<std::size_t>(culture)] : nullptr;
        });
    text_function(u"GetPassiveSkillName", name_key_parameter(u"SkillId"),
                  [self](uint8* parms, Params& a, int culture) -> const Text* {
                      // Unknown skill ids leave OutText untouched; PAL_Test_Unused gives an empty
                      // name.
                      const PassiveSkill* skill = self->data.find_passive(at<layout::Name>(parms, a.p[1]));
                      return skill ? &skill->name[static_cast<std::size_t>(culture)] : nullptr;
                  });
    game_function(
        game.pal_ui_utility, u"IsDefaultCharacterContainerSortInfo", kStatic | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) {
            a.p[0] = world_context_parameter(f);
            a.p[1] = add_struct_property(f, u"SortInfo", g.sort_info, kConstRefIn);
            a.p[2] = add_property<FBoolProperty>(f, u"ReturnValue", kReturn);
        },
        [self](UObject*, uint8* parms, Params& a) {
            write_bool(parms, static_cast<FBoolProperty*>(a.p[2]), self->is_default_sort_info(parms + a.p[1]->GetOffset_Internal()));
        });
    return shared;
}

Rewind mark_palbox_game(PalboxGame& g) {
    // Copies the four per-box fields now; calling the returned closure writes those copies back.
    // The catalogue and reflected types are not restored, and `g` is held by reference, so it must
    // outlive the closure.
    return [&g, cultures = g.cultures, game_culture = g.game_culture, next_box = g.next_box, latest_hud = g.latest_hud] {
        g.cultures = cultures;
        g.game_culture = game_culture;
        g.next_box = next_box;
        g.latest_hud = latest_hud;
    };
}

}  // namespace lumora::sim
