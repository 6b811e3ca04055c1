/*
 * Turns on auto-raise, which draws the button's frame only under the mouse.
 */
#include "dashboard/ToolbarButton.h"

namespace kolvo {

ToolbarButton::ToolbarButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
}

} // namespace kolvo
