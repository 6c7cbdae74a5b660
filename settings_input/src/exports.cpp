/*
 * C-linkage entry points that wrap the process-wide si::library() object and si::platform(),
 * reporting results as ints (1 or 0 for yes/no calls). initialize starts a state session, prepares
 * keyboard watching and installs the interception; shutdown undoes all three. A chord is chosen
 * through one export per input code for its first and second input, then apply_chord is called.
 * Wider values are read back in pieces: seven state pieces, three function-key pieces and eight
 * 4-bit pieces of the escape press counter.
 */
#include "lumora_settings_input.h"

#include "library.h"

namespace si = lumora::settings_input;

namespace {

// Turns a bool into the 1 or 0 the exports return.
int as_result(bool value) { return value ? 1 : 0; }

// Once any window is watched, whichever thread watched it, every thread reads the counter; the
// calling thread matters only while none is watched (it may then watch its foreground window).
int escape_press_epoch(int piece) {
    si::SettingsInputLibrary& lib = si::library();
    // Returns 0 when the keyboard cannot be prepared, which the caller cannot tell apart from a
    // piece whose value is 0.
    if (!lib.keyboard.ensure(si::platform())) return 0;
    // Piece 0 to 7 selects one 4-bit group, lowest first: for a counter of 0x12345678, piece 1
    // gives 7 and piece 7 gives 1.
    return static_cast<int>((lib.keyboard.escape_presses() >> (4 * piece)) & 0xF);
}

}  // namespace

extern "C" {

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_initialize(void) {
    si::SettingsInputLibrary& lib = si::library();
    si::SettingsPlatform& platform = si::platform();
    // The session is begun before the keyboard and interception are set up; the keyboard result is
    // ignored, so the return value reports only whether install succeeded.
    lib.state.begin_session();
    lib.keyboard.ensure(platform);
    return as_result(lib.interception.install(platform));
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_shutdown(void) {
    si::SettingsInputLibrary& lib = si::library();
    si::SettingsPlatform& platform = si::platform();
    lib.state.end_session();
    // Success means the library can be unloaded: no window keeps its subclass procedure and no
    // poll can still reach the replacement.
    const bool keyboard_detached = lib.keyboard.detach(platform);
    const bool interception_removed = lib.interception.remove(platform);
    // Stored readings are forgotten only after the interception is gone, so no poll can use them
    // afterwards.
    if (interception_removed) lib.state.forget_readings();
    return as_result(keyboard_detached && interception_removed);
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_is_hooked(void) {
    return as_result(si::library().interception.hooked());
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_modal_on(void) {
    si::library().state.modal_on(si::platform());
    // Always reports 1, whatever modal_on did.
    return 1;
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_modal_off(void) {
    return as_result(si::library().state.modal_off());
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_heartbeat(void) {
    return as_result(si::library().state.heartbeat(si::platform()));
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_take_watchdog_release(void) {
    return as_result(si::library().state.take_watchdog_release());
}

// For each code, defines lumora_settings_input_first_<suffix> and
// lumora_settings_input_second_<suffix>, e.g. lumora_settings_input_first_dpad_up sets the
// candidate first input to code 1; both always return 1 and apply nothing until
// lumora_settings_input_apply_chord is called.
#define LUMORA_DEFINE_CHORD_INPUT_EXPORTS(suffix, code)                                           \
    LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_##suffix(void) {                   \
        si::library().state.set_candidate_first(static_cast<si::InputCode>(code));                \
        return 1;                                                                                 \
    }                                                                                             \
    LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_##suffix(void) {                  \
        si::library().state.set_candidate_second(static_cast<si::InputCode>(code));               \
        return 1;                                                                                 \
    }
// Expands over all 24 codes, giving 48 exports; InputCode::none has none of its own.
LUMORA_SETTINGS_INPUT_CODES(LUMORA_DEFINE_CHORD_INPUT_EXPORTS)
#undef LUMORA_DEFINE_CHORD_INPUT_EXPORTS

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_apply_chord(void) {
    return as_result(si::library().state.apply_chord());
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_take_chord(void) {
    return as_result(si::library().state.take_chord());
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_is_connected(void) {
    return as_result(si::library().state.is_connected());
}

// Seven pieces, 0 to 6; what each holds is decided by state_piece.
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_0(void) { return si::library().state.state_piece(0); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_1(void) { return si::library().state.state_piece(1); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_2(void) { return si::library().state.state_piece(2); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_3(void) { return si::library().state.state_piece(3); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_4(void) { return si::library().state.state_piece(4); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_5(void) { return si::library().state.state_piece(5); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_6(void) { return si::library().state.state_piece(6); }

// Three pieces, 0 to 2, read through the platform.
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_function_state_0(void) {
    return si::function_key_state(si::platform(), 0);
}
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_function_state_1(void) {
    return si::function_key_state(si::platform(), 1);
}
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_function_state_2(void) {
    return si::function_key_state(si::platform(), 2);
}

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_physical_state(void) {
    si::SettingsPlatform& platform = si::platform();
    // The keyboard is prepared first, but its result is ignored and the physical state is read
    // either way.
    si::library().keyboard.ensure(platform);
    return si::escape_physical_state(platform);
}

// Eight 4-bit pieces together cover 32 bits of the escape press counter.
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_0(void) { return escape_press_epoch(0); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_1(void) { return escape_press_epoch(1); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_2(void) { return escape_press_epoch(2); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_3(void) { return escape_press_epoch(3); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_4(void) { return escape_press_epoch(4); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_5(void) { return escape_press_epoch(5); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_6(void) { return escape_press_epoch(6); }
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_7(void) { return escape_press_epoch(7); }

}  // extern "C"
