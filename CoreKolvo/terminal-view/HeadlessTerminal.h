// A terminal without a view, bound to a local child on a pseudo-terminal: for code that runs a
// program under terminal emulation and reads the resulting screen.
#pragma once

#include "platform/Result.h"
#include "terminal-view/LocalProcess.h"
#include "terminal/Terminal.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kolvo {

// Lives on the thread that creates it: the child's output, the terminal's feeding and onEnd all
// run on that thread's event loop, and its user drives the terminal there too.
class HeadlessTerminal : public QObject, public term::TerminalDelegate, public LocalProcessDelegate {
    Q_OBJECT
public:
    using EndHandler = std::function<void(std::optional<int> exitCode)>;

    // The pixel size given to the child, whatever the grid.
    static constexpr unsigned short kPixelSize = 16;

    HeadlessTerminal(const term::TerminalOptions& options, EndHandler onEnd, QObject* parent = nullptr);
    ~HeadlessTerminal() override;

    term::Terminal& terminal() const { return *m_terminal; }
    // The driver of the child; for hosts in this library (window size, host logging).
    LocalProcess& process() const { return *m_process; }
    // The directory the child last announced (OSC 7), or nothing before it did.
    const std::optional<QString>& dir() const { return m_dir; }

    // Starts the child with the terminal's current size (the child hears of no later resize).
    // No environment means the process's default terminal environment. Fails while a
    // child runs or when no pseudo-terminal or process can be made; onEnd then stays uncalled.
    // onEnd runs once per successful start; it may not destroy this object (use deleteLater).
    [[nodiscard]] Result<void> startProcess(const QString& executable, const QStringList& args = {},
                                            const std::optional<QStringList>& environment = std::nullopt);

    // term::TerminalDelegate: the replies go to the child, dropped while none runs.
    void send(term::Terminal& source, std::span<const uint8_t> data) override;
    void hostCurrentDirectoryUpdated(term::Terminal& source) override;
    void mouseModeChanged(term::Terminal& source) override {}

    // LocalProcessDelegate
    void processTerminated(LocalProcess& source, std::optional<int> exitCode) override;
    void dataReceived(std::span<const uint8_t> slice) override;
    winsize getWindowSize() override;

private:
    EndHandler m_onEnd;
    std::optional<QString> m_dir;
    // The process goes first: its destructor closes the master and reaps the child, while the
    // terminal it feeds still exists.
    std::unique_ptr<term::Terminal> m_terminal;
    std::unique_ptr<LocalProcess> m_process;
};

} // namespace kolvo
