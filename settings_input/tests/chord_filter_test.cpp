/*
 * Drives the chord filter through the library's exported C functions and checks, poll by poll,
 * which reading the game receives on controller 0 and what take_chord answers. A table of timed
 * scenarios runs as one parameterised test. Each scenario commits its own chord when it names one,
 * then initialises, polls in order and checks take_chord wherever a step asks for it. Fixture
 * tests cover chord setup: the default chord, refusal of unset, equal or same-axis inputs, the old
 * chord still firing after a refusal, a pending chord being reset, the chord surviving shutdown,
 * and every first_/second_ export selecting its own input.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace lumora::settings_input::testing {
namespace {

constexpr std::uint16_t LT = button::left_thumb;
constexpr std::uint16_t RT = button::right_thumb;
constexpr std::uint16_t A = button::face_bottom;
constexpr std::uint16_t B = button::face_right;

// One poll of controller 0: at tick `at` the controller reads `raw` and the game must receive
// `game`; when `take_chord` is set, lumora_settings_input_take_chord is called after the poll
// and must answer it.
struct Step {
    // Passed to poll as the tick count. Within each scenario the ticks rise step by step, and the
    // filter's time windows are measured between them.
    std::uint64_t at;
    ControllerReading raw;
    ControllerReading game;
    // When empty, take_chord is not called, so the chord flag is left for a later step to see.
    std::optional<int> take_chord = std::nullopt;
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    // The chord to commit before the first poll; left_thumb + right_thumb when empty.
    int (*first)() = nullptr;
    int (*second)() = nullptr;

    // Lets gtest print a failing parameter by its name rather than as raw bytes.
    friend void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }
};

// The windows can be read off the cases. A partner that arrives 70 ms after the first input fires
// (1000 to 1070), but one at 71 ms does not. A lone chord input is hidden until its 70th ms. A
// release inside that window replays the input once at full strength, so a trigger at 100 comes
// back as 255. After a chord the game reads neutral for 2000 ms (until 3000), and inputs still
// held then stay hidden until they are released.
const std::vector<Scenario> kScenarios = {
    {"second input 70 ms after the first fires",
     {{1000, buttons(LT), kNeutral}, {1070, buttons(LT | RT), kNeutral, 1}}},
    {"second input 71 ms after the first does not fire and both reach the game",
     {{1000, buttons(LT), kNeutral}, {1071, buttons(LT | RT), buttons(LT | RT), 0}}},
    {"first input is hidden until the 70th ms and reaches the game from then on",
     {{1000, buttons(LT | A), buttons(A)},
      {1069, buttons(LT | A), buttons(A)},
      {1070, buttons(LT | A), buttons(LT | A)},
      {1200, buttons(LT), buttons(LT)},
      {1300, kNeutral, kNeutral},
      {1400, buttons(LT), kNeutral, 0}}},
    {"second chord input pressed first fires with the first",
     {{1000, buttons(RT), kNeutral}, {1040, buttons(LT | RT), kNeutral, 1}}},
    {"both inputs in one poll fire",
     {{1000, buttons(LT | RT | A), kNeutral, 1}}},
    {"quick tap is replayed once at full strength, then nothing",
     {{1000, buttons(LT), kNeutral},
      {1030, kNeutral, buttons(LT)},
      {1040, kNeutral, kNeutral},
      {1050, kNeutral, kNeutral, 0}}},
    {"quick tap of a trigger is replayed as a full pull",
     {{1000, triggers(100, 0), kNeutral},
      {1020, triggers(10, 0), triggers(255, 0)},
      {1030, triggers(10, 0), kNeutral},
      {1040, triggers(10, 0), triggers(10, 0), 0}},
     &lumora_settings_input_first_left_trigger,
     &lumora_settings_input_second_right_trigger},
    {"partner pressed right after a replay starts a new pending chord",
     {{1000, buttons(LT), kNeutral},
      {1010, kNeutral, buttons(LT)},
      {1020, buttons(RT | A), buttons(A)},
      {1080, buttons(LT | RT | A), kNeutral, 1}}},
    {"both inputs right after a replay fire",
     {{1000, buttons(LT), kNeutral}, {1010, kNeutral, buttons(LT)}, {1015, buttons(LT | RT), kNeutral, 1}}},
    {"stick directions form a chord",
     {{1000, sticks(0, 20000), kNeutral}, {1060, sticks(0, 20000, 0, -20000), kNeutral, 1}},
     &lumora_settings_input_first_left_stick_up,
     &lumora_settings_input_second_right_stick_down},
    {"controller is neutral for 2000 ms after a chord, then what is still held stays hidden",
     {{1000, buttons(LT | RT), kNeutral},
      {1500, buttons(A), kNeutral},
      {2999, buttons(B), kNeutral},
      {3000, buttons(LT | A), kNeutral},
      {3010, buttons(A | B), buttons(B)},
      {3020, kNeutral, kNeutral},
      {3030, buttons(A), buttons(A)}}},
    {"take_chord answers 1 once after a chord",
     {{1000, buttons(LT | RT), kNeutral, 1}, {1001, buttons(LT | RT), kNeutral, 0}}},
    {"the first poll 2000 ms after a chord clears its flag",
     {{1000, buttons(LT | RT), kNeutral},
      {2999, kNeutral, kNeutral},
      {3000, kNeutral, kNeutral, 0}}},
    {"the chord flag survives polls inside the hold",
     {{1000, buttons(LT | RT), kNeutral}, {2999, kNeutral, kNeutral, 1}}},
    {"input held past the window passes through until both are released",
     {{1000, buttons(RT), kNeutral},
      {1070, buttons(RT), buttons(RT)},
      {1100, buttons(LT | RT), buttons(LT | RT)},
      {1200, buttons(LT), buttons(LT)},
      {1300, kNeutral, kNeutral},
      {1310, buttons(LT), kNeutral},
      {1320, buttons(LT | RT), kNeutral, 1}}},
};

// Combines the library fixture with the parameter interface, so each scenario runs as its own test
// case.
class ChordFilterScenarioTest : public SettingsInputTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ChordFilterScenarioTest, GameReceivesTheFilteredReadings) {
    const Scenario& scenario = GetParam();
    // The chord is committed before initialize, which, as the first ChordSetup test shows, copies
    // the committed chord into every slot.
    if (scenario.first != nullptr) {
        scenario.first();
        scenario.second();
        ASSERT_EQ(lumora_settings_input_apply_chord(), 1);
    }
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step& step = scenario.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at) + " ms");
        // Only the reading of the returned record is compared; the packet number is not checked
        // here.
        EXPECT_EQ(poll(0, step.raw, step.at).reading, step.game);
        if (step.take_chord) {
            EXPECT_EQ(lumora_settings_input_take_chord(), *step.take_chord);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ChordFilterScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name;
                             // Test names may contain only letters, digits and underscores, so
                             // every other character becomes '_'. The unsigned char cast keeps
                             // isalnum defined for bytes above 127.
                             for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

using ChordSetupTest = SettingsInputTest;

// A committed default exists from load, but no slot watches it until initialize resets the slots
// to it.
TEST_F(ChordSetupTest, DefaultChordIsLeftThumbWithRightThumbAndNoSlotWatchesItBeforeInitialize) {
    SettingsInputState& state = library().state;
    EXPECT_EQ(state.committed_chord().first, InputCode::left_thumb);
    EXPECT_EQ(state.committed_chord().second, InputCode::right_thumb);
    for (std::size_t i = 0; i < kControllerSlots; ++i) {
        EXPECT_EQ(state.slot_snapshot(i).first_code, InputCode::none);
        EXPECT_EQ(state.slot_snapshot(i).second_code, InputCode::none);
    }
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    for (std::size_t i = 0; i < kControllerSlots; ++i) {
        EXPECT_EQ(state.slot_snapshot(i).first_code, InputCode::left_thumb);
        EXPECT_EQ(state.slot_snapshot(i).second_code, InputCode::right_thumb);
    }
}

TEST_F(ChordSetupTest, ApplyChordRefusesEqualInputsAndKeepsTheOldChord) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    lumora_settings_input_first_start();
    lumora_settings_input_second_start();
    // Choosing start for both inputs is refused because the two inputs are equal.
    EXPECT_EQ(lumora_settings_input_apply_chord(), 0);
    EXPECT_EQ(library().state.committed_chord().first, InputCode::left_thumb);
    EXPECT_EQ(library().state.committed_chord().second, InputCode::right_thumb);

    // The old chord still fires; start alone is just a button.
    EXPECT_EQ(poll(0, buttons(button::start), 1000).reading, buttons(button::start));
    // LT followed 10 ms later by LT|RT falls inside the 70 ms window, so the unchanged old chord
    // fires.
    EXPECT_EQ(poll(0, buttons(LT | RT), 1010).reading, kNeutral);
    EXPECT_EQ(lumora_settings_input_take_chord(), 1);
}

// Two directions of one stick axis can never be pressed together: refused like equal inputs.
TEST_F(ChordSetupTest, ApplyChordRefusesTwoDirectionsOfTheSameStickAxis) {
    struct Pair {
        InputCode first;
        InputCode second;
        bool applied;
    };
    // The first five pairs are opposite directions of one axis, in either order, and are refused.
    // The last four share a stick but not an axis, span both sticks, or mix a stick with a
    // trigger, and are accepted.
    const Pair pairs[] = {
        {InputCode::left_stick_up, InputCode::left_stick_down, false},
        {InputCode::left_stick_down, InputCode::left_stick_up, false},
        {InputCode::left_stick_left, InputCode::left_stick_right, false},
        {InputCode::right_stick_up, InputCode::right_stick_down, false},
        {InputCode::right_stick_right, InputCode::right_stick_left, false},
        {InputCode::left_stick_up, InputCode::left_stick_left, true},
        {InputCode::left_stick_up, InputCode::right_stick_up, true},
        {InputCode::left_stick_right, InputCode::right_stick_left, true},
        {InputCode::left_stick_up, InputCode::left_trigger, true},
    };
    SettingsInputState& state = library().state;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(::testing::Message() << int(p.first) << " with " << int(p.second));
        // A known chord is committed first, so each row is checked against face_top + back and not
        // against the previous row's result.
        state.set_candidate_first(InputCode::face_top);
        state.set_candidate_second(InputCode::back);
        ASSERT_TRUE(state.apply_chord());
        state.set_candidate_first(p.first);
        state.set_candidate_second(p.second);
        EXPECT_EQ(state.apply_chord(), p.applied);
        const Chord expected = p.applied ? Chord{p.first, p.second} : Chord{InputCode::face_top, InputCode::back};
        EXPECT_EQ(state.committed_chord().first, expected.first);
        EXPECT_EQ(state.committed_chord().second, expected.second);
    }
}

TEST_F(ChordSetupTest, ApplyChordRefusesAnUnsetInput) {
    SettingsInputState& state = library().state;
    state.set_candidate_first(InputCode::face_bottom);
    // This calls the state directly rather than the exports. The refusal leaves the load-time
    // default in place.
    state.set_candidate_second(InputCode::none);
    EXPECT_FALSE(state.apply_chord());
    EXPECT_EQ(state.committed_chord().first, InputCode::left_thumb);
}

TEST_F(ChordSetupTest, AppliedChordReplacesTheOldOneOnEverySlotAndSurvivesShutdown) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    lumora_settings_input_first_face_bottom();
    lumora_settings_input_second_face_right();
    ASSERT_EQ(lumora_settings_input_apply_chord(), 1);

    // With A + B committed, LT|RT on slot 2 passes as plain buttons, while A|B on slot 3 fires at
    // the same tick, which shows that every slot took the new chord.
    EXPECT_EQ(poll(2, buttons(LT | RT), 1000).reading, buttons(LT | RT));
    EXPECT_EQ(poll(3, buttons(A | B), 1000).reading, kNeutral);
    EXPECT_EQ(lumora_settings_input_take_chord(), 1);

    // shutdown clears each slot's chord but keeps the committed one, so the next initialize brings
    // face_bottom + face_right back.
    ASSERT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_EQ(library().state.slot_snapshot(0).first_code, InputCode::none);
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    EXPECT_EQ(library().state.slot_snapshot(0).first_code, InputCode::face_bottom);
    EXPECT_EQ(library().state.slot_snapshot(0).second_code, InputCode::face_right);
}

TEST_F(ChordSetupTest, ApplyChordResetsAPendingChord) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    // A lone first input moves the slot to pending and is hidden from the game.
    EXPECT_EQ(poll(0, buttons(LT), 1000).reading, kNeutral);
    ASSERT_EQ(library().state.slot_snapshot(0).chord_state, ChordState::pending);
    lumora_settings_input_first_left_thumb();
    lumora_settings_input_second_right_thumb();
    // Applying even the chord that is already committed resets every slot, which drops the pending
    // state to idle.
    ASSERT_EQ(lumora_settings_input_apply_chord(), 1);
    EXPECT_EQ(library().state.slot_snapshot(0).chord_state, ChordState::idle);
}

// Every first_/second_ export selects its own input, as first and as second, and a chord of it
// fires when the input and its partner are pressed together.
struct ChordExport {
    const char* suffix;
    int (*first)();
    int (*second)();
    InputCode code;
    ControllerReading pressed;
};

// Stringises the suffix for traces and pastes it into both export names and the InputCode, so one
// row cannot mix up its parts.
#define LUMORA_CHORD_EXPORT(suffix, reading)                                                        \
    ChordExport {                                                                                   \
        #suffix, &lumora_settings_input_first_##suffix, &lumora_settings_input_second_##suffix,    \
            InputCode::suffix, reading                                                              \
    }

// Row order sets the pairing used below. Rows 14 to 23 (the triggers and stick directions) meet
// button rows 2 to 11 and never each other, so no pair shares a trigger or an axis.
const ChordExport kChordExports[] = {
    LUMORA_CHORD_EXPORT(dpad_up, buttons(button::dpad_up)),
    LUMORA_CHORD_EXPORT(dpad_down, buttons(button::dpad_down)),
    LUMORA_CHORD_EXPORT(dpad_left, buttons(button::dpad_left)),
    LUMORA_CHORD_EXPORT(dpad_right, buttons(button::dpad_right)),
    LUMORA_CHORD_EXPORT(start, buttons(button::start)),
    LUMORA_CHORD_EXPORT(back, buttons(button::back)),
    LUMORA_CHORD_EXPORT(left_thumb, buttons(button::left_thumb)),
    LUMORA_CHORD_EXPORT(right_thumb, buttons(button::right_thumb)),
    LUMORA_CHORD_EXPORT(left_shoulder, buttons(button::left_shoulder)),
    LUMORA_CHORD_EXPORT(right_shoulder, buttons(button::right_shoulder)),
    LUMORA_CHORD_EXPORT(face_bottom, buttons(button::face_bottom)),
    LUMORA_CHORD_EXPORT(face_right, buttons(button::face_right)),
    LUMORA_CHORD_EXPORT(face_left, buttons(button::face_left)),
    LUMORA_CHORD_EXPORT(face_top, buttons(button::face_top)),
    LUMORA_CHORD_EXPORT(left_trigger, triggers(40, 0)),
    LUMORA_CHORD_EXPORT(right_trigger, triggers(0, 40)),
    LUMORA_CHORD_EXPORT(left_stick_up, sticks(0, 20000)),
    LUMORA_CHORD_EXPORT(left_stick_down, sticks(0, -20000)),
    LUMORA_CHORD_EXPORT(left_stick_left, sticks(-20000, 0)),
    LUMORA_CHORD_EXPORT(left_stick_right, sticks(20000, 0)),
    LUMORA_CHORD_EXPORT(right_stick_up, sticks(0, 0, 0, 20000)),
    LUMORA_CHORD_EXPORT(right_stick_down, sticks(0, 0, 0, -20000)),
    LUMORA_CHORD_EXPORT(right_stick_left, sticks(0, 0, -20000, 0)),
    LUMORA_CHORD_EXPORT(right_stick_right, sticks(0, 0, 20000, 0)),
};

// Readings of two inputs on different buttons, triggers or axes, pressed together.
ControllerReading together(const ControllerReading& a, const ControllerReading& b) {
    // OR-ing gives both inputs only because each pair sets different fields or different button
    // bits. Two values on the same field would blend into a third.
    return {static_cast<std::uint16_t>(a.buttons | b.buttons),
            static_cast<std::uint8_t>(a.left_trigger | b.left_trigger),
            static_cast<std::uint8_t>(a.right_trigger | b.right_trigger),
            static_cast<std::int16_t>(a.left_x | b.left_x),
            static_cast<std::int16_t>(a.left_y | b.left_y),
            static_cast<std::int16_t>(a.right_x | b.right_x),
            static_cast<std::int16_t>(a.right_y | b.right_y)};
}

TEST_F(ChordSetupTest, EveryInputExportSelectsItsInputAsFirstAndAsSecond) {
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    constexpr std::size_t count = std::size(kChordExports);
    // There is one row per input code, so the loop reaches every first_ and second_ export.
    static_assert(count == kInputCodeCount);
    std::uint64_t now = 10000;
    for (std::size_t i = 0; i < count; ++i) {
        const ChordExport& input = kChordExports[i];
        // Twelve rows on: a button for every trigger and stick direction, so both can be pressed.
        const ChordExport& partner = kChordExports[(i + count / 2) % count];
        for (bool input_first : {true, false}) {
            SCOPED_TRACE(std::string(input.suffix) + (input_first ? " as first" : " as second"));
            // The export answers 1 after storing its input as that half of the candidate.
            EXPECT_EQ(input_first ? input.first() : input.second(), 1);
            EXPECT_EQ(input_first ? partner.second() : partner.first(), 1);
            ASSERT_EQ(lumora_settings_input_apply_chord(), 1);
            const Chord committed = library().state.committed_chord();
            EXPECT_EQ(input_first ? committed.first : committed.second, input.code);
            EXPECT_EQ(input_first ? committed.second : committed.first, partner.code);

            // Both inputs pressed in a single poll fire at once, so the game reads neutral.
            EXPECT_EQ(poll(0, together(input.pressed, partner.pressed), now).reading, kNeutral);
            EXPECT_EQ(lumora_settings_input_take_chord(), 1);
            // Jumping 5000 ms goes past the 2000 ms post-chord hold. The neutral poll then
            // releases whatever was held, so the next pair starts from idle.
            now += 5000;
            poll(0, kNeutral, now++);
        }
    }
}

}  // namespace
}  // namespace lumora::settings_input::testing
