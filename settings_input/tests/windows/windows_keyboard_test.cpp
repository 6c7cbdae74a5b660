// The keyboard watch and the Windows platform on real windows (under Wine: the null graphics
// driver, which keeps a foreground window and delivers SendInput to it).

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <stdexcept>

#include "keyboard_watch.h"
#include "library.h"
#include "lumora_settings_input.h"
#include "windows_platform.h"

namespace lumora::settings_input::testing {
namespace {

using GetWindowSubclassFunction = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);

// Looks up GetWindowSubclass in comctl32 by name, so the checks can ask whether a given subclass
// procedure and ID sit on a window; the result is null when the export is not found. The module
// reference taken here is never released, so the returned pointer stays usable for the rest of the
// run.
GetWindowSubclassFunction get_window_subclass() {
    HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
    return reinterpret_cast<GetWindowSubclassFunction>(
        reinterpret_cast<void*>(GetProcAddress(comctl32, "GetWindowSubclass")));
}

// Drains every queued message of the calling thread without waiting, so window procedures and any
// subclass procedures run before the caller checks their effects.
void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A top-level window created on the calling thread, destroyed with the object.
class TestWindow {
public:
    TestWindow() {
        // The function-local static registers the class once per process, however many windows are
        // made.
        static const ATOM window_class = [] {
            WNDCLASSW description{};
            description.lpfnWndProc = &TestWindow::procedure;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"LumoraSettingsInputTestWindow";
            return RegisterClassW(&description);
        }();
        // The class atom is passed in place of a class name. WS_VISIBLE is needed so the window
        // can become the foreground window.
        handle_ = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(window_class)), L"settings input test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  0, 0, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (handle_ == nullptr) throw std::runtime_error("CreateWindowExW failed");
    }
    ~TestWindow() { destroy(); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND handle() const { return handle_; }
    // Safe to call twice: the handle is cleared, so the destructor after an explicit destroy()
    // does nothing.
    void destroy() {
        if (handle_ != nullptr) DestroyWindow(handle_);
        handle_ = nullptr;
    }
    // True only when the system really made this window the foreground one. Pumping lets the
    // activation messages run first; the tests read watched_window() right after this.
    bool bring_to_foreground() {
        SetForegroundWindow(handle_);
        pump_messages();
        return GetForegroundWindow() == handle_;
    }
    // Key-down messages that reached the window's own procedure.
    static int key_downs_received;

private:
    // Sees every key-down that got past any subclass, so a test can prove the subclass forwards
    // messages. The counter is static and shared by all windows, so each test resets it.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ++key_downs_received;
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND handle_ = nullptr;
};

int TestWindow::key_downs_received = 0;

// Synthesizes one key transition by virtual key alone. It pumps afterwards so the resulting
// message reaches the window before the caller checks anything. A failed ASSERT_EQ only leaves
// this helper, not the test.
void send_key(WORD virtual_key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1u);
    pump_messages();
}

// Reads the library's counter directly, bypassing the foreground-dependent exports.
std::uint32_t escape_presses() { return library().keyboard.escape_presses(); }

int (*const kEpochExports[8])() = {
    &lumora_settings_input_escape_press_epoch_0, &lumora_settings_input_escape_press_epoch_1,
    &lumora_settings_input_escape_press_epoch_2, &lumora_settings_input_escape_press_epoch_3,
    &lumora_settings_input_escape_press_epoch_4, &lumora_settings_input_escape_press_epoch_5,
    &lumora_settings_input_escape_press_epoch_6, &lumora_settings_input_escape_press_epoch_7,
};

// Export k supplies bits 4k to 4k+3 of the counter. For example, a counter of 0x12345678 comes
// back with export 0 giving 8 and export 7 giving 1.
std::uint32_t counter_from_epochs() {
    std::uint32_t value = 0;
    for (int k = 0; k < 8; ++k) value |= static_cast<std::uint32_t>(kEpochExports[k]()) << (4 * k);
    return value;
}

