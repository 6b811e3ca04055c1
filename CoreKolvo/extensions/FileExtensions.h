#pragma once

#include <QString>

namespace kolvo {

// True when something exists at the folder that holds path; otherwise creates that folder
// with its parents and answers whether that worked.
[[nodiscard]] bool buildPathTo(const QString& path);

// True when something exists at path; otherwise creates an empty file there (its folder must
// exist) and answers whether that worked. An existing file is never truncated.
[[nodiscard]] bool touchFile(const QString& path);

} // namespace kolvo
