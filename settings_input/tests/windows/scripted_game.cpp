// A game stand-in that drives the real LumoraSettingsInput.dll the way a game does, with a
// connected controller: before it loads the library it points its own XInputGetState import at
// a scripted controller (so the library adopts that as the real function), and after each load
// it points the library's GetTickCount64 import at a clock the test sets (so timings are exact)
// and its VirtualProtect import at a recorder. Every test loads the library afresh and unloads
// it only after shutdown answered 1, polling through its own import entry afterwards: a library
// that answered 1 too early would crash the program.

#include <gtest/gtest.h>

#include <windows.h>
#include <xinput.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The import address table entry through which this program calls XInputGetState.
extern "C" void* __imp_XInputGetState;

bool operator==(const XINPUT_GAMEPAD& a, const XINPUT_GAMEPAD& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

void PrintTo(const XINPUT_GAMEPAD& pad, std::ostream* os) {
    *os << "{buttons 0x" << std::hex << pad.wButtons << std::dec << ", triggers " << int{pad.bLeftTrigger} << "/"
        << int{pad.bRightTrigger} << ", left " << pad.sThumbLX << "," << pad.sThumbLY << ", right " << pad.sThumbRX
        << "," << pad.sThumbRY << "}";
}

namespace {

using GetStateFunction = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

constexpr WORD LT = XINPUT_GAMEPAD_LEFT_THUMB;
constexpr WORD RT = XINPUT_GAMEPAD_RIGHT_THUMB;
constexpr WORD A = XINPUT_GAMEPAD_A;
constexpr WORD B = XINPUT_GAMEPAD_B;
constexpr WORD X = XINPUT_GAMEPAD_X;

XINPUT_GAMEPAD pad(WORD buttons, BYTE left_trigger = 0, BYTE right_trigger = 0, SHORT lx = 0, SHORT ly = 0,
                   SHORT rx = 0, SHORT ry = 0) {
    return XINPUT_GAMEPAD{buttons, left_trigger, right_trigger, lx, ly, rx, ry};
}
const XINPUT_GAMEPAD kNeutral = pad(0);

// ---- This program's import entry of XInputGetState.

void* read_entry() { return *static_cast<void* volatile*>(&__imp_XInputGetState); }

void write_entry(void* value) {
    DWORD previous = 0;
    if (!VirtualProtect(&__imp_XInputGetState, sizeof(void*), PAGE_READWRITE, &previous)) std::abort();
    *static_cast<void* volatile*>(&__imp_XInputGetState) = value;
    VirtualProtect(&__imp_XInputGetState, sizeof(void*), previous, &previous);
}

DWORD entry_page_protection() {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(&__imp_XInputGetState, &info, sizeof(info));
    return info.Protect;
}

// ---- The scripted controller: indexes 0 to 7, each connected or not, with a reading and a
// packet number; calls can be held inside it, like a slow real function.
namespace controller {

struct Pad {
    bool connected = false;
    XINPUT_GAMEPAD reading{};
    DWORD packet = 0;
};

std::mutex mutex;
Pad pads[8];
std::atomic<unsigned> calls{0};
std::mutex hold_mutex;
std::condition_variable hold_lifted;
bool holding = false;
unsigned held = 0;

void reset() {
    std::lock_guard guard(mutex);
    for (Pad& p : pads) p = Pad{};
    calls.store(0);
}

// Connected, answering `reading`; the packet number moves on when the reading changes.
void set(DWORD index, const XINPUT_GAMEPAD& reading) {
    std::lock_guard guard(mutex);
    Pad& p = pads[index];
    if (!p.connected || !(p.reading == reading)) ++p.packet;
    p.connected = true;
    p.reading = reading;
}

void set(DWORD index, const XINPUT_GAMEPAD& reading, DWORD packet) {
    std::lock_guard guard(mutex);
    pads[index] = Pad{true, reading, packet};
}

void hold(bool on) {
    {
        std::lock_guard guard(hold_mutex);
        holding = on;
    }
    hold_lifted.notify_all();
}

unsigned calls_held() {
    std::lock_guard guard(hold_mutex);
    return held;
}

DWORD WINAPI get_state(DWORD index, XINPUT_STATE* state) {
    calls.fetch_add(1);
    {
        std::unique_lock guard(hold_mutex);
        ++held;
        hold_lifted.wait(guard, [] { return !holding; });
        --held;
    }
    if (index >= 8 || state == nullptr) return ERROR_BAD_ARGUMENTS;
    std::lock_guard guard(mutex);
    const Pad& p = pads[index];
    if (!p.connected) return ERROR_DEVICE_NOT_CONNECTED;
    state->dwPacketNumber = p.packet;
    state->Gamepad = p.reading;
    return ERROR_SUCCESS;
}

}  // namespace controller

// ---- The clock the library reads, and a recorder of the protections it asks for.

std::atomic<ULONGLONG> clock_now{1'000'000};
ULONGLONG WINAPI fake_tick_count() { return clock_now.load(); }

std::mutex protect_mutex;
std::vector<DWORD> protections_asked;
BOOL WINAPI recording_virtual_protect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    {
        std::lock_guard guard(protect_mutex);
        protections_asked.push_back(protection);
    }
    return VirtualProtect(address, size, protection, previous);
}

// Points the import of `function` from `dll` in `module` at `replacement`. False when the module
// does not import it by name.
bool redirect_import(HMODULE module, const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0 || d->OriginalFirstThunk == 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + d->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
            DWORD previous = 0;
            if (!VirtualProtect(&addresses->u1.Function, 8, PAGE_READWRITE, &previous)) return false;
            addresses->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
            VirtualProtect(&addresses->u1.Function, 8, previous, &previous);
            return true;
        }
    }
    return false;
}

