/*
 * Lays out one news item as an icon, wrapping text and two buttons, and turns a click into a seen
 * mark followed by the owner's callback. configure() stores a copy of the item; until then both
 * click handlers return at once. fittingHeight() measures the text that configure() set, so it
 * gives the row's real height only after that call.
 */
#include "menu/NewsTableViewCell.h"

#include "extensions/ViewExtensions.h"
#include "platform/Log.h"
#include "platform/NamedColor.h"
#include "platform/UrlOpener.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace kolvo {

NewsTableViewCell::NewsTableViewCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NewsTableViewCell"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 6);
    layout->setSpacing(8);

    clipImage = new QLabel(this);
    clipImage->setObjectName(QStringLiteral("clipImage"));
    clipImage->setFixedSize(20, 20);
    infoLabel = new QLabel(this);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    // The feed's text is shown as it is, never as markup or a link.
    infoLabel->setTextFormat(Qt::PlainText);
    infoLabel->setWordWrap(true);
    actionButton = new QToolButton(this);
    actionButton->setObjectName(QStringLiteral("actionButton"));
    actionButton->setText(QStringLiteral("\u2197"));
    actionButton->setAutoRaise(true);
    dismissButton = new QToolButton(this);
    dismissButton->setObjectName(QStringLiteral("dismissButton"));
    dismissButton->setText(QStringLiteral("\u2715"));
    dismissButton->setAutoRaise(true);

    layout->addWidget(clipImage, 0, Qt::AlignTop);
    layout->addWidget(infoLabel, 1);
    layout->addWidget(actionButton, 0, Qt::AlignTop);
    layout->addWidget(dismissButton, 0, Qt::AlignTop);

    connect(actionButton, &QToolButton::clicked, this, [this] { goToDestination(); });
    connect(dismissButton, &QToolButton::clicked, this, [this] { dismiss(); });
}

void NewsTableViewCell::configure(const NewsDataModel& news)
{
    dataModel = news;
    const QPixmap icon = QIcon(QStringLiteral(":/com.vestrel.KolvoMenu/MenubarIcon.png")).pixmap(20, 20);
    const std::optional<QColor> tintColour = NamedColor::named(QStringLiteral("BlackOrWhite"));
    // The icon stays untinted when the named colour is not found.
    clipImage->setPixmap(tintColour ? tint(icon, *tintColour) : icon);
    infoLabel->setText(news.info);
}

void NewsTableViewCell::dismiss()
{
    if (!dataModel)
        return;
    dataModel->markSeen();
    // The callback comes last because it may reload the table, which hides this cell and queues it
    // for deletion while the handler still runs.
    if (didActOnNews)
        didActOnNews();
}

void NewsTableViewCell::goToDestination()
{
    if (!dataModel)
        return;
    // Marked ahead of the scheme check, so an item whose link is refused below still counts as
    // acted on and the owner is still told.
    dataModel->markSeen();
    // The feed comes from the network: only a web page is opened, never a local file or a
    // link that would start another program.
    const QString scheme = dataModel->url.scheme().toLower();
    // An address without a scheme yields an empty string here and is refused too.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        log(QStringLiteral("News link not opened, it is no web address: ") + dataModel->url.toDisplayString());
    else
        UrlOpener::open(dataModel->url);
    if (didActOnNews)
        didActOnNews();
}

int NewsTableViewCell::fittingHeight(int width) const
{
    const QMargins m = layout()->contentsMargins();
    // Must match the constructor's layout: four widgets with three gaps. At width 300 with button
    // hints of 24 each, 300 - 10 - 6 - 20 - 24 - 24 - 3 * 8 leaves 192 for the text.
    const int textWidth = width - m.left() - m.right() - clipImage->width() - actionButton->sizeHint().width() -
                          dismissButton->sizeHint().width() - 3 * layout()->spacing();
    // The floor of 40 keeps a very narrow popover from asking for the height at a zero or negative
    // width.
    const int textHeight = infoLabel->heightForWidth(std::max(textWidth, 40));
    // One short line must not squeeze the button: text 16 high beside a button of 22 gives 22 + 6
    // + 6 = 34.
    return std::max(textHeight, actionButton->sizeHint().height()) + m.top() + m.bottom();
}

QColor NewsTableViewCell::backgroundColour(bool dark)
{
    return dark ? QColor::fromRgbF(0.047116682f, 0.21872595f, 0.6152615f) : QColor::fromRgbF(1.0f, 0.5752707f, 0.0f);
}

void NewsTableViewCell::paintEvent(QPaintEvent*)
{
    // Looked up at every paint, so an appearance change needs nothing more.
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColour(isDarkMode()));
}

} // namespace kolvo
