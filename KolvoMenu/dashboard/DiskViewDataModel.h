#pragma once

#include <QString>

namespace kolvo {

// One file system as the agent reports it.
struct DiskViewDataModel {
    QString name;       // the mount path
    QString filesystem; // not shown
    qint64 usedBytes = 0;
    qint64 totalBytes = 0;
    bool operator==(const DiskViewDataModel&) const = default;
};

} // namespace kolvo
