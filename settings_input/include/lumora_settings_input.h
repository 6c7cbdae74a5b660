/*
 * LumoraSettingsInput: controller and keyboard state for the Lua settings screen.
 *
 * Every export takes no arguments and answers an int from 0 to 15; values that need more
 * room are split into 4-bit pieces, one export per piece. No export fails with an error:
 * refusals are 0 results. Nothing happens when the library is loaded or unloaded; call
 * lumora_settings_input_shutdown before unloading it after a successful initialize.
 */
#ifndef LUMORA_SETTINGS_INPUT_H
#define LUMORA_SETTINGS_INPUT_H

#if defined(_WIN32)
#if defined(LUMORA_SETTINGS_INPUT_BUILDING)
#define LUMORA_SETTINGS_INPUT_API __declspec(dllexport)
#else
#define LUMORA_SETTINGS_INPUT_API __declspec(dllimport)
#endif
#else
#define LUMORA_SETTINGS_INPUT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Lifecycle. */

/* Resets every controller slot to the committed chord and clears the watchdog's released flag,
 * watches the calling thread's foreground window for Escape presses, and replaces the game
 * executable's XInputGetState import. 1 when the replacement is in place, else 0. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_initialize(void);
/* Ends every modal, disables every chord, disarms the watchdog, stops watching the window and
 * puts the original XInputGetState back; the readout then reports no controller. 1 only when the
 * library can be unloaded. 0 when the import entry could not be restored or holds a hook
 * chained on since (the library then stays hooked), when a poll is still inside the
 * replacement after about one second, or when the watched window's thread did not let the
 * window watch go within about one second. A later call tries again. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_shutdown(void);
/* 1 while the XInputGetState replacement is in place. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_is_hooked(void);

/* Modal and watchdog. */

/* Hides every controller from the game and arms the watchdog (2500 ms). Always 1. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_modal_on(void);
/* Gives the controllers back to the game and disarms the watchdog. 0 (and no change) while a
 * watchdog release has not been taken, else 1. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_modal_off(void);
/* Pushes the watchdog deadline 2500 ms into the future. 1 when the watchdog is armed, else 0. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_heartbeat(void);
/* 1 once after the watchdog released the modal, else 0. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_take_watchdog_release(void);

/* Candidate chord: each export sets the first or second input of the candidate and answers 1. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_dpad_up(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_dpad_down(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_dpad_left(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_dpad_right(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_start(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_back(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_left_thumb(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_right_thumb(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_left_shoulder(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_right_shoulder(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_face_bottom(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_face_right(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_face_left(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_face_top(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_left_trigger(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_right_trigger(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_left_stick_up(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_left_stick_down(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_left_stick_left(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_left_stick_right(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_right_stick_up(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_right_stick_down(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_right_stick_left(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_first_right_stick_right(void);

LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_dpad_up(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_dpad_down(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_dpad_left(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_dpad_right(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_start(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_back(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_left_thumb(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_right_thumb(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_left_shoulder(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_right_shoulder(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_face_bottom(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_face_right(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_face_left(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_face_top(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_left_trigger(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_right_trigger(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_left_stick_up(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_left_stick_down(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_left_stick_left(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_left_stick_right(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_right_stick_up(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_right_stick_down(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_right_stick_left(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_second_right_stick_right(void);

/* Makes the candidate chord the committed one and resets every slot to it. 1 when applied;
 * 0 (nothing changes) when a candidate input is unset, both inputs are the same, or they are two
 * directions of the same stick axis (such a chord could never fire). */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_apply_chord(void);
/* 1 when a chord was recognised since the last call (on any controller), else 0. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_take_chord(void);

/* Unfiltered controller readout, OR-ed over all connected controllers. Filled only while the
 * XInputGetState replacement is in place and the game polls. */

/* 1 when any controller answered its last poll. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_is_connected(void);
/* D-pad: up 1, down 2, left 4, right 8. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_0(void);
/* start 1, back 2, left thumb 4, right thumb 8. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_1(void);
/* left shoulder 1, right shoulder 2, button bits 0x0400 4 and 0x0800 8. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_2(void);
/* face bottom 1, face right 2, face left 4, face top 8. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_3(void);
/* left trigger held 1, right trigger held 2 (held: 30 or more). */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_4(void);
/* left stick up 1, down 2, left 4, right 8 (deflected: beyond +-15999). */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_5(void);
/* right stick up 1, down 2, left 4, right 8. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_state_6(void);

/* Keyboard. */

/* Keys F13-F16, F17-F20, F21-F24 down right now (bit 0 for the first key of the group). */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_function_state_0(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_function_state_1(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_function_state_2(void);
/* 0 when no window of this process is in the foreground, else 2 while Escape is down, 1 when up. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_physical_state(void);
/* Bits 4k to 4k+3 of the 32-bit Escape press counter (auto-repeats not counted, never reset).
 * While no window is watched, each call first tries to watch the foreground window, which
 * succeeds only when the calling thread created it; it answers 0 while no window is watched.
 * Once any window is watched, every thread reads the counter, whichever thread calls. */
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_0(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_1(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_2(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_3(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_4(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_5(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_6(void);
LUMORA_SETTINGS_INPUT_API int lumora_settings_input_escape_press_epoch_7(void);

#ifdef __cplusplus
}
#endif

#endif
