#pragma once

#include <QWidget>

namespace kolvo {

// Covers a dashboard while its server cannot be reached: "DefaultBackground" (black when
// missing) at 90 % opacity, so the content beneath shows at 10 %. Takes the clicks meant for
// what it covers.
class MaskView : public QWidget {
    Q_OBJECT
public:
    explicit MaskView(QWidget* parent = nullptr);

    static constexpr double kOpacity = 0.9;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kolvo
