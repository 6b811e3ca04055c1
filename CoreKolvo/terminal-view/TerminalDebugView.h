// A developer's overlay for a terminal view: a status line with the cursor and scroll positions,
// and every slot of the active buffer's line ring beside the line at that logical position.
#pragma once

#include <QFont>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace kolvo {

class TerminalView;

class TerminalDebugView : public QWidget {
    Q_OBJECT
public:
    // Becomes the view's overlay, replacing an earlier one; the view refreshes it after every
    // display update.
    TerminalDebugView(const QRect& frame, TerminalView& terminalView, QWidget* parent = nullptr);

    // Repaints and refreshes the status line.
    void refresh();
    QString statusText() const;
    QLabel* statusLabel() const { return m_dbg; }
    const QFont& debugFont() const { return m_font; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<TerminalView> m_terminalView;
    QFont m_font;
    qreal m_height = 0;
    QLabel* m_dbg = nullptr;
};

} // namespace kolvo
