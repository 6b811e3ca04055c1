#pragma once

#include "menu/AgentLinks.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace kolvo {

// The popover row of one unseen news item: its icon and text, a button that opens its page and
// one that dismisses it. Either marks the item seen before telling the owner. Main thread only.
class NewsTableViewCell : public QWidget {
    Q_OBJECT
public:
    explicit NewsTableViewCell(QWidget* parent = nullptr);

    void configure(const NewsDataModel& news);
    void dismiss();
    void goToDestination();

    // The height the row needs at the popover's width.
    int fittingHeight(int width) const;

    // The owner's action, called after either button was acted on.
    std::function<void()> didActOnNews;
    QLabel* clipImage = nullptr;
    QLabel* infoLabel = nullptr;
    QToolButton* actionButton = nullptr;
    QToolButton* dismissButton = nullptr;
    std::optional<NewsDataModel> dataModel;

    // The row's background: the orange of the light and the blue of the dark appearance.
    static QColor backgroundColour(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kolvo
