#pragma once

#include <QString>

namespace kolvo {

// The network interface a dashboard shows, with its byte counters at the last reading and the
// rates since the one before.
struct AdapterViewModel {
    QString name;
    QString ipAddress;
    qint64 totalTx = 0;
    qint64 txRate = 0;
    qint64 totalRx = 0;
    qint64 rxRate = 0;
};

} // namespace kolvo
