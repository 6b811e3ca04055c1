#pragma once

#include <QToolButton>

namespace kolvo {

// A flat button of the popover's tool bar. Its icon and text keep their own colours: Qt
// blends nothing behind a widget, so there is no vibrancy to refuse.
class ToolbarButton : public QToolButton {
    Q_OBJECT
public:
    explicit ToolbarButton(QWidget* parent = nullptr);
};

} // namespace kolvo
