#include <gtest/gtest.h>

#include "test_support.h"

namespace lumora::settings_input::testing {
namespace {

constexpr std::uint16_t LT = button::left_thumb;
constexpr std::uint16_t RT = button::right_thumb;
constexpr std::uint16_t A = button::face_bottom;
constexpr std::uint16_t B = button::face_right;
constexpr std::uint16_t X = button::face_left;

class ModalTest : public SettingsInputTest {
protected:
    void SetUp() override {
        SettingsInputTest::SetUp();
        ASSERT_EQ(lumora_settings_input_initialize(), 1);
    }
};

TEST_F(ModalTest, ModalGivesTheGameNeutralReadingsUnderOnePacketNumberWhileTheReadoutSeesAll) {
    fake_controller::set(0, buttons(A), 500);
    platform->set_tick(1000);
    ControllerStateRecord record;
    ASSERT_EQ(game_get_state(0, &record), 0u);
    ASSERT_EQ(record.reading, buttons(A));
    ASSERT_EQ(record.packet_number, 500u);

    EXPECT_EQ(lumora_settings_input_modal_on(), 1);
    const ControllerReading inputs[] = {buttons(B), buttons(LT | RT), triggers(255, 255), sticks(-32768, 32767),
                                        kNeutral, buttons(0xFFFF)};
    std::uint32_t modal_packet = 0;
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        SCOPED_TRACE(i);
        fake_controller::set(0, inputs[i], static_cast<std::uint32_t>(600 + i));
        platform->set_tick(1001 + i);
        ASSERT_EQ(game_get_state(0, &record), 0u);
        EXPECT_EQ(record.reading, kNeutral);
        if (i == 0) modal_packet = record.packet_number;
        EXPECT_EQ(record.packet_number, modal_packet);
    }
    // Entering the modal changed what the game sees once, so the number moved once.
    EXPECT_EQ(modal_packet, 501u);
    EXPECT_EQ(lumora_settings_input_state_0(), 0xF);
    EXPECT_EQ(lumora_settings_input_state_3(), 0xF);
    EXPECT_EQ(lumora_settings_input_take_chord(), 0);
}

TEST_F(ModalTest, StickHeldThroughTheEndOfTheModalIsHiddenUntilItReturnsWithinSevenThousand) {
    lumora_settings_input_modal_on();
    EXPECT_EQ(poll(0, sticks(3000, 32000), 1000).reading, kNeutral);
    ASSERT_EQ(lumora_settings_input_modal_off(), 1);
    EXPECT_EQ(poll(0, sticks(3000, 32000), 1010).reading, sticks(3000, 0));
    EXPECT_EQ(poll(0, sticks(3000, 12000), 1020).reading, sticks(3000, 0));
    EXPECT_EQ(poll(0, sticks(3000, 7001), 1030).reading, sticks(3000, 0));
    EXPECT_EQ(poll(0, sticks(3000, 7000), 1040).reading, sticks(3000, 7000));
    EXPECT_EQ(poll(0, sticks(3000, 32000), 1050).reading, sticks(3000, 32000));
}

TEST_F(ModalTest, ChordInputHeldThroughTheEndOfTheModalPassesThroughAfterRelease) {
    lumora_settings_input_modal_on();
    poll(0, buttons(LT), 1000);
    ASSERT_EQ(lumora_settings_input_modal_off(), 1);
    EXPECT_EQ(library().state.slot_snapshot(0).chord_state, ChordState::pass_through);
    // Still held: hidden by the baseline, and no chord can start from it.
    EXPECT_EQ(poll(0, buttons(LT | RT), 1010).reading, buttons(RT));
    EXPECT_EQ(lumora_settings_input_take_chord(), 0);
    EXPECT_EQ(poll(0, kNeutral, 1020).reading, kNeutral);
    EXPECT_EQ(poll(0, buttons(LT), 1030).reading, kNeutral);
    EXPECT_EQ(poll(0, buttons(LT | RT), 1040).reading, kNeutral);
    EXPECT_EQ(lumora_settings_input_take_chord(), 1);
}

TEST_F(ModalTest, ModalEndsAChordHoldEarly) {
    poll(0, buttons(LT | RT), 1000);
    lumora_settings_input_modal_on();
    poll(0, kNeutral, 1100);
    ASSERT_EQ(lumora_settings_input_modal_off(), 1);
    EXPECT_EQ(poll(0, buttons(A), 1200).reading, buttons(A));
}

TEST_F(ModalTest, WatchdogReleasesTheModalAfter2500MsWithoutHeartbeatAndDisablesTheChord) {
    platform->set_tick(1000);
    lumora_settings_input_modal_on();
    EXPECT_EQ(poll(0, buttons(A), 3499).reading, kNeutral);
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 0);

