/*
 * Keeps a stack of disk rows in step with the latest list. The owner's call and an appearance
 * change both go through updateDisks(), which first evens out the number of rows, then refills and
 * recolours each one.
 */
#include "dashboard/DisksViewController.h"

#include "dashboard/DisksView.h"
#include "extensions/LayoutMode.h"
#include "extensions/ViewExtensions.h"
#include "platform/Appearance.h"
#include "platform/NamedColor.h"
#include "platform/NotificationCenter.h"

#include <QLabel>

#include <algorithm>

namespace kolvo {

DisksViewController::DisksViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("DisksViewController"));
    setBackgroundColour(this, std::nullopt);
    m_appearanceObserver = NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(Appearance::kChangedNotification), [this](const Notification&) { updateDisks(); });
}

DisksViewController::~DisksViewController() = default;

void DisksViewController::updateDisks()
{
    if (!diskViews)
        return;
    const std::vector<DiskViewDataModel>& disks = *diskViews;
    const qsizetype count = std::min<qsizetype>(qsizetype(disks.size()), kMaxRows);
    // Surplus rows come off the end of the list, the top of the stack, so the rows that stay keep
    // their places.
    while (m_rows.size() > count)
        delete m_rows.takeLast();
    while (m_rows.size() < count) {
        // The index fixes the offset for the row's lifetime: row 0 sits on the bottom edge, row 2
        // gets -80 and so lies 80 higher.
        const int i = int(m_rows.size());
        auto* row = new DisksView;
        addSubview(this, row,
                   {LayoutMode::pinBottom(-DisksView::kRowHeight * i), LayoutMode::fillX(),
                    LayoutMode::height(DisksView::kRowHeight)});
        m_rows.append(row);
    }
    // Looked up anew at each update, so the call made on an appearance change picks up the new
    // colour.
    const std::optional<QColor> text = NamedColor::named(QStringLiteral("PrimaryText"));
    for (qsizetype i = 0; i < count; ++i) {
        DisksView* row = m_rows[i];
        row->configure(disks[size_t(i)]);
        setTextColour(row->diskNameLabel(), text);
        setTextColour(row->diskUsageLabel(), text);
    }
}

} // namespace kolvo
