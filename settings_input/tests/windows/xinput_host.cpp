// A game stand-in: imports XInputGetState from one XInput DLL (which one, and whether by name
// or by ordinal, is decided by the import library it is linked with), loads
// LumoraSettingsInput.dll from its own folder and checks that the library replaces and restores
// its import entry and that its own controller calls go through the replacement.
// Exit code 0 when every check passed, 1 otherwise.

#include <windows.h>
#include <xinput.h>

#include <cstdio>

// The import address table entry through which this program calls XInputGetState.
extern "C" void* __imp_XInputGetState;

namespace {

int failures = 0;

void check(bool ok, const char* what, int line) {
    if (!ok) {
        std::fprintf(stderr, "xinput_host:%d: check failed: %s\n", line, what);
        ++failures;
    }
}
#define CHECK(condition) check((condition), #condition, __LINE__)

void* read_entry() { return *static_cast<void* volatile*>(&__imp_XInputGetState); }

void write_entry(void* value) {
    DWORD previous = 0;
    if (!VirtualProtect(&__imp_XInputGetState, sizeof(void*), PAGE_READWRITE, &previous)) {
        std::fprintf(stderr, "xinput_host: VirtualProtect failed (%lu)\n", GetLastError());
        ExitProcess(2);
    }
    *static_cast<void* volatile*>(&__imp_XInputGetState) = value;
    VirtualProtect(&__imp_XInputGetState, sizeof(void*), previous, &previous);
}

HMODULE module_containing(void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

DWORD WINAPI foreign_get_state(DWORD, XINPUT_STATE*) { return ERROR_BAD_ARGUMENTS; }

using Export = int (*)();

Export find_export(HMODULE library, const char* name) {
    auto found = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (found == nullptr) {
        std::fprintf(stderr, "xinput_host: LumoraSettingsInput.dll has no export %s\n", name);
        ExitProcess(2);
    }
    return found;
}

DWORD poll(DWORD index) {
    XINPUT_STATE state{};
    return XInputGetState(index, &state);
}

}  // namespace

int main() {
    void* const original = read_entry();
    CHECK(original != nullptr);
    CHECK(module_containing(original) != nullptr);
    CHECK(poll(0) == ERROR_DEVICE_NOT_CONNECTED);

    HMODULE library = LoadLibraryW(L"LumoraSettingsInput.dll");
    if (library == nullptr) {
        std::fprintf(stderr, "xinput_host: cannot load LumoraSettingsInput.dll (%lu)\n", GetLastError());
        return 2;
    }
    const Export initialize = find_export(library, "lumora_settings_input_initialize");
    const Export shutdown = find_export(library, "lumora_settings_input_shutdown");
    const Export is_hooked = find_export(library, "lumora_settings_input_is_hooked");
    const Export is_connected = find_export(library, "lumora_settings_input_is_connected");
    const Export modal_on = find_export(library, "lumora_settings_input_modal_on");
    const Export modal_off = find_export(library, "lumora_settings_input_modal_off");
    const Export take_watchdog_release = find_export(library, "lumora_settings_input_take_watchdog_release");

    // Loading changes nothing.
    CHECK(read_entry() == original);
    CHECK(is_hooked() == 0);

    CHECK(initialize() == 1);
    CHECK(is_hooked() == 1);
    void* const replacement = read_entry();
    CHECK(replacement != original);
    CHECK(module_containing(replacement) == library);

    // The missing controller's answer passes through the replacement unchanged.
    CHECK(poll(0) == ERROR_DEVICE_NOT_CONNECTED);
    CHECK(poll(3) == ERROR_DEVICE_NOT_CONNECTED);
    CHECK(is_connected() == 0);

    // Only the replacement runs the watchdog: after the 2500 ms timeout without a heartbeat the
    // next poll of this program releases the modal.
    CHECK(modal_on() == 1);
    CHECK(poll(0) == ERROR_DEVICE_NOT_CONNECTED);
    CHECK(take_watchdog_release() == 0);
    Sleep(2700);
    CHECK(take_watchdog_release() == 0);
    CHECK(poll(1) == ERROR_DEVICE_NOT_CONNECTED);
    CHECK(take_watchdog_release() == 1);
    CHECK(modal_off() == 1);

    // A second initialize does not patch again: a value written since stays.
    write_entry(reinterpret_cast<void*>(&foreign_get_state));
    CHECK(initialize() == 1);
    CHECK(read_entry() == reinterpret_cast<void*>(&foreign_get_state));

    // Shutdown leaves a foreign value alone, and refuses while it is there: it may lead into
    // the library. Once the entry holds the real function again, shutdown succeeds.
    CHECK(shutdown() == 0);
    CHECK(is_hooked() == 1);
    CHECK(read_entry() == reinterpret_cast<void*>(&foreign_get_state));
    write_entry(original);
    CHECK(shutdown() == 1);
    CHECK(is_hooked() == 0);
    CHECK(read_entry() == original);

    // From the original entry: patched again, then restored.
    CHECK(initialize() == 1);
    CHECK(read_entry() == replacement);
    CHECK(poll(2) == ERROR_DEVICE_NOT_CONNECTED);
    CHECK(shutdown() == 1);
    CHECK(is_hooked() == 0);
    CHECK(read_entry() == original);
    CHECK(poll(0) == ERROR_DEVICE_NOT_CONNECTED);

    FreeLibrary(library);
    if (failures == 0) std::printf("xinput_host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