// ---- The library, loaded as the game loads it.
class SettingsLibrary {
public:
    SettingsLibrary() {
        module_ = LoadLibraryW(L"LumoraSettingsInput.dll");
        if (module_ == nullptr) {
            ADD_FAILURE() << "cannot load LumoraSettingsInput.dll (" << GetLastError() << ")";
            return;
        }
        EXPECT_TRUE(redirect_import(module_, "kernel32.dll", "GetTickCount64", reinterpret_cast<void*>(&fake_tick_count)));
        EXPECT_TRUE(
            redirect_import(module_, "kernel32.dll", "VirtualProtect", reinterpret_cast<void*>(&recording_virtual_protect)));
    }
    // A test that leaves the library unsafe to unload fails here, and the library stays loaded.
    ~SettingsLibrary() {
        if (module_ == nullptr) return;
        if (call("shutdown") != 1) {
            ADD_FAILURE() << "shutdown refused at the end of the test: the library stays loaded";
            return;
        }
        unload();
    }
    SettingsLibrary(const SettingsLibrary&) = delete;
    SettingsLibrary& operator=(const SettingsLibrary&) = delete;

    // Calls export lumora_settings_input_<name>.
    int call(const std::string& name) const {
        const std::string full = "lumora_settings_input_" + name;
        auto function = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module_, full.c_str())));
        if (function == nullptr) {
            ADD_FAILURE() << "no export " << full;
            return -1;
        }
        return function();
    }
    int initialize() const { return call("initialize"); }
    int shutdown() const { return call("shutdown"); }
    int is_hooked() const { return call("is_hooked"); }

    // What a game may do only after shutdown answered 1.
    void unload() {
        FreeLibrary(module_);
        module_ = nullptr;
    }

private:
    HMODULE module_ = nullptr;
};

void* const scripted_controller = reinterpret_cast<void*>(&controller::get_state);

class ScriptedGameTest : public ::testing::Test {
protected:
    ScriptedGameTest() {
        controller::reset();
        clock_now.store(1'000'000);
    }

    // The game polls controller `index`, which reads `raw`, at tick `at`; answers what the game
    // received (the poll must succeed).
    XINPUT_STATE poll(DWORD index, const XINPUT_GAMEPAD& raw, ULONGLONG at) {
        controller::set(index, raw);
        clock_now.store(at);
        XINPUT_STATE state{};
        EXPECT_EQ(XInputGetState(index, &state), static_cast<DWORD>(ERROR_SUCCESS));
        return state;
    }

    SettingsLibrary library;
};

// ---- Chord timing.

struct ChordStep {
    ULONGLONG at;  // ms after the start of the case
    WORD raw;
    WORD game;
};
struct ChordCase {
    const char* name;
    std::vector<ChordStep> steps;
    int chord_taken;
};

