/*
 * The accessors pass a fixed catalogue name to named(), which unwraps the optional lookup in one
 * place, so painting code need not handle a missing colour.
 */
#include "dashboard/KolvoColor.h"

#include "platform/NamedColor.h"

namespace kolvo {

QColor KolvoColor::named(const QString& name)
{
    return NamedColor::named(name).value_or(QColor(Qt::black));
}

QColor KolvoColor::menuBackground()
{
    return named(QStringLiteral("MenuBackground"));
}

QColor KolvoColor::defaultBackground()
{
    return named(QStringLiteral("DefaultBackground"));
}

QColor KolvoColor::toolbarDivider()
{
    return named(QStringLiteral("ToolbarDivider"));
}

QColor KolvoColor::primaryText()
{
    return named(QStringLiteral("PrimaryText"));
}

} // namespace kolvo
