#pragma once

#include <QWidget>

#include <vector>

namespace kolvo {

// A grid of 4-point squares on a 6-point pitch, ten to a column: each column lights one
// square, from the bottom, for each full 10 % of its load. Column 0 is nearest the right edge;
// the columns that fit the width are drawn, a column without a value all dark.
class LoadView : public QWidget {
    Q_OBJECT
public:
    explicit LoadView(QWidget* parent = nullptr);

    std::vector<double> loadValues;

    static constexpr int kPitch = 6;
    static constexpr int kSquare = 4;
    static constexpr int kRows = 10;
    static const QColor kLitColor, kDarkColor;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kolvo
