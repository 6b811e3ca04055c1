#include "dashboard/AdapterView.h"

#include "dashboard/ElidedLabel.h"
#include "dashboard/KolvoColor.h"
#include "extensions/Formatting.h"
#include "extensions/ViewExtensions.h"

#include <QBoxLayout>
#include <QLabel>

namespace kolvo {

namespace {

// Interface names and addresses can be wider than the panel: elided ones are cut with "…",
// never clipped. Rates and captions are short by their making.
QLabel* label(const QString& name, QFont::Weight weight, int size, const QString& text = {}, bool elided = false)
{
    auto* l = elided ? new ElidedLabel : new QLabel;
    l->setText(text);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(namedFont(QStringLiteral("Avenir Next"), weight, size));
    return l;
}

} // namespace

AdapterView::AdapterView(QWidget* parent)
    : QWidget(parent),
      m_adapterNameLabel(label(QStringLiteral("adapterNameLabel"), QFont::DemiBold, 13, QStringLiteral("—"), true)),
      m_adapterIPAddressLabel(label(QStringLiteral("adapterIPAddressLabel"), QFont::Normal, 11, {}, true)),
      m_sentTXLabel(label(QStringLiteral("sentTXLabel"), QFont::Normal, 12, byteCount(0))),
      m_receivedTXLabel(label(QStringLiteral("receivedTXLabel"), QFont::Normal, 12, byteCount(0)))
{
    setObjectName(QStringLiteral("AdapterView"));
    m_adapterNameLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_adapterIPAddressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    column->addWidget(m_adapterNameLabel);
    column->addWidget(m_adapterIPAddressLabel);
    // The arrows and "/s" are fixed captions of this view; the rate labels hold the byte
    // counts alone.
    const auto rateRow = [&](const QString& name, const QString& arrow, QLabel* rate) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        QLabel* caption = label(name + "Caption", QFont::Normal, 12, arrow + ' ');
        row->addWidget(caption);
        row->addWidget(rate);
        row->addWidget(label(name + "Unit", QFont::Normal, 12, QStringLiteral("/s")));
        row->addStretch(1);
        column->addLayout(row);
    };
    rateRow(QStringLiteral("sent"), QStringLiteral("↑"), m_sentTXLabel);
    rateRow(QStringLiteral("received"), QStringLiteral("↓"), m_receivedTXLabel);
    column->addStretch(1);
}

void AdapterView::paintEvent(QPaintEvent*)
{
    // The labels without a colour of their own (the captions, and all of them until the
    // panel first recolours) inherit this one.
    setTextColour(this, KolvoColor::primaryText());
}

void AdapterView::updateLabels()
{
    if (!adapterModel)
        return;
    m_adapterNameLabel->setText(adapterModel->name);
    m_adapterIPAddressLabel->setText(adapterModel->ipAddress);
    m_sentTXLabel->setText(byteCount(adapterModel->txRate));
    m_receivedTXLabel->setText(byteCount(adapterModel->rxRate));
}

} // namespace kolvo
