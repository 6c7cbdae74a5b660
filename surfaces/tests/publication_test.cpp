// Publication of a result page into the simulated Palbox list widget: what the widget shows
// afterwards for each shape of page and widget, and the failures that leave it untouched.

#include "lumora/surfaces/publication.hpp"

#include <functional>
#include <optional>

#include "fixture.hpp"
#include "host/hooks.hpp"

namespace surfaces_test {
namespace {

using lumora::surfaces::PublicationRequest;
using lumora::surfaces::publish_result_slots;

// Every box in this file has 90 slots; StorageGrew resizes to one more than this so the storage no
// longer matches the snapshot the query ran on.
constexpr int kBoxSlots = 90;

// How the page is expected to reach the widget. DirectFill means the publication writes the
// existing children and the slot map itself. SetCharacterSlots means the game's SetCharacterSlots
// received the page, which the surface records as set_character_slots().
enum class Path { DirectFill, SetCharacterSlots };

// One widget and page shape, with the page the widget must show afterwards.
struct PublishCase {
    const char* name;
    int tagged;         // creatures a query for "tagged" finds (the first ones of the box)
    // Page index put into the request. A negative index is read as page 0.
    std::int64_t page;
    const char* query;
    // Child widgets the surface starts with. `mapped` is the count of pairs already in its slot
    // map before publication.
    int children;
    int mapped;
    bool skip_direct_fill;
    // The path the case expects. The rows choose SetCharacterSlots whenever `mapped` is nonzero,
    // `skip_direct_fill` is set, or there are no children.
    Path path;
    int first_result;   // flat slot index of the first creature shown
    int results;        // creatures shown
};

// Lets gtest print a parameter by its name instead of dumping its bytes.
void PrintTo(const PublishCase& c, std::ostream* os) { *os << c.name; }

// Pages hold 30 entries here. SecondPageOfThirtyFive has 35 matches, so page 1 starts at flat slot
// 30 and shows 5. EmptyPagePastTheEnd asks page 3 of 12 matches and gets nothing.
// TwentyIntoEightChildren fills 8 children and leaves 12 for the game to add.
const PublishCase kPublishCases[] = {
    {"FullPage", 30, 0, "tagged", 30, 0, false, Path::DirectFill, 0, 30},
    {"TwelveOfThirty", 12, 0, "tagged", 30, 0, false, Path::DirectFill, 0, 12},
    {"TwentyIntoEightChildren", 20, 0, "tagged", 8, 0, false, Path::DirectFill, 0, 20},
    {"SecondPageOfThirtyFive", 35, 1, "tagged", 30, 0, false, Path::DirectFill, 30, 5},
    {"NegativePageReadsAsTheFirst", 12, -4, "tagged", 30, 0, false, Path::DirectFill, 0, 12},
    {"NonEmptySlotMap", 12, 0, "tagged", 30, 3, false, Path::SetCharacterSlots, 0, 12},
    {"SkipDirectFill", 12, 0, "tagged", 30, 0, true, Path::SetCharacterSlots, 0, 12},
    {"NoChildren", 12, 0, "tagged", 0, 0, false, Path::SetCharacterSlots, 0, 12},
    {"EmptyPagePastTheEnd", 12, 3, "tagged", 30, 0, false, Path::DirectFill, 0, 0},
    {"QueryWithoutTerms", 12, 0, " ,\xef\xbc\x8c ", 30, 0, false, Path::DirectFill, 0, 0},
    {"EmptyPageSkippingTheDirectFill", 12, 3, "tagged", 30, 0, true, Path::SetCharacterSlots, 0, 0},
};

// Fixture that gives each parameterized case a fresh SurfaceWorld.
class PublishCaseTest : public SurfaceWorld, public ::testing::WithParamInterface<PublishCase> {};

TEST_P(PublishCaseTest, TheWidgetShowsThePage) {
    const PublishCase& c = GetParam();
    build_box(kBoxSlots, c.tagged);
    // Builds the list widget with `children` children and `mapped` pre-existing pairs. The map is
    // copied next so the SetCharacterSlots path can prove its keys were not touched.
    ResultSurface surface(game, c.children, c.mapped);
    const std::vector<lumora::sim::SlotMapPair> map_before = surface.map();

    PublicationRequest request;
    request.surface = surface.widget();
    // Generation 1 matches the index built by build_box; OtherGeneration below shows that
    // generation 2 fails as "index not ready".
    request.generation = 1;
    request.category = lumora::query::SearchCategory::Name;
    request.query = widen(c.query);
    request.page = c.page;
    request.revision = revision();
    request.skip_direct_fill = c.skip_direct_fill;
    // error_text runs the call and returns the error text, or "<no error>" when it succeeds.
    ASSERT_EQ(error_text([&] { publish_result_slots(lumora::snapshot::snapshot_database(), request); }), "<no error>");

    std::vector<UObject*> expected;
    // Results are consecutive flat slots, since the tagged creatures are the first ones of the
    // box.
    for (int i = 0; i < c.results; ++i) expected.push_back(box->slot(c.first_result + i));
    const auto children = surface.children();

    // Fallback path: the page must reach the game unchanged, and the game's function shapes the
    // widget.
    if (c.path == Path::SetCharacterSlots) {
        ASSERT_TRUE(surface.set_character_slots().has_value());
        EXPECT_EQ(*surface.set_character_slots(), expected);
        // The game's own SetCharacterSlots shows the page as the direct fill would.
        ASSERT_EQ(children.size(), static_cast<std::size_t>(std::max(c.children, c.results)));
        for (std::size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i].slot, i < expected.size() ? expected[i] : nullptr) << "child " << i;
            EXPECT_EQ(children[i].visible, i < expected.size()) << "child " << i;
        }
        const auto map = surface.map();
        ASSERT_EQ(map.size(), map_before.size());
        // Only keys are compared: SetCharacterSlots must leave the slot map exactly as it was
        // before.
        for (std::size_t i = 0; i < map.size(); ++i) EXPECT_EQ(map[i].slot, map_before[i].slot);
        // Results past the existing children go to added() in order. With 0 children, all 12 go
        // there.
        const std::size_t shown = std::min(expected.size(), static_cast<std::size_t>(c.children));
        EXPECT_EQ(surface.added(), std::vector<UObject*>(expected.begin() + static_cast<std::ptrdiff_t>(shown), expected.end()));
        return;
    }

