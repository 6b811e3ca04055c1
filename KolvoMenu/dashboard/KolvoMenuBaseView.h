#pragma once

#include <QWidget>

namespace kolvo {

class KolvoMenuBaseBackgroundView;

// The popover's content view. Placed in a window (its parent widget, the popover's frame), it
// lays a background view under all of the frame's other children; whenever it paints, the
// frame's background takes "MenuBackground" and the content its own "DefaultBackground"
// (black when the catalogue lacks them).
class KolvoMenuBaseView : public QWidget {
    Q_OBJECT
public:
    explicit KolvoMenuBaseView(QWidget* parent = nullptr);

    // The first background view among the frame's children, if any.
    virtual KolvoMenuBaseBackgroundView* backgroundView() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void movedToWindow();
    void recolourBackground();
};

} // namespace kolvo
