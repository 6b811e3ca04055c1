#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace kolvo {

// True when something exists at the folder that holds path; otherwise creates that folder
// with its parents and answers whether that worked.
[[nodiscard]] bool buildPathTo(const QString& path);

// True when something exists at path; otherwise creates an empty file there (its folder must
// exist) and answers whether that worked. An existing file is never truncated.
[[nodiscard]] bool touchFile(const QString& path);

// The bytes of the regular file at path (links followed), at most maxBytes of them. Anything else
// (a device, a FIFO, a socket, a folder, a file over the limit) is refused with a message naming
// path and the reason. Never blocks: the type is checked before the open, the open does not wait,
// and the opened descriptor is checked again, since the entry can change in between.
[[nodiscard]] Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);

} // namespace kolvo
