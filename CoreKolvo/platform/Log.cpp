/*
 * Sends log lines to a replaceable sink, or to standard output while none is set, with one mutex
 * guarding both the writing and the replacing of the sink.
 */
#include "platform/Log.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kolvo {

namespace {
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}
LogSink& sink()
{
    static LogSink s;
    return s;
}
} // namespace

void log(const QString& line)
{
    // Held while the sink runs, and not recursive: a sink must not call log() or setLogSink()
    // itself.
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

LogSink setLogSink(LogSink next)
{
    std::lock_guard lock(sinkMutex());
    return std::exchange(sink(), std::move(next));
}

void fatalError(const QString& message)
{
    const QByteArray bytes = message.toUtf8();
    std::fprintf(stderr, "Fatal error: %s\n", bytes.constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace kolvo