TEST_F(ScriptedGameTest, ChordFormsWithin70MsAndSingleTapsAreReplayed) {
    const ChordCase cases[] = {
        {"second input 70 ms after the first fires", {{0, LT, 0}, {70, LT | RT, 0}}, 1},
        {"in either order", {{0, RT, 0}, {70, LT | RT, 0}}, 1},
        {"71 ms is too late: both reach the game", {{0, LT, 0}, {71, LT | RT, LT | RT}}, 0},
        {"the first input reaches the game from the 70th ms", {{0, LT, 0}, {69, LT, 0}, {70, LT, LT}, {90, LT, LT}}, 0},
        {"a tap is replayed once at full strength", {{0, LT, 0}, {30, 0, LT}, {40, 0, 0}}, 0},
        {"other buttons pass meanwhile", {{0, LT | A, A}, {30, A, A | LT}, {40, A, A}}, 0},
    };
    ULONGLONG start = 2'000'000;
    for (const ChordCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(library.initialize(), 1);
        poll(0, kNeutral, start);
        for (const ChordStep& step : c.steps) {
            SCOPED_TRACE(step.at);
            EXPECT_EQ(poll(0, pad(step.raw), start + step.at).Gamepad, pad(step.game));
        }
        EXPECT_EQ(library.call("take_chord"), c.chord_taken);
        EXPECT_EQ(library.call("take_chord"), 0);
        poll(0, kNeutral, start + 5000);
        start += 10'000;
    }
}

TEST_F(ScriptedGameTest, AfterAChordTheControllerIsNeutralFor2000MsThenHeldInputsStayHidden) {
    ASSERT_EQ(library.initialize(), 1);
    const ULONGLONG t = 3'000'000;
    poll(0, pad(LT), t);
    ASSERT_EQ(poll(0, pad(LT | RT), t + 10).Gamepad, kNeutral);  // the chord, at t + 10
    EXPECT_EQ(poll(0, pad(A), t + 500).Gamepad, kNeutral);
    EXPECT_EQ(poll(0, pad(A | LT), t + 2009).Gamepad, kNeutral);
    // The first poll 2000 ms after the chord ends the hold and takes the chord flag with it;
    // what is still held stays hidden until released.
    EXPECT_EQ(poll(0, pad(A | LT), t + 2010).Gamepad, kNeutral);
    EXPECT_EQ(library.call("take_chord"), 0);
    EXPECT_EQ(poll(0, pad(A), t + 2100).Gamepad, kNeutral);
    EXPECT_EQ(poll(0, kNeutral, t + 2200).Gamepad, kNeutral);
    EXPECT_EQ(poll(0, pad(A), t + 2300).Gamepad, pad(A));
}

// ---- Masking after the modal: what was held when the modal ended stays hidden until released.

struct MaskStep {
    XINPUT_GAMEPAD raw;
    XINPUT_GAMEPAD game;
};
struct MaskCase {
    const char* name;
    XINPUT_GAMEPAD held;
    std::vector<MaskStep> after;
};

TEST_F(ScriptedGameTest, InputsHeldThroughTheModalAreHiddenUntilReleased) {
    const MaskCase cases[] = {
        {"left stick up: hidden beyond 7000",
         pad(0, 0, 0, 0, 32767),
         {{pad(0, 0, 0, 0, 20000), kNeutral},
          {pad(0, 0, 0, 0, 7001), kNeutral},
          {pad(0, 0, 0, 0, 7000), pad(0, 0, 0, 0, 7000)},
          {pad(0, 0, 0, 0, 20000), pad(0, 0, 0, 0, 20000)}}},
        {"left stick down: hidden beyond -7000",
         pad(0, 0, 0, 0, -32768),
         {{pad(0, 0, 0, 0, -7001), kNeutral},
          {pad(0, 0, 0, 0, -7000), pad(0, 0, 0, 0, -7000)},
          {pad(0, 0, 0, 0, -30000), pad(0, 0, 0, 0, -30000)}}},
        {"right stick right, then pushed to the other side",
         pad(0, 0, 0, 0, 0, 30000),
         {{pad(0, 0, 0, 0, 0, 9000), kNeutral}, {pad(0, 0, 0, 0, 0, -9000), pad(0, 0, 0, 0, 0, -9000)}}},
        {"left trigger: 30 is still held, 29 is released",
         pad(0, 255),
         {{pad(0, 30), kNeutral}, {pad(0, 29), pad(0, 29)}, {pad(0, 30), pad(0, 30)}}},
        {"right trigger",
         pad(0, 0, 200),
         {{pad(0, 0, 31), kNeutral}, {pad(0, 0, 0), kNeutral}, {pad(0, 0, 120), pad(0, 0, 120)}}},
        {"a button", pad(B), {{pad(B), kNeutral}, {kNeutral, kNeutral}, {pad(B), pad(B)}}},
    };
    ULONGLONG now = 4'000'000;
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(library.initialize(), 1);
        clock_now.store(now);
        EXPECT_EQ(library.call("modal_on"), 1);
        EXPECT_EQ(poll(1, c.held, now += 10).Gamepad, kNeutral);
        EXPECT_EQ(library.call("modal_off"), 1);
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(poll(1, c.after[i].raw, now += 10).Gamepad, c.after[i].game);
        }
        poll(1, kNeutral, now += 10);
    }
}