class WindowsKeyboardTest : public ::testing::Test {
protected:
    // Each test starts and ends with fresh library state. TearDown shuts down first, so no
    // subclass is left on a window that outlives the test.
    void SetUp() override { reset_library_for_testing(); }
    void TearDown() override {
        lumora_settings_input_shutdown();
        reset_library_for_testing();
    }
};

TEST_F(WindowsKeyboardTest, EpochExportsAnswerZeroWhileNoWindowOfThisProgramIsInTheForeground) {
    // Depending on what ran before, the foreground is nobody's or the desktop's (explorer.exe).
    pump_messages();
    HWND foreground = GetForegroundWindow();
    DWORD owner_process = 0;
    // With no foreground window, owner_process stays 0, which never equals a real process ID.
    if (foreground != nullptr) GetWindowThreadProcessId(foreground, &owner_process);
    ASSERT_NE(owner_process, GetCurrentProcessId()) << "a window of this program is still in the foreground";
    // Every nibble is nonzero, so any export that leaked its slice would make the sum nonzero.
    library().keyboard.set_escape_presses_for_testing(0x12345678);
    EXPECT_EQ(counter_from_epochs(), 0u);
    EXPECT_EQ(lumora_settings_input_escape_physical_state(), 0);
    EXPECT_EQ(library().keyboard.watched_window(), nullptr);
}

