#pragma once

#include <QProgressBar>

namespace kolvo {

// A disk's used percentage (0 to 100) as a thin rounded bar: a faint track, filled from the
// left in the bar colour.
class DiskBar : public QProgressBar {
    Q_OBJECT
public:
    explicit DiskBar(QWidget* parent = nullptr);

    static const QColor kBarColor;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kolvo
