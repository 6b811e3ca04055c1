#include "dashboard/AdapterView.h"

#include "dashboard/KolvoColor.h"
#include "extensions/Formatting.h"
#include "extensions/ViewExtensions.h"

#include <QGridLayout>
#include <QLabel>

namespace kolvo {

namespace {

QLabel* label(const QString& name, QFont::Weight weight, int size, const QString& text = {})
{
    auto* l = new QLabel(text);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(namedFont(QStringLiteral("Avenir Next"), weight, size));
    return l;
}

} // namespace

AdapterView::AdapterView(QWidget* parent)
    : QWidget(parent),
      m_adapterNameLabel(label(QStringLiteral("adapterNameLabel"), QFont::DemiBold, 13, QStringLiteral("—"))),
      m_adapterIPAddressLabel(label(QStringLiteral("adapterIPAddressLabel"), QFont::Normal, 11)),
      m_sentTXLabel(label(QStringLiteral("sentTXLabel"), QFont::Normal, 12, byteCount(0))),
      m_receivedTXLabel(label(QStringLiteral("receivedTXLabel"), QFont::Normal, 12, byteCount(0)))
{
    setObjectName(QStringLiteral("AdapterView"));
    m_adapterNameLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_adapterIPAddressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->addWidget(m_adapterNameLabel, 0, 0, 1, 3);
    grid->addWidget(m_adapterIPAddressLabel, 1, 0, 1, 3);
    // The arrows and "/s" are fixed captions of this view; the rate labels hold the byte
    // counts alone.
    grid->addWidget(label(QStringLiteral("sentCaption"), QFont::Normal, 12, QStringLiteral("↑")), 2, 0);
    grid->addWidget(m_sentTXLabel, 2, 1);
    grid->addWidget(label(QStringLiteral("sentUnit"), QFont::Normal, 12, QStringLiteral("/s")), 2, 2);
    grid->addWidget(label(QStringLiteral("receivedCaption"), QFont::Normal, 12, QStringLiteral("↓")), 3, 0);
    grid->addWidget(m_receivedTXLabel, 3, 1);
    grid->addWidget(label(QStringLiteral("receivedUnit"), QFont::Normal, 12, QStringLiteral("/s")), 3, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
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
