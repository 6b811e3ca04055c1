// What the pseudo-terminal benchmarks share: their input, text a shell session might show
// (words, colour changes, some non-ASCII, lines of varied length) generated from a fixed seed,
// and one run of cat printing it into a HeadlessTerminal.
#pragma once

#include "terminal-view/HeadlessTerminal.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace kolvo::bench {

// 64 KiB of shell-like lines.
inline std::string shellTextBlock()
{
    static const char* const kPieces[] = {"lorem",
                                          "ipsum",
                                          "kolvo",
                                          "server",
                                          "uptime",
                                          "0.42",
                                          "load",
                                          "\x1b[1;32mok\x1b[0m",
                                          "\x1b[31merror\x1b[m",
                                          "caf\xc3\xa9",
                                          "\xe2\x86\x92",
                                          "/var/log/syslog",
                                          "\t",
                                          "\x1b[38;5;208mwarn\x1b[0m"};
    std::string block;
    unsigned state = 12345;
    while (block.size() < 64 * 1024) {
        std::string line;
        const unsigned words = 3 + (state >> 7) % 14;
        for (unsigned w = 0; w < words; ++w) {
            state = state * 1103515245u + 12345u;
            line += kPieces[(state >> 16) % std::size(kPieces)];
            line += ' ';
        }
        block += line + "\n";
    }
    return block;
}

// Writes that many bytes of it to path. Returns the bytes a terminal reads when a program prints
// the file on a pseudo-terminal (which turns each line feed into CR LF), or nothing on failure.
inline std::optional<long long> writeShellText(const std::string& path, long long bytes)
{
    const std::string block = shellTextBlock();
    std::ofstream out(path, std::ios::binary);
    long long read = 0;
    for (long long written = 0; written < bytes && out;) {
        const auto n = static_cast<std::streamsize>(std::min<long long>(block.size(), bytes - written));
        out.write(block.data(), n);
        written += n;
        read += n + std::count(block.data(), block.data() + n, '\n');
    }
    if (!out)
        return std::nullopt;
    return read;
}

// cat of the file into a HeadlessTerminal of the default size, the child's output read by
// LocalProcess and fed to the terminal on this thread's event loop.
struct CatRun {
    bool started = false;
    long long delivered = 0; // bytes the terminal was fed
    double seconds = 0;
};

inline CatRun catIntoHeadless(const std::string& path, const QStringList& env)
{
    class Counting : public HeadlessTerminal {
    public:
        using HeadlessTerminal::HeadlessTerminal;
        long long delivered = 0;
        void dataReceived(std::span<const uint8_t> slice) override
        {
            delivered += static_cast<long long>(slice.size());
            HeadlessTerminal::dataReceived(slice);
        }
    };
    CatRun run;
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    // Line feeds as a terminal behind a pseudo-terminal takes them: the pty already added the CR.
    term::TerminalOptions options = term::TerminalOptions::defaults();
    options.convertEol = false;
    Counting host(options, [&](std::optional<int>) { ended = true; });
    if (!host.startProcess("/bin/cat", {QString::fromStdString(path)}, env))
        return run;
    run.started = true;
    while (!ended || host.process().childfd() >= 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.delivered = host.delivered;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

} // namespace kolvo::bench