// ---- Packet numbers.

struct PacketStep {
    const char* what;
    DWORD real_packet;
    XINPUT_GAMEPAD raw;
    XINPUT_GAMEPAD game;
    DWORD game_packet;
};

TEST_F(ScriptedGameTest, PacketNumbersChangeExactlyWhenTheGamesReadingChangesAndNeverComeBackChanged) {
    ASSERT_EQ(library.initialize(), 1);
    const PacketStep first_session[] = {
        {"first poll: the real number", 500, pad(A), pad(A), 500},
        {"same reading", 500, pad(A), pad(A), 500},
        {"real number moved, reading did not", 510, pad(A), pad(A), 500},
        {"change", 511, pad(A | B), pad(A | B), 501},
        {"chord input held back: no change", 512, pad(A | B | LT), pad(A | B), 501},
        {"tap replayed", 513, pad(A | B), pad(A | B | LT), 502},
        {"replay over", 514, pad(A | B), pad(A | B), 503},
    };
    ULONGLONG now = 5'000'000;
    auto run = [&](const PacketStep& step) {
        SCOPED_TRACE(step.what);
        controller::set(0, step.raw, step.real_packet);
        clock_now.store(now += 10);
        XINPUT_STATE state{};
        ASSERT_EQ(XInputGetState(0, &state), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(state.Gamepad, step.game);
        EXPECT_EQ(state.dwPacketNumber, step.game_packet);
    };
    for (const PacketStep& step : first_session) run(step);

    // The modal: neutral under one number, whatever the controller does.
    ASSERT_EQ(library.call("modal_on"), 1);
    run({"modal starts", 515, pad(A | B), kNeutral, 504});
    run({"modal holds", 530, pad(X), kNeutral, 504});
    run({"modal holds", 531, pad(X | A), kNeutral, 504});
    ASSERT_EQ(library.call("modal_off"), 1);
    run({"after the modal, held inputs hidden", 532, pad(X | A), kNeutral, 504});
    run({"released and pressed again", 533, pad(B), pad(B), 505});

    // Between sessions the game reads the real numbers; the next session's first number is
    // new to the game.
    ASSERT_EQ(library.shutdown(), 1);
    run({"the real function again", 540, pad(B | X), pad(B | X), 540});
    ASSERT_EQ(library.initialize(), 1);
    // B was held when the last session ended, so it stays hidden until released.
    run({"new session, chord input held back under a new number", 540, pad(B | X | LT), pad(X), 541});
    run({"change", 541, pad(A), pad(A | LT), 542});
    ASSERT_EQ(library.shutdown(), 1);
    ASSERT_EQ(library.initialize(), 1);
    run({"real number above all, real reading: adopted", 900, pad(X), pad(X), 900});
}

// ---- Watchdog.

TEST_F(ScriptedGameTest, WatchdogEndsTheModal2500MsAfterTheLastHeartbeat) {
    ASSERT_EQ(library.initialize(), 1);
    const ULONGLONG t = 6'000'000;
    clock_now.store(t);
    ASSERT_EQ(library.call("modal_on"), 1);
    EXPECT_EQ(poll(0, pad(A), t + 1000).Gamepad, kNeutral);
    clock_now.store(t + 2000);
    EXPECT_EQ(library.call("heartbeat"), 1);  // deadline t + 4500
    EXPECT_EQ(poll(0, kNeutral, t + 4499).Gamepad, kNeutral);
    EXPECT_EQ(poll(0, pad(A), t + 4499).Gamepad, kNeutral);
    EXPECT_EQ(library.call("take_watchdog_release"), 0);
    // Released by the first poll at the deadline: the game gets the controller back (A, held
    // when the modal ended, stays hidden until released) and the chord is disabled.
    EXPECT_EQ(poll(0, pad(A), t + 4500).Gamepad, kNeutral);
    EXPECT_EQ(library.call("heartbeat"), 0);
    EXPECT_EQ(library.call("modal_off"), 0);  // until the release is taken
    EXPECT_EQ(library.call("take_watchdog_release"), 1);
    EXPECT_EQ(library.call("take_watchdog_release"), 0);
    EXPECT_EQ(library.call("modal_off"), 1);
    EXPECT_EQ(poll(0, kNeutral, t + 4600).Gamepad, kNeutral);
    EXPECT_EQ(poll(0, pad(LT | RT), t + 4700).Gamepad, pad(LT | RT));
    EXPECT_EQ(library.call("take_chord"), 0);
    // apply_chord brings the chord back.
    poll(0, kNeutral, t + 4800);
    EXPECT_EQ(library.call("apply_chord"), 1);
    EXPECT_EQ(poll(0, pad(LT | RT), t + 4900).Gamepad, kNeutral);
    EXPECT_EQ(library.call("take_chord"), 1);
}

// ---- Indexes.

TEST_F(ScriptedGameTest, IndexesFromFourOnAndNullRecordsPassThroughUnfiltered) {
    ASSERT_EQ(library.initialize(), 1);
    clock_now.store(7'000'000);
    ASSERT_EQ(library.call("modal_on"), 1);
    EXPECT_EQ(poll(3, pad(A), 7'000'000).Gamepad, kNeutral);  // the last filtered index
    controller::set(4, pad(X), 77);
    XINPUT_STATE state{};
    EXPECT_EQ(XInputGetState(4, &state), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(state.Gamepad, pad(X));
    EXPECT_EQ(state.dwPacketNumber, 77u);
    EXPECT_EQ(XInputGetState(255, &state), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
    EXPECT_EQ(XInputGetState(0, nullptr), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
    // Only index 3 reached the readout.
    EXPECT_EQ(library.call("state_3"), 1);  // A of index 3, not X of index 4
    EXPECT_EQ(library.call("modal_off"), 1);
}

TEST_F(ScriptedGameTest, ReadoutSeesThroughTheModalAndIsEmptyAfterShutdown) {
    ASSERT_EQ(library.initialize(), 1);
    clock_now.store(7'500'000);
    ASSERT_EQ(library.call("modal_on"), 1);
    poll(2, pad(A | XINPUT_GAMEPAD_DPAD_UP, 40, 0, 0, 20000), 7'500'000);
    EXPECT_EQ(library.call("is_connected"), 1);
    EXPECT_EQ(library.call("state_0"), 1);
    EXPECT_EQ(library.call("state_3"), 1);
    EXPECT_EQ(library.call("state_4"), 1);
    EXPECT_EQ(library.call("state_5"), 1);
    ASSERT_EQ(library.shutdown(), 1);
    EXPECT_EQ(library.call("is_connected"), 0);
    EXPECT_EQ(library.call("state_0"), 0);
    EXPECT_EQ(library.call("state_3"), 0);
}

// ---- The import entry while it is patched.

TEST_F(ScriptedGameTest, EntryPageKeepsExecuteWhilePatchedAndGetsItsProtectionBack) {
    const DWORD original = entry_page_protection();
    const DWORD cases[] = {original, PAGE_EXECUTE_READ};
    for (DWORD before : cases) {
        SCOPED_TRACE(before);
        DWORD previous = 0;
        ASSERT_TRUE(VirtualProtect(&__imp_XInputGetState, 8, before, &previous));
        {
            std::lock_guard guard(protect_mutex);
            protections_asked.clear();
        }
        ASSERT_EQ(library.initialize(), 1);
        EXPECT_EQ(entry_page_protection(), before);
        ASSERT_EQ(library.shutdown(), 1);
        EXPECT_EQ(entry_page_protection(), before);
        std::lock_guard guard(protect_mutex);
        const DWORD writable = (before & 0xF0) != 0 ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
        EXPECT_EQ(protections_asked, (std::vector<DWORD>{writable, before, writable, before}));
    }
    DWORD previous = 0;
    VirtualProtect(&__imp_XInputGetState, 8, original, &previous);
}

// ---- Unloading.

// A poll is inside the replacement (inside a slow controller function) when shutdown restores
// the entry: shutdown answers 0 until it has left.
TEST_F(ScriptedGameTest, ShutdownAnswers1OnlyAfterAPollInFlightHasLeftTheLibrary) {
    ASSERT_EQ(library.initialize(), 1);
    controller::set(0, pad(A));
    controller::hold(true);
    DWORD result = 99;
    XINPUT_STATE held_state{};
    std::thread game([&] { result = XInputGetState(0, &held_state); });
    while (controller::calls_held() == 0) Sleep(1);

    EXPECT_EQ(library.shutdown(), 0);
    EXPECT_EQ(library.is_hooked(), 0);
    EXPECT_EQ(read_entry(), scripted_controller);
    EXPECT_EQ(library.shutdown(), 0);  // still inside

    controller::hold(false);
    game.join();
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(held_state.Gamepad, pad(A));
    ASSERT_EQ(library.shutdown(), 1);
    library.unload();
    EXPECT_EQ(poll(0, pad(B), 8'000'000).Gamepad, pad(B));
}

// Another hook chained onto the replacement: shutdown leaves it alone and refuses, the library
// keeps working behind it, and shutdown succeeds once the other hook has gone.
GetStateFunction chained_next = nullptr;
std::atomic<unsigned> chained_calls{0};
DWORD WINAPI chained_hook(DWORD index, XINPUT_STATE* state) {
    chained_calls.fetch_add(1);
    return chained_next(index, state);
}

TEST_F(ScriptedGameTest, ShutdownAnswers0WhileAnotherHookIsChainedOnTheReplacement) {
    struct Case {
        const char* name;
        bool puts_back_the_replacement;
    };
    const Case cases[] = {{"the other hook puts back the replacement it found", true},
                          {"the other hook puts back the real function", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(library.initialize(), 1);
        void* const replacement = read_entry();
        chained_next = reinterpret_cast<GetStateFunction>(replacement);
        write_entry(reinterpret_cast<void*>(&chained_hook));

        EXPECT_EQ(library.shutdown(), 0);
        EXPECT_EQ(library.is_hooked(), 1);
        EXPECT_EQ(read_entry(), reinterpret_cast<void*>(&chained_hook));
        // The library is still behind the other hook, and still hides the controller in the modal.
        clock_now.store(9'000'000);
        ASSERT_EQ(library.call("modal_on"), 1);
        const unsigned before = chained_calls.load();
        EXPECT_EQ(poll(0, pad(A), 9'000'000).Gamepad, kNeutral);
        EXPECT_EQ(chained_calls.load(), before + 1);
        EXPECT_EQ(library.call("modal_off"), 1);
        EXPECT_EQ(library.shutdown(), 0);

        write_entry(c.puts_back_the_replacement ? replacement : scripted_controller);
        EXPECT_EQ(library.shutdown(), 1);
        EXPECT_EQ(library.is_hooked(), 0);
        EXPECT_EQ(read_entry(), scripted_controller);
    }
    library.unload();
    EXPECT_EQ(poll(0, pad(B), 9'100'000).Gamepad, pad(B));
}

// A top-level window of the calling thread.
class GameWindow {
public:
    GameWindow() {
        static const ATOM window_class = [] {
            WNDCLASSW description{};
            description.lpfnWndProc = &GameWindow::procedure;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"LumoraScriptedGameWindow";
            return RegisterClassW(&description);
        }();
        handle_ = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(window_class)), L"scripted game",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    ~GameWindow() {
        if (handle_ != nullptr) DestroyWindow(handle_);
    }
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;
    HWND handle() const { return handle_; }

    static std::atomic<int> key_downs;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_KEYDOWN) key_downs.fetch_add(1);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    HWND handle_ = nullptr;
};
std::atomic<int> GameWindow::key_downs{0};

void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs `work` on another thread while this (the window's) thread handles messages.
int on_other_thread_while_pumping(const SettingsLibrary& library, const char* name) {
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    std::thread other([&] {
        result.store(library.call(name));
        done.store(true);
    });
    while (!done.load()) {
        pump_messages();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    other.join();
    return result.load();
}

void press_escape(HWND window) { SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1); }

TEST_F(ScriptedGameTest, ShutdownFromAnotherThreadRemovesTheWindowWatchOnTheWindowsThread) {
    GameWindow window;
    ASSERT_NE(window.handle(), nullptr);
    SetForegroundWindow(window.handle());
    pump_messages();
    ASSERT_EQ(GetForegroundWindow(), window.handle()) << "the foreground window cannot be set";
    ASSERT_EQ(library.initialize(), 1);
    const int presses_before = library.call("escape_press_epoch_0");
    press_escape(window.handle());
    EXPECT_EQ(library.call("escape_press_epoch_0"), (presses_before + 1) & 0xF);

    // The window's thread is busy (waiting for the other thread): the watch cannot be removed,
    // so shutdown answers 0 and the window is still watched.
    int refused = -1;
    std::thread busy([&] { refused = library.shutdown(); });
    busy.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(library.is_hooked(), 0);
    press_escape(window.handle());
    EXPECT_EQ(library.call("escape_press_epoch_0"), (presses_before + 2) & 0xF);

    // The window's thread handles messages: the watch goes, and the library can be unloaded.
    EXPECT_EQ(on_other_thread_while_pumping(library, "shutdown"), 1);
    library.unload();
    const int key_downs = GameWindow::key_downs.load();
    press_escape(window.handle());
    pump_messages();
    EXPECT_EQ(GameWindow::key_downs.load(), key_downs + 1);
}

// ---- Lifecycle from several threads.

// Starts `a` and `b` on two threads as close together as possible and waits for both.
template <class FunctionA, class FunctionB>
void run_together(FunctionA a, FunctionB b) {
    std::atomic<int> ready{0};
    std::thread first([&] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        a();
    });
    std::thread second([&] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        b();
    });
    first.join();
    second.join();
}

TEST_F(ScriptedGameTest, TwoThreadsInitializingAtOnceHookOnceAroundTheRealFunction) {
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        int first = -1, second = -1;
        run_together([&] { first = library.initialize(); }, [&] { second = library.initialize(); });
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        EXPECT_EQ(library.is_hooked(), 1);
        ASSERT_NE(read_entry(), scripted_controller);
        // One poll reaches the scripted controller exactly once: the replacement calls the real
        // function, not itself.
        const unsigned calls = controller::calls.load();
        EXPECT_EQ(poll(0, pad(round % 2 == 0 ? A : B), 10'000'000 + round).Gamepad, pad(round % 2 == 0 ? A : B));
        EXPECT_EQ(controller::calls.load(), calls + 1);
        ASSERT_EQ(library.shutdown(), 1);
        ASSERT_EQ(read_entry(), scripted_controller);
    }
}

TEST_F(ScriptedGameTest, InitializeRacingShutdownKeepsTheHookFlagAndTheEntryInAgreement) {
    ASSERT_EQ(library.initialize(), 1);
    void* const replacement = read_entry();
    ASSERT_EQ(library.shutdown(), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> bad_polls{0};
    controller::set(0, pad(A));
    std::thread game([&] {
        while (!stop.load()) {
            XINPUT_STATE state{};
            if (XInputGetState(0, &state) != ERROR_SUCCESS) bad_polls.fetch_add(1);
        }
    });
    int hooked_rounds = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        int initialized = -1, shut_down = -1;
        run_together([&] { initialized = library.initialize(); }, [&] { shut_down = library.shutdown(); });
        EXPECT_EQ(initialized, 1);
        EXPECT_TRUE(shut_down == 0 || shut_down == 1);
        const int hooked = library.is_hooked();
        void* const entry = read_entry();
        EXPECT_EQ(entry, hooked == 1 ? replacement : scripted_controller);
        // A shutdown that answered 1 left nothing hooked behind it unless initialize came after.
        hooked_rounds += hooked;
    }
    stop.store(true);
    game.join();
    EXPECT_EQ(bad_polls.load(), 0);
    ASSERT_EQ(library.shutdown(), 1);
    EXPECT_EQ(read_entry(), scripted_controller);
    std::printf("initialize won the race in %d of 200 rounds\n", hooked_rounds);
    library.unload();
    EXPECT_EQ(poll(0, pad(B), 11'000'000).Gamepad, pad(B));
}

}  // namespace

int main(int argc, char** argv) {
    // Before the library is loaded: it will take the scripted controller for the real function.
    write_entry(scripted_controller);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