    // The poll at the deadline releases: the modal ends before this reading is filtered, so
    // only what was held at the last modal poll stays hidden.
    EXPECT_EQ(poll(0, buttons(A | B), 3500).reading, buttons(B));
    EXPECT_EQ(lumora_settings_input_heartbeat(), 0);
    EXPECT_EQ(lumora_settings_input_modal_off(), 0);
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 1);
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 0);
    EXPECT_EQ(lumora_settings_input_modal_off(), 1);

    // The chord is disabled: both inputs reach the game.
    EXPECT_EQ(poll(0, buttons(LT | RT), 3600).reading, buttons(LT | RT));
    EXPECT_EQ(lumora_settings_input_take_chord(), 0);
    poll(0, kNeutral, 3700);
    EXPECT_EQ(poll(0, buttons(LT | RT), 3800).reading, buttons(LT | RT));

    // apply_chord brings it back.
    ASSERT_EQ(lumora_settings_input_apply_chord(), 1);
    poll(0, kNeutral, 3900);
    EXPECT_EQ(poll(0, buttons(LT | RT), 4000).reading, kNeutral);
    EXPECT_EQ(lumora_settings_input_take_chord(), 1);
}

TEST_F(ModalTest, InitializeAlsoReenablesTheChordAfterAWatchdogRelease) {
    platform->set_tick(1000);
    lumora_settings_input_modal_on();
    poll(0, kNeutral, 4000);
    ASSERT_EQ(library().state.slot_snapshot(0).first_code, InputCode::none);
    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    // initialize cleared the released flag.
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 0);
    EXPECT_EQ(poll(0, buttons(LT | RT), 4100).reading, kNeutral);
    EXPECT_EQ(lumora_settings_input_take_chord(), 1);
}

TEST_F(ModalTest, HeartbeatMovesTheDeadline) {
    EXPECT_EQ(lumora_settings_input_heartbeat(), 0);
    platform->set_tick(1000);
    lumora_settings_input_modal_on();
    platform->set_tick(3000);
    EXPECT_EQ(lumora_settings_input_heartbeat(), 1);
    poll(0, kNeutral, 5499);
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 0);
    EXPECT_TRUE(library().state.slot_snapshot(0).modal);
    poll(0, kNeutral, 5500);
    EXPECT_FALSE(library().state.slot_snapshot(0).modal);
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 1);
}

TEST_F(ModalTest, APollOfAMissingControllerStillRunsTheWatchdog) {
    platform->set_tick(1000);
    lumora_settings_input_modal_on();
    platform->set_tick(3500);
    ControllerStateRecord record;
    EXPECT_EQ(game_get_state(2, &record), kDeviceNotConnected);
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 1);
}

TEST_F(ModalTest, ModalOffDisarmsTheWatchdog) {
    platform->set_tick(1000);
    lumora_settings_input_modal_on();
    ASSERT_EQ(lumora_settings_input_modal_off(), 1);
    poll(0, kNeutral, 10000);
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 0);
    EXPECT_EQ(lumora_settings_input_heartbeat(), 0);
}

TEST_F(ModalTest, ModalOnClearsAnUntakenRelease) {
    platform->set_tick(1000);
    lumora_settings_input_modal_on();
    poll(0, kNeutral, 3500);
    lumora_settings_input_modal_on();
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 0);
    EXPECT_EQ(lumora_settings_input_modal_off(), 1);
}

TEST_F(ModalTest, ShutdownEndsTheModalDisarmsTheWatchdogAndClearsARelease) {
    platform->set_tick(1000);
    lumora_settings_input_modal_on();
    poll(0, kNeutral, 3500);
    lumora_settings_input_modal_on();
    ASSERT_EQ(lumora_settings_input_shutdown(), 1);
    EXPECT_FALSE(library().state.watchdog_armed());
    EXPECT_EQ(lumora_settings_input_take_watchdog_release(), 0);
    for (std::size_t i = 0; i < kControllerSlots; ++i) {
        EXPECT_FALSE(library().state.slot_snapshot(i).modal);
        EXPECT_EQ(library().state.slot_snapshot(i).first_code, InputCode::none);
    }
}

// Packet numbering: each row is one poll of controller 1 with the real function's packet
// number and reading, and what the game must receive.
struct PacketStep {
    std::uint32_t real_packet;
    ControllerReading raw;
    ControllerReading game;
    std::uint32_t game_packet;
};

