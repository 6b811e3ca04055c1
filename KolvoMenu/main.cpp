// The tray program's entry: the application, its delegate's start-up, and SIGTERM and SIGINT
// turned into the Quit command (tunnels closed). The handler only writes a byte to a pipe that
// the main loop reads, so no Qt call ever runs inside a signal handler. The signals are caught,
// not blocked: a blocked mask would pass to every child (ssh, the scripts), which then could not
// be stopped with SIGTERM, by us or by anyone.
#include "menu/AppDelegate.h"
#include "menu/KolvoMenuViewController.h"
#include "menu/SingleInstance.h"
#include "platform/Log.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int quitPipe[2] = {-1, -1};

extern "C" void quitSignalArrived(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(quitPipe[1], &byte, 1);
    errno = saved;
}

// The read end of the pipe the two signals write to, or -1 when they cannot be caught.
int quitSignalDescriptor()
{
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action = {};
    action.sa_handler = quitSignalArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0)
        return -1;
    return quitPipe[0];
}

} // namespace

int main(int argc, char** argv)
{
    const int signalDescriptor = quitSignalDescriptor();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vestrel"));
    QApplication::setApplicationName(QStringLiteral("Kolvo"));
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start would stop the first one's tunnels at start-up: it only asks the first to
    // show its popover.
    kolvo::SingleInstance instance;
    if (!instance.claim()) {
        if (instance.askRunningInstanceToShow()) {
            kolvo::log(QStringLiteral("Kolvo is running already: its popover is shown"));
            return 0;
        }
        kolvo::log(QStringLiteral("Kolvo is running already but does not answer: ") +
                   kolvo::SingleInstance::socketPath());
        return 1;
    }

    kolvo::AppDelegate delegate;
    QObject::connect(&instance, &kolvo::SingleInstance::showRequested, &delegate, &kolvo::AppDelegate::showPopover);

    QSocketNotifier* notifier = nullptr;
    if (signalDescriptor >= 0) {
        notifier = new QSocketNotifier(signalDescriptor, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [signalDescriptor, &delegate] {
            char bytes[16];
            while (read(signalDescriptor, bytes, sizeof bytes) > 0) {
            }
            delegate.kolvoMenuViewController()->quitApplication();
        });
    } else {
        kolvo::log(
            QStringLiteral("SIGTERM and SIGINT cannot be watched; they end the program without closing tunnels"));
    }

    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    if (signalDescriptor >= 0)
        close(signalDescriptor);
    return status;
}
