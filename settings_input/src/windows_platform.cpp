/*
 * Implements the SettingsPlatform services on Windows by forwarding each one to a kernel32, user32
 * or comctl32 call and converting between the Windows handle and integer types and the portable
 * ones the interface declares. The static_asserts pin the portable integer types to the Windows
 * ones, so the casts between them keep every bit. comctl32's three subclass functions are looked
 * up by name on first use and kept in a function-local static. Each subclass method reads that
 * table and answers false, or falls back to DefWindowProcW, when its entry is null. The remaining
 * methods are one-line wrappers that turn a failed call into std::nullopt or false.
 */
#include "windows_platform.h"

#include <type_traits>

#include <windows.h>
#include <commctrl.h>

namespace lumora::settings_input {
namespace {

// The portable subclass procedure type is the system's SUBCLASSPROC with opaque handles.
static_assert(std::is_same_v<LRESULT, std::intptr_t>);
static_assert(std::is_same_v<WPARAM, std::uintptr_t>);
static_assert(std::is_same_v<LPARAM, std::intptr_t>);
static_assert(std::is_same_v<UINT_PTR, std::uintptr_t>);
static_assert(std::is_same_v<DWORD_PTR, std::uintptr_t>);
static_assert(std::is_same_v<UINT, std::uint32_t>);
// Equal sizes let a window handle pass through WindowHandle and back with no loss of bits.
static_assert(sizeof(HWND) == sizeof(WindowHandle));

using SetWindowSubclassFunction = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
using RemoveWindowSubclassFunction = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
using DefSubclassProcFunction = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// comctl32's subclass functions, looked up once. The import library of the toolchain lacks
// some of them, and looking them up keeps comctl32 off the library's import list.
struct SubclassFunctions {
    // An entry stays null when comctl32 could not be loaded or does not export the name, and each
    // caller tests its entry before use.
    SetWindowSubclassFunction set = nullptr;
    RemoveWindowSubclassFunction remove = nullptr;
    DefSubclassProcFunction call_default = nullptr;
};

template <class Function>
Function lookup(HMODULE module, const char* name) {
    // GetProcAddress returns a FARPROC. Going through void* converts it to the exact function
    // pointer type, and a missing export gives null.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const SubclassFunctions& subclass_functions() {
    // A function-local static is initialised exactly once, even when several threads call in at
    // the same time, so comctl32 is loaded and searched only on the first call.
    static const SubclassFunctions functions = [] {
        SubclassFunctions found;
        HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
        // If the load fails, all three entries stay null, and the static keeps that answer, so
        // later calls do not retry.
        if (comctl32 == nullptr) return found;
        found.set = lookup<SetWindowSubclassFunction>(comctl32, "SetWindowSubclass");
        found.remove = lookup<RemoveWindowSubclassFunction>(comctl32, "RemoveWindowSubclass");
        found.call_default = lookup<DefSubclassProcFunction>(comctl32, "DefSubclassProc");
        return found;
    }();
    return functions;
}

// The two function pointer types are distinct even though their parameter types match (the asserts
// above pin those), so the conversion goes through void*.
SUBCLASSPROC as_system_procedure(SubclassProcedure procedure) {
    return reinterpret_cast<SUBCLASSPROC>(reinterpret_cast<void*>(procedure));
}

HWND as_window(WindowHandle window) { return static_cast<HWND>(window); }

}  // namespace

// GetModuleHandleW(nullptr) returns the executable's handle, which is its load base address, so
// the bytes of its image start here.
std::byte* WindowsPlatform::main_image() { return reinterpret_cast<std::byte*>(GetModuleHandleW(nullptr)); }

ModuleHandle WindowsPlatform::loaded_module(const char* name) { return GetModuleHandleA(name); }

// MAKEINTRESOURCEA places the ordinal in the low word of the name pointer, which GetProcAddress
// reads as a lookup by ordinal. The result is null when no such export exists.
void* WindowsPlatform::export_by_ordinal(ModuleHandle module, std::uint16_t ordinal) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal)));
}

