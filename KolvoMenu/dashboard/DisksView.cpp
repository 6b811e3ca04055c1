#include "dashboard/DisksView.h"

#include "dashboard/DiskBar.h"
#include "dashboard/ElidedLabel.h"
#include "extensions/Formatting.h"
#include "extensions/ViewExtensions.h"

#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kolvo {

namespace {

QLabel* label(const QString& name, Qt::Alignment alignment)
{
    // A mount point can be longer than the panel is wide: cut with "…", never clipped.
    auto* l = new ElidedLabel;
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(alignment | Qt::AlignVCenter);
    l->setFont(namedFont(QStringLiteral("Avenir Next"), QFont::Normal, 12));
    return l;
}

// Halves to even whatever the floating-point rounding mode is.
double roundHalfToEven(double x)
{
    const double down = std::floor(x);
    const double fraction = x - down;
    if (fraction > 0.5)
        return down + 1;
    if (fraction < 0.5)
        return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

} // namespace

DisksView::DisksView(QWidget* parent)
    : QWidget(parent), m_diskNameLabel(label(QStringLiteral("diskNameLabel"), Qt::AlignLeft)), m_diskBar(new DiskBar),
      m_diskUsageLabel(label(QStringLiteral("diskUsageLabel"), Qt::AlignRight))
{
    setObjectName(QStringLiteral("DisksView"));
    m_diskBar->setObjectName(QStringLiteral("diskBar"));
    m_diskBar->setFixedHeight(6);
    // The path takes the room the usage text leaves; both narrow to a character and "…".
    m_diskNameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setVerticalSpacing(3);
    grid->addWidget(m_diskNameLabel, 0, 0);
    grid->addWidget(m_diskUsageLabel, 0, 1);
    grid->addWidget(m_diskBar, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
}

void DisksView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    keepNameInSight();
}

void DisksView::keepNameInSight()
{
    // The path names the disk: it keeps up to a third of the row however long the usage is.
    m_diskNameLabel->setMinimumWidth(std::min(width() / 3, m_diskNameLabel->sizeHint().width()));
}

int DisksView::usedPercent(qint64 usedBytes, qint64 totalBytes)
{
    if (totalBytes <= 0)
        return 0;
    const double percent = double(usedBytes) / double(totalBytes) * 100;
    return int(std::clamp(roundHalfToEven(percent), 0.0, 100.0));
}

void DisksView::configure(const DiskViewDataModel& model)
{
    dataModel = model;
    m_diskNameLabel->setText(model.name);
    // Tool tips guess at rich text: an escaped paragraph shows the server's path literally.
    m_diskNameLabel->setToolTip("<p style='white-space:pre'>" + model.name.toHtmlEscaped() + "</p>");
    m_diskUsageLabel->setText(byteCountWithoutUnit(model.usedBytes) + '/' + byteCount(model.totalBytes));
    m_diskBar->setValue(usedPercent(model.usedBytes, model.totalBytes));
    keepNameInSight();
}

} // namespace kolvo
