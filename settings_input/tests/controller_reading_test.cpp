/*
 * Checks the reading helpers against fixed data. A table gives each input code the weakest reading
 * that presses it, a reading just short of that, and what forcing the code on a neutral reading
 * yields, and the first tests drive is_pressed, force_code_on and remove_code over every row. The
 * baseline tests take a snapshot with take_baseline and feed a sequence of raw readings through
 * mask_with_baseline. They expect inputs held in the snapshot to stay hidden until released past a
 * threshold, and to be reported as usual after that.
 */
#include <gtest/gtest.h>

#include "controller_reading.h"
#include "test_support.h"

namespace lumora::settings_input::testing {
namespace {

// One row of the table. Its forced_on reading also marks the part of the reading the code owns:
// its button bit, its trigger, or its axis.
struct CodeCase {
    InputCode code;
    ControllerReading pressed;        // the weakest reading that presses the code
    ControllerReading not_pressed;    // just short of it
    ControllerReading forced_on;      // a neutral reading with the code forced fully on
};

// Each not_pressed reading keeps every other input at its extreme, so a code that looked at the
// wrong bit, trigger or axis would read as pressed. For example dpad_up uses 0xFFFE, and
// left_trigger uses 29 with the right trigger at 255. Thresholds are 30 for triggers and 16000 for
// stick directions. Forcing a code on gives 255 for a trigger and ±32767 for an axis.
const CodeCase kCodeCases[] = {
    {InputCode::dpad_up, buttons(0x0001), buttons(0xFFFE), buttons(0x0001)},
    {InputCode::dpad_down, buttons(0x0002), buttons(0xFFFD), buttons(0x0002)},
    {InputCode::dpad_left, buttons(0x0004), buttons(0xFFFB), buttons(0x0004)},
    {InputCode::dpad_right, buttons(0x0008), buttons(0xFFF7), buttons(0x0008)},
    {InputCode::start, buttons(0x0010), buttons(0xFFEF), buttons(0x0010)},
    {InputCode::back, buttons(0x0020), buttons(0xFFDF), buttons(0x0020)},
    {InputCode::left_thumb, buttons(0x0040), buttons(0xFFBF), buttons(0x0040)},
    {InputCode::right_thumb, buttons(0x0080), buttons(0xFF7F), buttons(0x0080)},
    {InputCode::left_shoulder, buttons(0x0100), buttons(0xFEFF), buttons(0x0100)},
    {InputCode::right_shoulder, buttons(0x0200), buttons(0xFDFF), buttons(0x0200)},
    {InputCode::face_bottom, buttons(0x1000), buttons(0xEFFF), buttons(0x1000)},
    {InputCode::face_right, buttons(0x2000), buttons(0xDFFF), buttons(0x2000)},
    {InputCode::face_left, buttons(0x4000), buttons(0xBFFF), buttons(0x4000)},
    {InputCode::face_top, buttons(0x8000), buttons(0x7FFF), buttons(0x8000)},
    {InputCode::left_trigger, triggers(30, 0), triggers(29, 255), triggers(255, 0)},
    {InputCode::right_trigger, triggers(0, 30), triggers(255, 29), triggers(0, 255)},
    {InputCode::left_stick_up, sticks(0, 16000), sticks(32767, 15999), sticks(0, 32767)},
    {InputCode::left_stick_down, sticks(0, -16000), sticks(-32768, -15999), sticks(0, -32767)},
    {InputCode::left_stick_left, sticks(-16000, 0), sticks(-15999, -32768), sticks(-32767, 0)},
    {InputCode::left_stick_right, sticks(16000, 0), sticks(15999, 32767), sticks(32767, 0)},
    {InputCode::right_stick_up, sticks(0, 0, 0, 16000), sticks(0, 32767, 32767, 15999), sticks(0, 0, 0, 32767)},
    {InputCode::right_stick_down, sticks(0, 0, 0, -16000), sticks(0, -32768, 0, -15999), sticks(0, 0, 0, -32767)},
    {InputCode::right_stick_left, sticks(0, 0, -16000, 0), sticks(-32768, 0, -15999, 0), sticks(0, 0, -32767, 0)},
    {InputCode::right_stick_right, sticks(0, 0, 16000, 0), sticks(32767, 0, 15999, 0), sticks(0, 0, 32767, 0)},
};

// is_pressed must accept the pressed reading and reject the not_pressed one. force_code_on on
// kNeutral must give exactly forced_on, which must then read as pressed.
TEST(InputCodeTest, EveryCodeIsPressedExactlyAtItsThresholdAndForcedFullyOn) {
    for (const CodeCase& c : kCodeCases) {
        // The code's integer value names the failing row.
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_TRUE(is_pressed(c.pressed, c.code));
        EXPECT_FALSE(is_pressed(c.not_pressed, c.code));
        ControllerReading forced = kNeutral;
        force_code_on(forced, c.code);
        EXPECT_EQ(forced, c.forced_on);
        EXPECT_TRUE(is_pressed(forced, c.code));
    }
}

TEST(InputCodeTest, RemovingACodeClearsOnlyItsButtonTriggerOrWholeAxis) {
    // Every button is held, both triggers are full, and each axis is deflected 20000 in some
    // direction, so each code has something to remove.
    const ControllerReading everything{0xFFFF, 255, 255, -20000, 20000, 20000, -20000};
    for (const CodeCase& c : kCodeCases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        ControllerReading reading = everything;
        remove_code(reading, c.code);
        EXPECT_FALSE(is_pressed(reading, c.code));
        // Removing a direction centres the axis, so the opposite direction is gone too, and
        // nothing else changes.
        ControllerReading expected = everything;
        // Only the part the code owns goes to zero. For left_stick_up, forced_on is sticks(0,
        // 32767), so only left_y is cleared, which also removes left_stick_down.
        expected.buttons = static_cast<std::uint16_t>(expected.buttons & ~c.forced_on.buttons);
        if (c.forced_on.left_trigger) expected.left_trigger = 0;
        if (c.forced_on.right_trigger) expected.right_trigger = 0;
        if (c.forced_on.left_x) expected.left_x = 0;
        if (c.forced_on.left_y) expected.left_y = 0;
        if (c.forced_on.right_x) expected.right_x = 0;
        if (c.forced_on.right_y) expected.right_y = 0;
        EXPECT_EQ(reading, expected);
    }
}

// With every input at its maximum, none is never pressed, and neither removing nor forcing it
// alters any field.
TEST(InputCodeTest, NoInputIsNeverPressedAndChangesNothing) {
    ControllerReading reading{0xFFFF, 255, 255, 32767, 32767, 32767, 32767};
    EXPECT_FALSE(is_pressed(reading, InputCode::none));
    const ControllerReading before = reading;
    remove_code(reading, InputCode::none);
    force_code_on(reading, InputCode::none);
    EXPECT_EQ(reading, before);
}

// Inputs at or over the thresholds count as held. Trigger 30 is held and 29 is not. Axes 16000 and
// -16000 give directions 1 and -1, while ±15999 give 0.
TEST(BaselineTest, TakesHeldButtonsTriggersAndDeflectedAxes) {
    const Baseline baseline = take_baseline({0x1040, 30, 29, 16000, -16000, 15999, -15999});
    EXPECT_EQ(baseline.buttons, 0x1040);
    EXPECT_TRUE(baseline.left_trigger_held);
    EXPECT_FALSE(baseline.right_trigger_held);
    EXPECT_EQ(baseline.axis_direction, (std::array<std::int8_t, 4>{1, -1, 0, 0}));
}

// Each row is one poll: the raw reading and what the game may see of it, with the baseline
// carried from row to row.
struct MaskStep {
    ControllerReading raw;
    ControllerReading visible;
};

// Rows run in order against the same Baseline. The trace gives the row index, counting from 0.
void run_mask_steps(Baseline baseline, std::initializer_list<MaskStep> steps) {
    int row = 0;
    for (const MaskStep& step : steps) {
        SCOPED_TRACE(row++);
        EXPECT_EQ(mask_with_baseline(step.raw, baseline), step.visible);
    }
}

// face_bottom, held when the baseline was taken, is hidden while held, even when face_right is
// added. After a neutral row, pressing it again shows.
TEST(BaselineTest, ButtonStaysHiddenUntilReleasedThenReportsNormally) {
    const ControllerReading a = buttons(button::face_bottom);
    const ControllerReading ab = buttons(button::face_bottom | button::face_right);
    run_mask_steps(take_baseline(a), {
                                         {a, kNeutral},
                                         {ab, buttons(button::face_right)},
                                         {kNeutral, kNeutral},
                                         {a, a},
                                     });
}

// The left trigger held at 200 reads 0 at 255 and at 30, while the unheld right trigger's 40
// passes through. At 29 it is released and shows, and afterwards even 200 shows.
TEST(BaselineTest, HeldTriggerReadsZeroUntilItDropsBelowThirty) {
    run_mask_steps(take_baseline(triggers(200, 0)), {
                                                        {triggers(255, 40), triggers(0, 40)},
                                                        {triggers(30, 0), triggers(0, 0)},
                                                        {triggers(29, 0), triggers(29, 0)},
                                                        {triggers(200, 0), triggers(200, 0)},
                                                    });
}

// left_y held at 32000 and right_y held at -32000 read as centred at ±20000 and still at ±7001. At
// ±7000 they are released. left_x 500 was never held, so it passes through.
TEST(BaselineTest, DeflectedAxisReadsCentredUntilBackWithinSevenThousand) {
    run_mask_steps(take_baseline(sticks(0, 32000, 0, -32000)), {
                                                                   {sticks(500, 20000, 0, -20000), sticks(500, 0, 0, 0)},
                                                                   {sticks(0, 7001, 0, -7001), kNeutral},
                                                                   {sticks(0, 7000, 0, -7000), sticks(0, 7000, 0, -7000)},
                                                                   {sticks(0, 32000, 0, -32000), sticks(0, 32000, 0, -32000)},
                                                               });
}

// left_x held at -30000 is released the moment it reads +30000, so returning to -30000 is reported
// rather than hidden again.
TEST(BaselineTest, AxisPushedToTheOtherSideIsReleasedAtOnce) {
    run_mask_steps(take_baseline(sticks(-30000, 0)), {
                                                         {sticks(30000, 0), sticks(30000, 0)},
                                                         {sticks(-30000, 0), sticks(-30000, 0)},
                                                     });
}

}  // namespace
}  // namespace lumora::settings_input::testing
