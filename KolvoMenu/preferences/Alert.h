#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

namespace kolvo {

// An alert run as a sheet: a window-modal message box on a window, opened without a nested
// event loop. Its buttons answer 1000, 1001, ... in the order given (the first is the default).
// The box deletes itself once answered. Main thread only.
class Alert {
public:
    static constexpr int kFirstButton = 1000;

    static QMessageBox* beginSheet(QWidget* window, QMessageBox::Icon icon, const QString& message,
                                   const QString& informativeText, const QStringList& buttons,
                                   std::function<void(int)> completion = {});
};

} // namespace kolvo
