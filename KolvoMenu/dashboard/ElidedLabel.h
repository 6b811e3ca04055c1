#pragma once

#include <QLabel>

namespace kolvo {

// A one-line label whose text, when it is wider than the label, is cut at the end with "…"
// instead of being clipped without a sign. text() keeps the whole text; the tool tip shows it
// while it is cut. Its minimum width is one character and the ellipsis, so a layout short of
// room narrows it rather than pushing it out of sight. Main thread only.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // What the label shows at its current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kolvo
