#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>

#include <tuple>
#include <vector>

class QLabel;

namespace kolvo {

// One arc of the ring: its share in percent and its colour.
struct RadialViewComponents {
    double value = 0;
    QColor color;
};

// The ring chart of the CPU and memory panels: one arc per component, each as long as its
// share of 100 %, starting at 12 o'clock and running clockwise, with a large percentage in
// the middle and a caption under it. The owner sets the fields and calls refresh() (or
// update()).
class RadialView : public QWidget {
    Q_OBJECT
public:
    explicit RadialView(QWidget* parent = nullptr);

    std::vector<RadialViewComponents> viewComponents;
    double percentAmount = 0;

    QLabel* percentLabel() const { return m_percentLabel; }
    QLabel* describeLabel() const { return m_describeLabel; }

    // "42%" for 42.7: the whole part, truncated toward zero; "0%" for a value that is not a
    // finite number.
    static QString percentText(double amount);

    // Shows the fields: sets the number, and repaints the ring only when it would come out
    // other than it was last drawn or its labels' colour is stale (a frame that repeats its
    // values paints nothing).
    void refresh();

    static constexpr int kInset = 10;
    static constexpr int kLineWidth = 10;
    // The number's and the caption's designed type, and the smallest either is made to fit.
    static constexpr int kNumberType = 18;
    static constexpr int kCaptionType = 14;
    static constexpr int kSmallestType = 6;

    // What a label of the ring shows at its width: its text, cut with "…" when it is wider.
    static QString shownText(const QLabel* label);
    // Fits the number and the caption into the hole; refresh() and resizes call it.
    void layoutLabels();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One drawn arc: its ends in sixteenths of a degree and its colour.
    struct DrawnArc {
        int from = 0;
        int span = 0;
        QRgb colour = 0;
        bool operator==(const DrawnArc&) const = default;
    };
    std::vector<DrawnArc> arcs() const;

    void setupLabels();

    std::vector<DrawnArc> m_drawn;
    std::tuple<QSize, QString, QString, QString, QString> m_laidOutFor;
    bool m_painted = false;

    QLabel* m_percentLabel = nullptr;
    QLabel* m_describeLabel = nullptr;
};

} // namespace kolvo
