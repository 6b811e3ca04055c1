/*
 * Hands log lines to one process-wide sink held in a function-local static, falling back to
 * standard output, where it adds the newline itself.
 */
#include "terminal/TerminalLog.h"

#include <cstdio>
#include <utility>

namespace kolvo::term {

namespace {
LogSink& sink()
{
    static LogSink s;
    return s;
}
} // namespace

void log(std::string_view line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

LogSink setLogSink(LogSink next)
{
    return std::exchange(sink(), std::move(next));
}

} // namespace kolvo::term
