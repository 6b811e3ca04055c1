/*
 * Connects a terminal view to a child process by making the view its own delegate on both sides.
 * Output from the child enters through dataReceived and is fed to the terminal; input and replies
 * leave through send. Size changes, titles and the child's exit are passed on to an optional
 * observer, which is checked for null before each call. File links go to one opener shared by all
 * views.
 */
#include "terminal-view/LocalProcessTerminalView.h"

#include "platform/Log.h"
#include "terminal-view/PseudoTerminalHelpers.h"

#include <QDesktopServices>

namespace kolvo {

namespace {

LocalProcessTerminalView::FileOpener& fileOpener()
{
    static LocalProcessTerminalView::FileOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

LocalProcessTerminalView::LocalProcessTerminalView(const QRect& frame, QWidget* parent)
    : TerminalView(frame, std::nullopt, parent)
{
    setTerminalDelegate(this);
    // A pseudo-terminal normally turns LF into CR LF itself, and programs that switch this off
    // rely on a bare LF keeping its column.
    setConvertEol(false);
    m_process = std::make_unique<LocalProcess>(this);
}

LocalProcessTerminalView::~LocalProcessTerminalView()
{
    // The process goes first: it closes the master and reaps the child while the terminal it
    // feeds still exists, and reports nothing more.
    m_process.reset();
    // The base destructor still has to run, and must not call back into a delegate whose derived
    // part is gone.
    setTerminalDelegate(nullptr);
}

Result<void> LocalProcessTerminalView::startProcess(const QString& executable, const QStringList& args,
                                                    const std::optional<QStringList>& environment)
{
    return m_process->startProcess(executable, args, environment);
}

void LocalProcessTerminalView::setHostLogging(const QString& directory)
{
    m_process->setHostLogging(directory);
}

LocalProcessTerminalView::FileOpener LocalProcessTerminalView::replaceFileOpener(FileOpener opener)
{
    FileOpener earlier = std::move(fileOpener());
    // The move above leaves the stored function unspecified, so it is always assigned again. An
    // empty opener brings back the desktop's handler, since calling an empty std::function throws.
    fileOpener() =
        opener ? std::move(opener) : FileOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    return earlier;
}

bool LocalProcessTerminalView::isLocalFileLink(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("file") &&
           (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
}

void LocalProcessTerminalView::sizeChanged(TerminalView&, int newCols, int newRows)
{
    if (!m_process || !m_process->running())
        return;
    // A refused size changes nothing the child could act on.
    (void)m_process->setWindowSize(getWindowSize());
    if (m_processDelegate)
        m_processDelegate->sizeChanged(*this, newCols, newRows);
}

void LocalProcessTerminalView::setTerminalTitle(TerminalView&, const QString& title)
{
    if (m_processDelegate)
        m_processDelegate->setTerminalTitle(*this, title);
}

void LocalProcessTerminalView::send(TerminalView&, std::span<const std::uint8_t> data)
{
    // The terminal may answer while the base is still being built, before the process exists.
    if (m_process)
        m_process->send(data);
}

void LocalProcessTerminalView::requestOpenLink(TerminalView&, const QString& link, const QMap<QString, QString>&)
{
    const QUrl url(link.trimmed(), QUrl::TolerantMode);
    if (!isLocalFileLink(url)) {
        // Passes on the original text, not the trimmed copy.
        openLink(link);
        return;
    }
    if (!fileOpener()(url))
        log(QStringLiteral("Could not open the terminal link %1").arg(url.toDisplayString()));
}

void LocalProcessTerminalView::processTerminated(LocalProcess&, std::optional<int> exitCode)
{
    if (m_processDelegate)
        m_processDelegate->processTerminated(*this, exitCode);
}

void LocalProcessTerminalView::dataReceived(std::span<const uint8_t> slice)
{
    feed(slice);
}

winsize LocalProcessTerminalView::getWindowSize()
{
    const term::Terminal& terminal = getTerminal();
    // Rows come first, as in winsize. The width includes the scroller, so dividing it by the
    // columns can exceed the real cell width.
    return PseudoTerminalHelpers::windowSize(terminal.rows, terminal.cols, geometry().width(), geometry().height());
}

} // namespace kolvo