    // The direct fill never calls SetCharacterSlots.
    EXPECT_FALSE(surface.set_character_slots().has_value());
    // The fill writes at most one result per existing child. Children past the page are cleared to
    // null and hidden.
    const int shown = std::min(c.results, c.children);
    for (int i = 0; i < c.children; ++i) {
        SCOPED_TRACE("child " + std::to_string(i));
        EXPECT_EQ(children[static_cast<std::size_t>(i)].slot, i < shown ? expected[static_cast<std::size_t>(i)] : nullptr);
        EXPECT_EQ(children[static_cast<std::size_t>(i)].visible, i < shown);
    }
    const auto map = surface.map();
    // One map pair per filled child, keyed by slot and pointing at the child's index.
    ASSERT_EQ(map.size(), static_cast<std::size_t>(shown));
    for (int i = 0; i < shown; ++i) {
        EXPECT_EQ(map[static_cast<std::size_t>(i)].slot, expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(map[static_cast<std::size_t>(i)].child, i);
    }
    // Overflow results are handed on for the game to add. For TwentyIntoEightChildren, 8 are
    // filled, 12 are added, and the list ends with 20 children.
    const std::vector<UObject*> rest(expected.begin() + shown, expected.end());
    EXPECT_EQ(surface.added(), rest) << "slot objects beyond the children, in order";
    EXPECT_EQ(children.size(), static_cast<std::size_t>(std::max(c.children, c.results))) << "the game adds a child per added slot";
}

// Names each instantiated test after its case, so a failure reads as e.g.
// Publication/PublishCaseTest.FullPage/FullPage.
INSTANTIATE_TEST_SUITE_P(Publication, PublishCaseTest, ::testing::ValuesIn(kPublishCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures: each leaves the widget as it was and the snapshot unchanged.
struct FailureCase {
    // Each row breaks one precondition of publication and names the exact error text expected.
    const char* name;
    // Applied to the box after the index is built, so the snapshot no longer matches the live box.
    std::function<void(lumora::sim::Palbox&)> change;
    std::int64_t generation;
    // Added to the current revision. -1 makes the request carry an older revision than the index.
    std::int64_t revision_offset;
    const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Moving or clearing a creature on the page gives "slot is stale". A replaced container or a
// destroyed storage gives "context is stale". A slot array of the wrong element type fails its
// contract check, and a resized storage fails as "changed".
const FailureCase kFailureCases[] = {
    {"CreatureMovedAfterTheQuery", [](lumora::sim::Palbox& b) { b.move(3, 60); }, 1, 0, "query result slot is stale"},
    {"CreatureTakenOut", [](lumora::sim::Palbox& b) { b.clear(11); }, 1, 0, "query result slot is stale"},
    {"RevisionOneBelow", [](lumora::sim::Palbox&) {}, 1, -1, "query revision changed before publication"},
    {"OtherGeneration", [](lumora::sim::Palbox&) {}, 2, 0, "native Palbox search index is not ready"},
    {"ContainerReplaced", [](lumora::sim::Palbox& b) { b.set_target_container(nullptr); }, 1, 0, "query context is stale"},
    {"StorageDestroyed", [](lumora::sim::Palbox& b) { destroy_object(b.storage()); }, 1, 0, "query context is stale"},
    {"SlotArrayOfIntegers", [](lumora::sim::Palbox& b) { b.break_slot_array(); }, 1, 0, "slot array contract mismatch"},
    {"StorageGrew", [](lumora::sim::Palbox& b) { b.resize(kBoxSlots + 1); }, 1, 0, "query storage changed"},
};

class PublishFailureTest : public SurfaceWorld, public ::testing::WithParamInterface<FailureCase> {};

// Every failure must leave the widget in its starting state: null, visible children, an empty map,
// no fallback call and nothing added.
TEST_P(PublishFailureTest, FailsWithItsTextAndNoWidgetCall) {
    const FailureCase& c = GetParam();
    build_box(kBoxSlots, 12);
    ResultSurface surface(game, 30, 0);
    const auto& db = lumora::snapshot::snapshot_database();
    // Read before the change, to show that a failed publication neither bumps the index revision
    // nor alters its content.
    const std::uint64_t revision_before = db.index.revision();
    const std::uint64_t digest_before = db.index.content_digest();
    c.change(*box);

    PublicationRequest request;
    request.surface = surface.widget();
    request.generation = c.generation;
    request.category = lumora::query::SearchCategory::Name;
    request.query = u"tagged";
    request.revision = revision() + c.revision_offset;
    EXPECT_EQ(error_text([&] { publish_result_slots(db, request); }), c.error);

    for (const auto& child : surface.children()) {
        EXPECT_EQ(child.slot, nullptr);
        EXPECT_TRUE(child.visible);
    }
    EXPECT_TRUE(surface.map().empty());
    EXPECT_FALSE(surface.set_character_slots().has_value());
    EXPECT_TRUE(surface.added().empty());
    EXPECT_EQ(db.index.revision(), revision_before);
    EXPECT_EQ(db.index.content_digest(), digest_before);
}

INSTANTIATE_TEST_SUITE_P(Publication, PublishFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One stale entry rejects the page as a whole. Resolution never returns the 29 entries that still
// match.
TEST_F(SurfaceWorld, ACreatureMovedOutsideThePageStillRejectsTheWholePage) {
    build_box(kBoxSlots, 30);
    // Slot 29 holds the 30th match, the last entry of page 0; slot 89 is the box's last slot.
    box->move(29, 89);  // the last result's creature leaves; the other 29 are where they were
    auto& db = lumora::snapshot::snapshot_database();
    // Arguments after the query are page 0 and a page size of 30.
    const auto page = lumora::query::run_page_query(db.index, lumora::query::SearchCategory::Name, u"tagged", 0, 30);
    ASSERT_EQ(page.entries.size(), 30u);
    // Resolves entries to live slot objects for generation 1, checking each against the box.
    EXPECT_EQ(error_text([&] { lumora::surfaces::resolve_result_slots(db, 1, page.entries); }), "query result slot is stale");
}

// A page/slot coordinate that does not point back at the entry's own slot is rejected before any
// slot is read.
TEST_F(SurfaceWorld, ResultCoordinatesOutsideTheStorageAreStale) {
    build_box(kBoxSlots, 3);
    auto& db = lumora::snapshot::snapshot_database();
    auto entries = lumora::query::run_page_query(db.index, lumora::query::SearchCategory::Name, u"tagged", 0, 30).entries;
    ASSERT_EQ(entries.size(), 3u);
    const struct {
        std::int32_t page, slot;
    } coordinates[] = {{-1, 1}, {0, 0}, {0, 31}, {3, 1}, {0x7fffffff, 30}};
    for (const auto& coordinate : coordinates) {
        auto changed = entries;
        changed[1].page = coordinate.page;
        changed[1].slotIndex = coordinate.slot;
        EXPECT_EQ(error_text([&] { lumora::surfaces::resolve_result_slots(db, 1, changed); }), "query result coordinate is stale")
            << coordinate.page << "/" << coordinate.slot;
    }
    // Entry 2 keeps its coordinate but claims entry 0's creature. The coordinate check passes, so
    // the mismatch surfaces as a stale slot.
    auto other = entries;
    other[2].stableId = entries[0].stableId;
    EXPECT_EQ(error_text([&] { lumora::surfaces::resolve_result_slots(db, 1, other); }), "query result slot is stale");
    // The unchanged entries resolve to slots 0, 1 and 2 in order.
    EXPECT_EQ(lumora::surfaces::resolve_result_slots(db, 1, entries),
              (std::vector<UObject*>{box->slot(0), box->slot(1), box->slot(2)}));
}

// Errors raised by the fallback call become the publication's error instead of being swallowed.
TEST_F(SurfaceWorld, TheFallbackCallsErrorsFailThePublication) {
    build_box(kBoxSlots, 5);
    PublicationRequest request;
    // With no surface there is no receiver for the call.
    request.surface = nullptr;
    request.generation = 1;
    request.query = u"tagged";
    request.revision = revision();
    EXPECT_EQ(error_text([&] { publish_result_slots(lumora::snapshot::snapshot_database(), request); }),
              "function receiver is null");
    request.surface = box->storage();  // no "SetCharacterSlots" and no scroll list
    EXPECT_EQ(error_text([&] { publish_result_slots(lumora::snapshot::snapshot_database(), request); }),
              "required reflected function was not found");
}

// Puts the pair slot -> widget into the list's slot map, as the game's own code does.
void put_pair(ResultSurface& surface, UObject* slot, UObject* widget) {
    UObject* list = surface.widget();
    // Looks the map property up through the class chain by name. The cast assumes the list keeps
    // the game's map layout.
    const auto* property = static_cast<const FMapProperty*>(list->GetPropertyByNameInChain(u"CurrentPalBoxSlotMap"));
    void* map = property->ContainerPtrToValuePtr<void>(list);
    // AddUninitializedPair appends raw pair storage and returns its index; GetPairPtr turns that
    // index into the pair's address.
    uint8* pair = property->GetPairPtr(map, property->AddUninitializedPair(map));
    const auto* key = static_cast<const FObjectPropertyBase*>(property->GetKeyProp());
    const auto* value = static_cast<const FObjectPropertyBase*>(property->GetValueProp());
    // The new pair's memory is uninitialized, so key and value are initialized before any object
    // pointer is written into them.
    key->InitializeValue(pair);
    value->InitializeValue(pair + property->GetValueOffset());
    key->SetObjectPropertyValue(pair, slot);
    value->SetObjectPropertyValue(pair + property->GetValueOffset(), widget);
    // Rehash indexes the new key. Without it, the pair is stored but a lookup by slot would not
    // find it.
    property->Rehash(map);
}

// Game code run inside the direct fill (here a process-event pre-callback on its first "Setup")
// destroys a widget or puts a pair into the slot map. The fill then fails before any call on the
// gone widget or before writing beside the game's pair, the map is emptied, and the game's own
// SetCharacterSlots shows the page; a list destroyed under the fill fails the publication as
// stale. No call reaches a destroyed object.
struct FillFaultCase {
    const char* name;
    int children;
    int tagged;
    // Runs once, inside the process-event pre-callback of the first "Setup" call the fill makes.
    void (*during_first_setup)(ResultSurface&, lumora::sim::Palbox&);
    const char* error;
};

void PrintTo(const FillFaultCase& c, std::ostream* os) { *os << c.name; }

// Destroying a child, the scroll list used to add children, or pairing slot 0 with child 0 all end
// with the game's SetCharacterSlots showing the page. Only destroying the list itself fails.
const FillFaultCase kFillFaultCases[] = {
    {"ALaterChildDestroyed", 30, 12, [](ResultSurface& s, lumora::sim::Palbox&) { destroy_object(s.child(5)); },
     "<no error>"},
    {"TheSetUpChildDestroyed", 30, 12, [](ResultSurface& s, lumora::sim::Palbox&) { destroy_object(s.child(0)); },
     "<no error>"},
    {"TheScrollListDestroyedBeforeAddCharacterSlots", 8, 20,
     [](ResultSurface& s, lumora::sim::Palbox&) { destroy_object(s.scroll_list()); }, "<no error>"},
    {"APairPutIntoTheMap", 30, 12, [](ResultSurface& s, lumora::sim::Palbox& b) { put_pair(s, b.slot(0), s.child(0)); },
     "<no error>"},
    {"TheListDestroyed", 30, 12, [](ResultSurface& s, lumora::sim::Palbox&) { destroy_object(s.widget()); },
     "result surface is stale"},
};

class FillFaultTest : public SurfaceWorld, public ::testing::WithParamInterface<FillFaultCase> {};

TEST_P(FillFaultTest, TheGamesOwnFunctionShowsThePage) {
    const FillFaultCase& c = GetParam();
    build_box(kBoxSlots, c.tagged);
    ResultSurface surface(game, c.children, 0);
    bool fired = false;
    // The `fired` flag confines the fault to the first Setup; later Setup calls pass through
    // untouched.
    const host::GlobalCallbackId hook = host::Hook::RegisterProcessEventPreCallback(
        [&](host::CallbackIterationData&, UObject*, UFunction* function, void*) {
            if (fired || function->GetName() != u"Setup") return;
            fired = true;
            c.during_first_setup(surface, *box);
        },
        {false, false, u"Test", u"FillFault"});
    // A zero id means the hook was not registered, and the fault would then never fire.
    ASSERT_NE(hook, 0u);

    PublicationRequest request;
    request.surface = surface.widget();
    request.generation = 1;
    request.query = u"tagged";
    request.revision = revision();
    EXPECT_EQ(error_text([&] { publish_result_slots(lumora::snapshot::snapshot_database(), request); }), c.error);
    // Unregistered before the checks. The callback captures `surface` and `c` by reference and
    // must not outlive this test.
    host::Hook::UnregisterCallback(hook);
    EXPECT_TRUE(fired);
    // dead_calls records every process-event call that reached a destroyed object.
    EXPECT_TRUE(dead_calls().empty()) << dead_calls().size() << " calls on destroyed objects";
    if (std::string(c.error) != "<no error>") {
        EXPECT_FALSE(surface.set_character_slots().has_value());
        return;
    }

    std::vector<UObject*> expected;
    for (int i = 0; i < c.tagged; ++i) expected.push_back(box->slot(i));
    ASSERT_TRUE(surface.set_character_slots().has_value()) << "the fallback ran";
    EXPECT_EQ(*surface.set_character_slots(), expected);
    const auto map = surface.map();
    // A duplicate key would mean the fill wrote a second pair for the slot the game had already
    // put in.
    for (std::size_t i = 0; i < map.size(); ++i)
        for (std::size_t j = i + 1; j < map.size(); ++j) EXPECT_NE(map[i].slot, map[j].slot) << "a key twice";
    EXPECT_TRUE(map.empty()) << "the fill's pairs are taken back and SetCharacterSlots leaves the map alone";
    const auto children = surface.children();
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Destroyed children cannot be read. The page is checked on the children that survive.
        if (is_destroyed(children[i].widget)) continue;
        EXPECT_EQ(children[i].slot, i < expected.size() ? expected[i] : nullptr) << "child " << i;
        EXPECT_EQ(children[i].visible, i < expected.size()) << "child " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Publication, FillFaultTest, ::testing::ValuesIn(kFillFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first publication fills 12 children and 12 map pairs directly. With the map no longer empty,
// the second goes through SetCharacterSlots, which leaves the 12 pairs as they were.
TEST_F(SurfaceWorld, APublishedPageIsPublishedAgainOnlyAfterTheMapIsEmpty) {
    build_box(kBoxSlots, 12);
    ResultSurface surface(game, 30, 0);
    PublicationRequest request;
    request.surface = surface.widget();
    request.generation = 1;
    request.query = u"tagged";
    request.revision = revision();
    publish_result_slots(lumora::snapshot::snapshot_database(), request);
    ASSERT_EQ(surface.map().size(), 12u);
    publish_result_slots(lumora::snapshot::snapshot_database(), request);
    ASSERT_TRUE(surface.set_character_slots().has_value()) << "the filled map sends the second page to the game";
    EXPECT_EQ(surface.set_character_slots()->size(), 12u);
    EXPECT_EQ(surface.map().size(), 12u);
}

}  // namespace
}  // namespace surfaces_test
