#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace kolvo::test {

// Runs the event loop until pred holds or ms pass; gives pred's last answer.
inline bool spinUntil(const std::function<bool()>& pred, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

} // namespace kolvo::test
