// The tray program's entry: the application, its delegate's start-up, and SIGTERM and SIGINT
// turned into the Quit command (tunnels closed) through a signalfd read on the main loop, so no
// Qt call ever runs inside a signal handler.
#include "menu/AppDelegate.h"
#include "menu/KolvoMenuViewController.h"
#include "platform/Log.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Blocks the two signals in this thread before any other thread starts, so every thread
// inherits the mask and they arrive only through the descriptor.
int quitSignalDescriptor()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        return -1;
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

} // namespace

int main(int argc, char** argv)
{
    const int signalDescriptor = quitSignalDescriptor();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vestrel"));
    QApplication::setApplicationName(QStringLiteral("Kolvo"));
    QApplication::setQuitOnLastWindowClosed(false);

    kolvo::AppDelegate delegate;

    QSocketNotifier* notifier = nullptr;
    if (signalDescriptor >= 0) {
        notifier = new QSocketNotifier(signalDescriptor, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [signalDescriptor, &delegate] {
            signalfd_siginfo info;
            while (read(signalDescriptor, &info, sizeof info) == sizeof info) {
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
