#pragma once

#include <QWidget>

namespace kolvo {

// The popover's title and tool bar: painted in "MenuBackground" (black when missing).
class ToolbarView : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kolvo
