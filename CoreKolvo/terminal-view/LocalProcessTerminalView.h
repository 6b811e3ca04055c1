// A terminal view whose host is a program of this machine on a pseudo-terminal: everything the
// child writes is shown, everything the view produces is written to the child, and the child's
// terminal follows the grid's size.
#pragma once

#include "platform/Result.h"
#include "terminal-view/LocalProcess.h"
#include "terminal-view/LocalProcessTerminalViewDelegate.h"
#include "terminal-view/TerminalView.h"
#include "terminal-view/TerminalViewDelegate.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kolvo {

// Main thread only: the view, its process's reads and exit report, and the observer calls.
class LocalProcessTerminalView : public TerminalView, public TerminalViewDelegate, public LocalProcessDelegate {
    Q_OBJECT
public:
    explicit LocalProcessTerminalView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    // The view chooses its own font: there is no construction with one.
    LocalProcessTerminalView(const QRect& frame, const std::optional<QFont>& font, QWidget* parent = nullptr) = delete;
    ~LocalProcessTerminalView() override;

    LocalProcess& process() const { return *m_process; }
    LocalProcessTerminalViewDelegate* processDelegate() const { return m_processDelegate; }
    // Not owned; clear it before the observer goes.
    void setProcessDelegate(LocalProcessTerminalViewDelegate* delegate) { m_processDelegate = delegate; }

    // Starts the child with the view's current size; fails while a child runs, or when no
    // pseudo-terminal or process can be made (the view then stays idle). No environment means
    // the default terminal environment.
    [[nodiscard]] Result<void> startProcess(const QString& executable, const QStringList& args = {},
                                            const std::optional<QStringList>& environment = std::nullopt);
    void setHostLogging(const QString& directory);

    // Opens the file links this view accepts (file: with no host or "localhost"): the desktop's
    // handler unless a test put another in place. Returns the one it replaced.
    using FileOpener = std::function<bool(const QUrl&)>;
    static FileOpener replaceFileOpener(FileOpener opener);
    // A link of the child's files: file: with an empty host or "localhost".
    static bool isLocalFileLink(const QUrl& url);

    // ---- TerminalViewDelegate, for the view itself
    using TerminalView::scrolled;
    using TerminalView::send;
    using TerminalView::setTerminalTitle;
    using TerminalView::sizeChanged;
    void sizeChanged(TerminalView& source, int newCols, int newRows) override;
    void setTerminalTitle(TerminalView& source, const QString& title) override;
    void send(TerminalView& source, std::span<const std::uint8_t> data) override;
    void scrolled(TerminalView& source, double position) override {}
    // Web and mail links as every view opens them, and this machine's files as well.
    void requestOpenLink(TerminalView& source, const QString& link, const QMap<QString, QString>& params) override;

    // ---- LocalProcessDelegate
    void processTerminated(LocalProcess& source, std::optional<int> exitCode) override;
    void dataReceived(std::span<const uint8_t> slice) override;
    // The terminal's grid and the frame's size in pixels, clamped to what the child can use.
    winsize getWindowSize() override;

private:
    LocalProcessTerminalViewDelegate* m_processDelegate = nullptr;
    std::unique_ptr<LocalProcess> m_process;
};

} // namespace kolvo
