#pragma once

#include <QColor>
#include <QWidget>

namespace kolvo {

// A colour swatch with corners curved at a radius of 5.
class ColorSwatchView : public QWidget {
    Q_OBJECT
public:
    explicit ColorSwatchView(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    static constexpr double kCornerRadius = 5.0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = Qt::transparent;
};

} // namespace kolvo