TEST_F(ModalTest, PacketNumberChangesExactlyWhenTheFilteredReadingChanges) {
    const PacketStep steps[] = {
        {70000, buttons(A), buttons(A), 70000},        // first poll: the real number
        {70000, buttons(A), buttons(A), 70000},
        {70010, buttons(A), buttons(A), 70000},        // real number moved, reading did not
        {70011, buttons(A | B), buttons(A | B), 70001},
        {70012, buttons(A | B | LT), buttons(A | B), 70001},  // chord input held back: no change
        {70013, buttons(A | B), buttons(A | B | LT), 70002},  // tap replayed
        {70014, buttons(A | B), buttons(A | B), 70003},
        {70014, kNeutral, kNeutral, 70004},
        {5, kNeutral, kNeutral, 70004},
    };
    std::uint64_t now = 1000;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        fake_controller::set(1, steps[i].raw, steps[i].real_packet);
        platform->set_tick(now += 10);
        ControllerStateRecord record;
        ASSERT_EQ(game_get_state(1, &record), 0u);
        EXPECT_EQ(record.reading, steps[i].game);
        EXPECT_EQ(record.packet_number, steps[i].game_packet);
    }
}

TEST_F(ModalTest, EachControllerNumbersItsOwnPackets) {
    fake_controller::set(0, buttons(A), 10);
    fake_controller::set(3, buttons(A), 900);
    ControllerStateRecord zero, three;
    ASSERT_EQ(game_get_state(0, &zero), 0u);
    ASSERT_EQ(game_get_state(3, &three), 0u);
    EXPECT_EQ(zero.packet_number, 10u);
    EXPECT_EQ(three.packet_number, 900u);
    fake_controller::set(0, buttons(B), 50);
    ASSERT_EQ(game_get_state(0, &zero), 0u);
    ASSERT_EQ(game_get_state(3, &three), 0u);
    EXPECT_EQ(zero.packet_number, 11u);
    EXPECT_EQ(three.packet_number, 900u);
}

// Between sessions the game reads the real function's numbers. The first poll of a new session
// may report the real number only for the real reading and only above every number the library
// reported before; otherwise it reports one past the highest number seen.
struct SessionStartCase {
    const char* name;
    std::uint32_t real_packet;  // what the real function answers at the new session's first poll
    ControllerReading raw;
    ControllerReading game;
    std::uint32_t game_packet;
};

TEST_F(ModalTest, NewSessionNeverReportsASeenNumberWithADifferentReading) {
    // The first session reported 100 to 103 while the real function was at 100 and 101.
    const SessionStartCase cases[] = {
        {"real number above all reported, real reading", 150, buttons(A), buttons(A), 150},
        {"real number the game saw from the real function, chord input held back", 150, buttons(LT), kNeutral, 151},
        {"real number the library reported before, real reading", 102, buttons(X), buttons(X), 104},
        {"real number below the library's, reading held back", 101, buttons(A | LT), buttons(A), 104},
    };
    for (const SessionStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lumora_settings_input_shutdown(), 1);
        reset_library_for_testing();
        ASSERT_EQ(lumora_settings_input_initialize(), 1);
        const std::pair<std::uint32_t, ControllerReading> first_session[] = {
            {100, kNeutral}, {101, buttons(A)}, {101, buttons(A | B)}, {101, buttons(B)}};
        std::uint32_t expected = 100;
        std::uint64_t now = 1000;
        for (const auto& [real, raw] : first_session) {
            fake_controller::set(0, raw, real);
            platform->set_tick(now += 100);
            ControllerStateRecord record;
            ASSERT_EQ(game_get_state(0, &record), 0u);
            ASSERT_EQ(record.packet_number, expected++);
        }
        ASSERT_EQ(lumora_settings_input_shutdown(), 1);

        // The game polls the real function in between, then a new session starts.
        ASSERT_EQ(lumora_settings_input_initialize(), 1);
        fake_controller::set(0, c.raw, c.real_packet);
        platform->set_tick(now += 100);
        ControllerStateRecord record;
        ASSERT_EQ(game_get_state(0, &record), 0u);
        EXPECT_EQ(record.reading, c.game);
        EXPECT_EQ(record.packet_number, c.game_packet);
        // Within the session the numbering goes on by one per change.
        fake_controller::set(0, kNeutral, c.real_packet + 7);
        platform->set_tick(now += 100);
        ASSERT_EQ(game_get_state(0, &record), 0u);
        EXPECT_EQ(record.packet_number, c.game_packet + 1);
    }
}

// A second initialize while hooked starts a session too; the game has seen only the library's
// numbers, and the new session's first number is not one of them.
TEST_F(ModalTest, SecondInitializeMovesPastTheNumbersAlreadyReported) {
    fake_controller::set(0, buttons(A), 40);
    ControllerStateRecord record;
    ASSERT_EQ(game_get_state(0, &record), 0u);
    fake_controller::set(0, buttons(B), 40);
    ASSERT_EQ(game_get_state(0, &record), 0u);
    ASSERT_EQ(record.packet_number, 41u);

    ASSERT_EQ(lumora_settings_input_initialize(), 1);
    fake_controller::set(0, buttons(A), 41);
    ASSERT_EQ(game_get_state(0, &record), 0u);
    EXPECT_EQ(record.reading, buttons(A));
    EXPECT_EQ(record.packet_number, 42u);
}

}  // namespace
}  // namespace lumora::settings_input::testing
