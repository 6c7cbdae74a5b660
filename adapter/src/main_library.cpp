// The adapter library's only exports: the replacement host creates the mod with start_mod and
// destroys it with uninstall_mod. The mod core is loaded from beside this library at the first start.

#include <string>

#include "host/core_entry.h"
#include "host_model/model.hpp"
#include "lumora/adapter/core_adapter.hpp"

namespace {

void log_line(const std::string& line) {
    std::u16string text(line.begin(), line.end());
    lumora_replacement_host_operations()->write_output(text.data(), text.size());
}

}  // namespace

extern "C" {

LUMORA_EXPORT host::CppUserModBase* start_mod() {
    static const char anchor = 0;
    std::string error;
    const LumoraCoreEntry* core = lumora::adapter::load_core_beside(&anchor, lumora::adapter::kCoreLibraryName, error);
    if (!core) {
        log_line(std::string("[Lumora] Core library not loaded: ") + lumora::adapter::kCoreLibraryName + ": " + error +
                 "\n");
        return nullptr;
    }
    return lumora::adapter::start_mod_on(core);
}

LUMORA_EXPORT void uninstall_mod(host::CppUserModBase* mod) { delete mod; }
}
