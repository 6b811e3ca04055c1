#pragma once

#include <functional>
#include <string_view>

namespace kolvo::term {

// The terminal core's log lines ("Info: ..."): standard output unless a sink is set.
void log(std::string_view line);

using LogSink = std::function<void(std::string_view line)>;
// Replaces the sink and gives the previous one back; an empty sink restores standard output.
LogSink setLogSink(LogSink sink);

} // namespace kolvo::term
