#pragma once

#include <QString>

#include <functional>

namespace kolvo {

// Every plain log line of the program goes through here: standard output by default, a
// replaceable sink in tests. Never pass a secret.
void log(const QString& line);

using LogSink = std::function<void(const QString& line)>;
// Replaces the sink and gives the previous one back; an empty sink restores standard output.
LogSink setLogSink(LogSink sink);

// A programming error or a broken installation: writes the message and stops the program.
[[noreturn]] void fatalError(const QString& message);

} // namespace kolvo
