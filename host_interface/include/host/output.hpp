#pragma once
// The host's log output.

#include <initializer_list>
#include <string_view>

#include "host/core.hpp"

namespace host::Output {

// Writes `format` with each "{}" replaced by the next argument to every output device.
// Extra slots stay as they are; extra arguments are ignored.
HOST_API void send_formatted(std::u16string_view format, std::initializer_list<std::u16string_view> args);

template <class... Args>
void send(std::u16string_view format, const Args&... args) {
    send_formatted(format, {std::u16string_view(args)...});
}

}  // namespace host::Output
