#include "dashboard/LoadView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kolvo {

const QColor LoadView::kLitColor = QColor(255, 128, 0);
const QColor LoadView::kDarkColor = QColor(85, 85, 85);

LoadView::LoadView(QWidget* parent) : QWidget(parent) {}

void LoadView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int columns = width() / kPitch;
    for (int i = 0; i < columns; ++i) {
        const double v = size_t(i) < loadValues.size() ? loadValues[size_t(i)] : 0.0;
        const int lit = std::isfinite(v) ? int(std::clamp(std::floor(v / 10), 0.0, double(kRows))) : 0;
        // Right-aligned with one point to spare at the right edge, so every column lies
        // inside the view.
        const int x = width() - kPitch * i - (kSquare + 1);
        for (int j = 0; j < kRows; ++j) {
            // Rows count from the bottom.
            const int y = height() - kPitch * j - kSquare;
            p.fillRect(x, y, kSquare, kSquare, j < lit ? kLitColor : kDarkColor);
        }
    }
}

} // namespace kolvo
