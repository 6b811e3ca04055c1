/*
 * Turns layout recipes into relations between a child widget's edges, centre or size and its
 * parent's, and keeps the child placed by them. Applying a recipe adds its relations to a helper
 * object owned by the child, which computes the frame at once and again at each resize of the
 * parent. The frame itself comes from a calculation that treats the horizontal and vertical axes
 * alike and independently. The child must already sit in the parent when a recipe is applied, or
 * no geometry is set.
 */
#include "extensions/LayoutMode.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <optional>

namespace kolvo {

namespace {

using A = LayoutConstraint::Attribute;

std::vector<LayoutConstraint> pinYRelations(double top, double bottom)
{
    // Insets count inwards, while an end relation is an offset from the parent's far edge, hence
    // the minus: a bottom inset of 20 in a height of 200 puts the edge at 180.
    return {{A::Top, top}, {A::Bottom, -bottom}};
}

std::vector<LayoutConstraint> pinXRelations(double leading, double trailing)
{
    return {{A::Leading, leading}, {A::Trailing, -trailing}};
}

std::vector<LayoutConstraint> insetRelations(double top, double bottom, double leading, double trailing)
{
    std::vector<LayoutConstraint> out = pinYRelations(top, bottom);
    for (const LayoutConstraint& c : pinXRelations(leading, trailing))
        out.push_back(c);
    return out;
}

// One axis: the start edge, end edge, centre and size relations, each the last one given.
struct Axis {
    std::optional<double> start, end, centre, size;

    // (position, length) in a parent span of the given length.
    std::pair<double, double> solve(double span, double position, double length) const
    {
        // An explicit size wins over the edges, so with start, end and size all given the end has
        // no effect. With span 200, end -20 and centre 0, the length is 2 * (180 - 100) = 160 and
        // the position 20. With fewer than two relations the current length stays.
        if (size)
            length = *size;
        else if (start && end)
            length = (span + *end) - *start;
        else if (start && centre)
            length = 2 * ((span / 2 + *centre) - *start);
        else if (end && centre)
            length = 2 * ((span + *end) - (span / 2 + *centre));
        // Insets wider than the parent would give a negative length; the child collapses to zero
        // at its start edge instead.
        length = std::max(0.0, length);
        if (start)
            position = *start;
        else if (end)
            position = span + *end - length;
        else if (centre)
            position = span / 2 + *centre - length / 2;
        return {position, length};
    }
};

// Keeps a child placed by its relations when the parent is resized.
class LayoutRecipes : public QObject {
public:
    // Being a QObject child of the placed widget, the helper dies with it, so m_child needs no
    // guard.
    LayoutRecipes(QWidget* child, QWidget* parent) : QObject(child), m_child(child), m_parent(parent)
    {
        setObjectName(QStringLiteral("kolvoLayoutRecipes"));
        parent->installEventFilter(this);
    }

    void add(const std::vector<LayoutConstraint>& constraints)
    {
        // Relations accumulate, and frameFor lets a later one replace an earlier one of the same
        // attribute.
        m_constraints.insert(m_constraints.end(), constraints.begin(), constraints.end());
        place();
    }

    QWidget* parentWidgetWatched() const { return m_parent; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize)
            place();
        // The event is only observed; returning true would keep the resize from the parent.
        return false;
    }

private:
    void place()
    {
        // A child moved to another parent is left alone, though the relations stay and work again
        // if it returns.
        if (!m_parent || m_child->parentWidget() != m_parent)
            return;
        m_child->setGeometry(frameFor(m_constraints, m_parent->size(), m_child->geometry()));
    }

    QWidget* m_child;
    QPointer<QWidget> m_parent;
    std::vector<LayoutConstraint> m_constraints;
};

} // namespace

std::vector<LayoutConstraint> LayoutMode::constraints() const
{
    const double* v = m_v;
    switch (m_kind) {
    case Kind::CenterXOffset:
        return {{A::CenterX, v[0]}};
    case Kind::CenterYOffset:
        return {{A::CenterY, v[0]}};
    case Kind::Width:
        return {{A::Width, v[0]}};
    case Kind::Height:
        return {{A::Height, v[0]}};
    case Kind::InsetAll:
        return insetRelations(v[0], v[0], v[0], v[0]);
    case Kind::Inset:
        return insetRelations(v[0], v[1], v[2], v[3]);
    case Kind::PinX:
        return pinXRelations(v[0], v[1]);
    case Kind::PinY:
        return pinYRelations(v[0], v[1]);
    case Kind::PinTop:
        return {{A::Top, v[0]}};
    case Kind::PinBottom:
        // Used without a sign change, unlike the insets of PinY: -10 puts the bottom edge 10 above
        // the parent's.
        return {{A::Bottom, v[0]}};
    case Kind::PinLeading:
        return {{A::Leading, v[0]}};
    case Kind::PinTrailing:
        return {{A::Trailing, v[0]}};
    case Kind::Fill:
        return insetRelations(0, 0, 0, 0);
    case Kind::FillX:
        return pinXRelations(0, 0);
    case Kind::FillY:
        return pinYRelations(0, 0);
    case Kind::Center:
        return {{A::CenterX, 0}, {A::CenterY, 0}};
    case Kind::CenterX:
        return {{A::CenterX, 0}};
    case Kind::CenterY:
        return {{A::CenterY, 0}};
    }
    return {};
}

void LayoutMode::apply(QWidget* child, QWidget* parent) const
{
    LayoutRecipes* recipes = nullptr;
    // One helper serves each pair of child and parent, so successive recipes are solved together
    // rather than competing at every resize.
    for (QObject* o : child->children()) {
        auto* r = dynamic_cast<LayoutRecipes*>(o);
        if (r && r->parentWidgetWatched() == parent)
            recipes = r;
    }
    if (!recipes)
        recipes = new LayoutRecipes(child, parent);
    recipes->add(constraints());
}

QRect frameFor(const std::vector<LayoutConstraint>& constraints, QSize parent, QRect current)
{
    Axis x, y;
    for (const LayoutConstraint& c : constraints) {
        switch (c.attribute) {
        case A::Leading:
            x.start = c.constant;
            break;
        case A::Trailing:
            x.end = c.constant;
            break;
        case A::CenterX:
            x.centre = c.constant;
            break;
        case A::Width:
            x.size = c.constant;
            break;
        case A::Top:
            y.start = c.constant;
            break;
        case A::Bottom:
            y.end = c.constant;
            break;
        case A::CenterY:
            y.centre = c.constant;
            break;
        case A::Height:
            y.size = c.constant;
            break;
        }
    }
    const auto [px, w] = x.solve(parent.width(), current.x(), current.width());
    const auto [py, h] = y.solve(parent.height(), current.y(), current.height());
    // Round the edges, not the sizes, so neighbours laid out from the same parent meet.
    const int left = int(std::lround(px)), top = int(std::lround(py));
    // With a position of 10.4 and a length of 20.3, the edges round to 10 and 31, giving a width
    // of 21.
    return QRect(left, top, int(std::lround(px + w)) - left, int(std::lround(py + h)) - top);
}

void addSubview(QWidget* parent, QWidget* child, std::initializer_list<LayoutMode> recipes)
{
    // This comes before the recipes because placing does nothing under a different parent.
    if (child->parentWidget() != parent)
        child->setParent(parent);
    for (const LayoutMode& r : recipes)
        r.apply(child, parent);
    // setParent hides a widget, so under a visible parent it must be shown explicitly.
    if (parent->isVisible())
        child->show();
}

} // namespace kolvo