TEST_F(WindowsKeyboardTest, WatchesTheForegroundWindowAndCountsEscapePresses) {
    TestWindow window;
    ASSERT_TRUE(window.bring_to_foreground()) << "the foreground window cannot be set";

    const std::uint32_t start = escape_presses();
    EXPECT_EQ(counter_from_epochs(), start);
    ASSERT_EQ(library().keyboard.watched_window(), window.handle());

    // Starts at 1 so that reading 0 afterwards proves GetWindowSubclass wrote the library's
    // reference data.
    DWORD_PTR reference_data = 1;
    const auto get_subclass = get_window_subclass();
    ASSERT_NE(get_subclass, nullptr);
    EXPECT_TRUE(get_subclass(window.handle(), reinterpret_cast<SUBCLASSPROC>(reinterpret_cast<void*>(&keyboard_subclass_proc)),
                             0x4C4D4553, &reference_data));
    EXPECT_EQ(reference_data, 0u);

    TestWindow::key_downs_received = 0;
    struct Message {
        UINT message;
        WPARAM key;
        LPARAM lparam;
        std::uint32_t counted;
    };
    // lParam follows the Win32 key layout: bits 0-15 are the repeat count, bits 16-23 the scan
    // code, and bit 30 the previous key state. A set bit 30 marks a repeat and is not counted.
    // Key-up (bits 30 and 31) and non-Escape keys are never counted.
    const Message messages[] = {
        {WM_KEYDOWN, VK_ESCAPE, 0x00010001, 1},
        {WM_KEYDOWN, VK_ESCAPE, 0x40010001, 0},  // auto-repeat
        {WM_SYSKEYDOWN, VK_ESCAPE, 0x00010001, 1},
        {WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001), 0},
        {WM_KEYDOWN, 'A', 0x001E0001, 0},
    };
    for (const Message& m : messages) {
        const std::uint32_t before = escape_presses();
        // SendMessageW on the window's own thread calls the subclass chain synchronously, so the
        // counter is already updated on return.
        SendMessageW(window.handle(), m.message, m.key, m.lparam);
        EXPECT_EQ(escape_presses() - before, m.counted) << "message " << m.message << " lparam " << m.lparam;
    }
    // Posted messages go through the message loop to the same procedure.
    const std::uint32_t before_post = escape_presses();
    PostMessageW(window.handle(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(window.handle(), WM_KEYDOWN, VK_ESCAPE, 0x40010001);
    pump_messages();
    EXPECT_EQ(escape_presses() - before_post, 1u);
    // Every message went on to the window's own procedure.
    EXPECT_EQ(TestWindow::key_downs_received, 6);
    // The sent messages counted 1 + 1, and the posted ones 1, so the total is 3.
    EXPECT_EQ(counter_from_epochs(), start + 3);
}

TEST_F(WindowsKeyboardTest, RealKeyboardInputIsCountedOncePerPressAndSeenByTheKeyExports) {
    TestWindow window;
    ASSERT_TRUE(window.bring_to_foreground()) << "the foreground window cannot be set";
    // The state reads 1 with an own window in front and the key up, 2 while held, and 0 without an
    // own foreground window.
    ASSERT_EQ(lumora_settings_input_escape_physical_state(), 1);
    const std::uint32_t start = escape_presses();

    send_key(VK_ESCAPE, true);
    EXPECT_EQ(lumora_settings_input_escape_physical_state(), 2);
    send_key(VK_ESCAPE, true);  // held: the system reports an auto-repeat
    send_key(VK_ESCAPE, false);
    EXPECT_EQ(lumora_settings_input_escape_physical_state(), 1);
    for (int i = 0; i < 3; ++i) {
        send_key(VK_ESCAPE, true);
        send_key(VK_ESCAPE, false);
    }
    // The first press counts once despite the repeat; the three full presses add 3, giving 4.
    EXPECT_EQ(escape_presses() - start, 4u);

    struct Key {
        WORD key;
        std::array<int, 3> states;
    };
    // F13 to F24 map four keys per state export, one bit each. For example, F22 is 9 keys after
    // F13, so it lands in export 9/4 = 2 at bit 9%4 = 1, giving 2. F12 lies outside the range and
    // sets nothing.
    const Key keys[] = {{VK_F13, {1, 0, 0}}, {VK_F16, {8, 0, 0}}, {VK_F17, {0, 1, 0}}, {VK_F22, {0, 0, 2}},
                        {VK_F24, {0, 0, 8}}, {VK_F12, {0, 0, 0}}};
    for (const Key& k : keys) {
        send_key(k.key, true);
        EXPECT_EQ(lumora_settings_input_function_state_0(), k.states[0]) << "key " << k.key;
        EXPECT_EQ(lumora_settings_input_function_state_1(), k.states[1]) << "key " << k.key;
        EXPECT_EQ(lumora_settings_input_function_state_2(), k.states[2]) << "key " << k.key;
        send_key(k.key, false);
    }
    EXPECT_EQ(lumora_settings_input_function_state_0(), 0);
}

TEST_F(WindowsKeyboardTest, DestroyedWindowIsForgottenAndTheNextOneWatched) {
    std::uint32_t after_first = 0;
    {
        TestWindow first;
        ASSERT_TRUE(first.bring_to_foreground()) << "the foreground window cannot be set";
        ASSERT_EQ(lumora_settings_input_initialize(), 0);  // this program imports no XInput
        ASSERT_EQ(library().keyboard.watched_window(), first.handle());
        SendMessageW(first.handle(), WM_KEYDOWN, VK_ESCAPE, 1);
        after_first = escape_presses();
        // The watch is dropped inside destroy() itself, before any message is pumped.
        first.destroy();
        EXPECT_EQ(library().keyboard.watched_window(), nullptr);
    }
    pump_messages();
    EXPECT_EQ(counter_from_epochs(), 0u);

    TestWindow second;
    ASSERT_TRUE(second.bring_to_foreground());
    // The counter survives the window change; only the exports' visibility depended on the
    // foreground.
    EXPECT_EQ(counter_from_epochs(), after_first);
    EXPECT_EQ(library().keyboard.watched_window(), second.handle());
    SendMessageW(second.handle(), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(escape_presses(), after_first + 1);
}

TEST_F(WindowsKeyboardTest, ShutdownRemovesTheSubclass) {
    TestWindow window;
    ASSERT_TRUE(window.bring_to_foreground());
    // The return value is not checked here; only the shutdown result matters below.
    lumora_settings_input_initialize();
    ASSERT_EQ(library().keyboard.watched_window(), window.handle());
    ASSERT_EQ(lumora_settings_input_shutdown(), 1);
    DWORD_PTR reference_data = 0;
    // FALSE means the procedure with this ID is no longer installed on the window.
    EXPECT_FALSE(get_window_subclass()(window.handle(),
                                       reinterpret_cast<SUBCLASSPROC>(reinterpret_cast<void*>(&keyboard_subclass_proc)),
                                       0x4C4D4553, &reference_data));
    const std::uint32_t before = escape_presses();
    SendMessageW(window.handle(), WM_KEYDOWN, VK_ESCAPE, 1);
    // The window is still alive, but with the subclass gone, the Escape press is no longer
    // counted.
    EXPECT_EQ(escape_presses(), before);
}

TEST(WindowsPlatformTest, ModuleAndOrdinalLookupMatchTheSystem) {
    WindowsPlatform platform;
    HMODULE xinput = LoadLibraryW(L"xinput1_4.dll");
    ASSERT_NE(xinput, nullptr);
    // Module names match regardless of case. A name that is not loaded gives null.
    EXPECT_EQ(platform.loaded_module("XINPUT1_4.dll"), xinput);
    EXPECT_EQ(platform.loaded_module("xinput1_2_not_loaded.dll"), nullptr);
    // This check holds ordinal 2 equal to the export named XInputGetState.
    EXPECT_EQ(platform.export_by_ordinal(xinput, 2), reinterpret_cast<void*>(GetProcAddress(xinput, "XInputGetState")));
    EXPECT_EQ(platform.main_image(), reinterpret_cast<std::byte*>(GetModuleHandleW(nullptr)));
    FreeLibrary(xinput);
}

// Making a page writable keeps it executable when it was, and gives back what was there.
TEST(WindowsPlatformTest, WritablePagesKeepExecuteAndGetTheirProtectionBack) {
    struct Case {
        DWORD before;
        DWORD while_writable;
    };
    // Each case pairs a starting protection with the one expected while writable: execute rights
    // are kept when present.
    const Case cases[] = {{PAGE_READONLY, PAGE_READWRITE}, {PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE}};
    WindowsPlatform platform;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, c.before);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(platform.query_protection(page), std::optional<std::uint32_t>(c.before));
        {
            // Makes 8 bytes writable for the scope and restores the old protection when destroyed.
            ScopedWritablePages writable(platform, page, 8);
            ASSERT_TRUE(writable.changed());
            *static_cast<volatile int*>(page) = 1;
            MEMORY_BASIC_INFORMATION info{};
            VirtualQuery(page, &info, sizeof(info));
            EXPECT_EQ(info.Protect, c.while_writable);
        }
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(page, &info, sizeof(info));
        EXPECT_EQ(info.Protect, c.before);
        // Memory that is not committed can neither be queried nor change protection.
        VirtualFree(page, 0, MEM_RELEASE);
        // Once the page is released, the query, the change and the scoped helper all report
        // failure instead of throwing.
        EXPECT_FALSE(platform.query_protection(page).has_value());
        EXPECT_FALSE(platform.change_protection(page, 8, PAGE_READWRITE).has_value());
        EXPECT_FALSE(ScopedWritablePages(platform, page, 8).changed());
    }
}

TEST(WindowsPlatformTest, WindowOwnerIsThisProcessAndThread) {
    WindowsPlatform platform;
    TestWindow window;
    const WindowOwner owner = platform.window_owner(window.handle());
    EXPECT_EQ(owner.process_id, GetCurrentProcessId());
    EXPECT_EQ(owner.thread_id, GetCurrentThreadId());
    EXPECT_EQ(platform.current_process_id(), GetCurrentProcessId());
    EXPECT_EQ(platform.current_thread_id(), GetCurrentThreadId());
    EXPECT_TRUE(platform.window_exists(window.handle()));
    HWND handle = window.handle();
    window.destroy();
    // The handle value is kept after destroy(); it must then read as a window that no longer
    // exists.
    EXPECT_FALSE(platform.window_exists(handle));
}

}  // namespace
}  // namespace lumora::settings_input::testing
