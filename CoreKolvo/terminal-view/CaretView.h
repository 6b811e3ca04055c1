// The caret: a cell-sized box over the cursor's cell, filled while the terminal view has the
// focus and outlined while it has not. It takes no mouse events.
#pragma once

#include <QColor>
#include <QWidget>

namespace kolvo {

class CaretView : public QWidget {
    Q_OBJECT
public:
    explicit CaretView(const QRect& frame, QWidget* parent = nullptr);

    QColor caretColor() const { return m_caretColor; }
    void setCaretColor(const QColor& color) { m_caretColor = color; }
    bool focused() const { return m_focused; }
    void setFocused(bool focused) { m_focused = focused; }

    // Applies the colour and the focus to the look.
    virtual void updateView();

    // The outline's width while unfocused.
    static constexpr int kOutlineWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_caretColor;
    bool m_focused = false;
};

} // namespace kolvo
