// A game stand-in without an XInput import: initialize must answer 0 and leave it alone.
// Exit code 0 when every check passed, 1 otherwise.

#include <windows.h>

#include <cstdio>

namespace {

// Count of failed checks. main turns it into the exit code, so a passing run must leave it at
// zero.
int failures = 0;

// Reports the failed condition with its source line on stderr and keeps going, so every check
// runs.
void check(bool ok, const char* what, int line) {
    if (!ok) {
        std::fprintf(stderr, "no_xinput_host:%d: check failed: %s\n", line, what);
        ++failures;
    }
}
// Stringizing the condition makes the message show the exact expression that failed.
#define CHECK(condition) check((condition), #condition, __LINE__)

using Export = int (*)();

// Exits with code 2 instead of returning null, so a missing export is told apart from a failed
// check (code 1).
Export find_export(HMODULE library, const char* name) {
    auto found = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (found == nullptr) {
        std::fprintf(stderr, "no_xinput_host: LumoraSettingsInput.dll has no export %s\n", name);
        ExitProcess(2);
    }
    return found;
}

}  // namespace

int main() {
    HMODULE library = LoadLibraryW(L"LumoraSettingsInput.dll");
    if (library == nullptr) {
        std::fprintf(stderr, "no_xinput_host: cannot load LumoraSettingsInput.dll (%lu)\n", GetLastError());
        return 2;
    }
    // Loading the library must not have brought xinput1_4.dll into the process.
    CHECK(GetModuleHandleW(L"xinput1_4.dll") == nullptr);
    CHECK(find_export(library, "lumora_settings_input_initialize")() == 0);
    CHECK(find_export(library, "lumora_settings_input_is_hooked")() == 0);
    CHECK(find_export(library, "lumora_settings_input_is_connected")() == 0);
    CHECK(find_export(library, "lumora_settings_input_state_0")() == 0);
    // Shutdown answers 1 here although nothing was hooked, which lets the host unload the library.
    CHECK(find_export(library, "lumora_settings_input_shutdown")() == 1);
    FreeLibrary(library);
    if (failures == 0) std::printf("no_xinput_host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
