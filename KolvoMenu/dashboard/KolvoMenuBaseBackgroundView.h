#pragma once

#include <QColor>
#include <QWidget>

namespace kolvo {

// The background laid under everything else in the popover's window; the base view gives it
// its colour.
class KolvoMenuBaseBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit KolvoMenuBaseBackgroundView(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = QColor(0, 0, 255);
};

} // namespace kolvo