std::optional<std::uint32_t> WindowsPlatform::change_protection(void* address, std::size_t size,
                                                                 std::uint32_t protection) {
    DWORD previous = 0;
    // VirtualProtect writes the old protection of the range into previous, and the caller gets it
    // back so it can restore it later.
    if (!VirtualProtect(address, size, protection, &previous)) return std::nullopt;
    return static_cast<std::uint32_t>(previous);
}

std::optional<std::uint32_t> WindowsPlatform::query_protection(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    // A short answer, or a region that is reserved or free, gives nullopt, so a protection value
    // is reported only for committed pages.
    if (VirtualQuery(address, &info, sizeof(info)) != sizeof(info) || info.State != MEM_COMMIT) return std::nullopt;
    return static_cast<std::uint32_t>(info.Protect);
}

// The 64-bit millisecond count does not wrap in practice, so deadlines computed as now + timeout
// compare correctly.
std::uint64_t WindowsPlatform::tick_count_ms() { return GetTickCount64(); }

// The high bit of GetAsyncKeyState's answer is set while the key is held. The low "pressed since
// last call" bit is ignored.
bool WindowsPlatform::is_key_down(int virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

WindowHandle WindowsPlatform::foreground_window() { return GetForegroundWindow(); }

WindowOwner WindowsPlatform::window_owner(WindowHandle window) {
    DWORD process = 0;
    // The return value is the thread id and the process id comes through the out-parameter. For a
    // window that is not valid, the thread id is 0 and process keeps its 0.
    const DWORD thread = GetWindowThreadProcessId(as_window(window), &process);
    return {static_cast<std::uint32_t>(process), static_cast<std::uint32_t>(thread)};
}

bool WindowsPlatform::window_exists(WindowHandle window) { return IsWindow(as_window(window)) != FALSE; }

bool WindowsPlatform::set_window_subclass(WindowHandle window, SubclassProcedure procedure, std::uintptr_t id,
                                          std::uintptr_t reference_data) {
    const auto set = subclass_functions().set;
    // A missing SetWindowSubclass means nothing is installed, and the answer is false.
    return set != nullptr && set(as_window(window), as_system_procedure(procedure), id, reference_data) != FALSE;
}

bool WindowsPlatform::remove_window_subclass(WindowHandle window, SubclassProcedure procedure, std::uintptr_t id) {
    const auto remove = subclass_functions().remove;
    return remove != nullptr && remove(as_window(window), as_system_procedure(procedure), id) != FALSE;
}

std::intptr_t WindowsPlatform::default_subclass_proc(WindowHandle window, std::uint32_t message,
                                                     std::uintptr_t wparam, std::intptr_t lparam) {
    const auto call_default = subclass_functions().call_default;
    // When DefSubclassProc could not be looked up, the message goes to the default window
    // procedure instead.
    if (call_default == nullptr) return DefWindowProcW(as_window(window), message, wparam, lparam);
    return call_default(as_window(window), message, wparam, lparam);
}

std::optional<std::intptr_t> WindowsPlatform::send_message_timeout(WindowHandle window, std::uint32_t message,
                                                                   std::uintptr_t wparam, std::intptr_t lparam,
                                                                   std::uint32_t timeout_ms) {
    DWORD_PTR answer = 0;
    // SMTO_BLOCK keeps this thread from handling other messages while it waits, and
    // SMTO_ABORTIFHUNG returns at once for a hung target. A zero return (timeout, hung or failure)
    // becomes nullopt, so a genuine answer of 0 can still be told apart.
    if (SendMessageTimeoutW(as_window(window), message, wparam, lparam, SMTO_BLOCK | SMTO_ABORTIFHUNG, timeout_ms,
                            &answer) == 0) {
        return std::nullopt;
    }
    return static_cast<std::intptr_t>(answer);
}

// For the same name, every caller in the session gets the same message id, which is how separate
// processes agree on one message. The answer is 0 on failure.
std::uint32_t WindowsPlatform::register_message(const char* name) { return RegisterWindowMessageA(name); }

// Sleep(1) gives up the rest of the time slice. The real delay depends on the system timer
// resolution.
void WindowsPlatform::sleep_briefly() { Sleep(1); }

std::uint32_t WindowsPlatform::current_process_id() { return GetCurrentProcessId(); }

std::uint32_t WindowsPlatform::current_thread_id() { return GetCurrentThreadId(); }

}  // namespace lumora::settings_input
