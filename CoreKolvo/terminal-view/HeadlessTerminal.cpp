/*
 * Joins a terminal emulator to a local child process in both directions. Child output enters
 * through dataReceived() and is fed to the terminal, whose replies come back through send() to the
 * child. The process also asks this object for the window size and tells it when the child ends.
 */
#include "terminal-view/HeadlessTerminal.h"

#include "terminal-view/PseudoTerminalHelpers.h"

namespace kolvo {

HeadlessTerminal::HeadlessTerminal(const term::TerminalOptions& options, EndHandler onEnd, QObject* parent)
    : QObject(parent), m_onEnd(std::move(onEnd))
{
    // The terminal is made before the process because dataReceived() and getWindowSize() use
    // m_terminal without a null check.
    m_terminal = std::make_unique<term::Terminal>(*this, options);
    m_process = std::make_unique<LocalProcess>(this);
}

HeadlessTerminal::~HeadlessTerminal()
{
    m_process.reset();
}

Result<void> HeadlessTerminal::startProcess(const QString& executable, const QStringList& args,
                                            const std::optional<QStringList>& environment)
{
    return m_process->startProcess(executable, args, environment);
}

void HeadlessTerminal::send(term::Terminal&, std::span<const uint8_t> data)
{
    // The terminal talks to its delegate from inside its own constructor, before the process exists.
    if (m_process)
        m_process->send(data);
}

void HeadlessTerminal::hostCurrentDirectoryUpdated(term::Terminal& source)
{
    const auto& directory = source.hostCurrentDirectory();
    // When the terminal reports no directory, the previous one is cleared rather than kept.
    m_dir = directory ? std::optional<QString>(QString::fromStdString(*directory)) : std::nullopt;
}

void HeadlessTerminal::processTerminated(LocalProcess&, std::optional<int> exitCode)
{
    if (m_onEnd)
        m_onEnd(exitCode);
}

void HeadlessTerminal::dataReceived(std::span<const uint8_t> slice)
{
    m_terminal->feed(slice);
}

winsize HeadlessTerminal::getWindowSize()
{
    return PseudoTerminalHelpers::windowSize(m_terminal->rows, m_terminal->cols, kPixelSize, kPixelSize);
}

} // namespace kolvo
