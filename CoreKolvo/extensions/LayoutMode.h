#pragma once

#include <QRect>
#include <QSize>

#include <initializer_list>
#include <vector>

class QWidget;

namespace kolvo {

// One relation of a child's edge, centre or size to its parent, in Qt's coordinates (origin
// top-left, y downward; a positive constant moves an edge down or right):
//   edges and centres: child.attribute = parent.attribute + constant
//   width, height:     child.attribute = constant
// Leading is left and trailing is right.
struct LayoutConstraint {
    enum class Attribute { Leading, Trailing, Top, Bottom, CenterX, CenterY, Width, Height };
    Attribute attribute;
    double constant = 0;
    bool operator==(const LayoutConstraint&) const = default;
};

// The eighteen recipes for placing a child in its parent. The pair recipes pinX and pinY (and
// so inset, insetAll and fill) take trailing and bottom as insets, subtracted from the
// parent's edge; the single-edge pinBottom and pinTrailing add their value unchanged, so a
// positive value moves the child's edge past the parent's.
class LayoutMode {
public:
    enum class Kind {
        CenterXOffset,
        CenterYOffset,
        Width,
        Height,
        InsetAll,
        Inset,
        PinX,
        PinY,
        PinTop,
        PinBottom,
        PinLeading,
        PinTrailing,
        Fill,
        FillX,
        FillY,
        Center,
        CenterX,
        CenterY,
    };

    static LayoutMode centerXOffset(double c) { return {Kind::CenterXOffset, c}; }
    static LayoutMode centerYOffset(double c) { return {Kind::CenterYOffset, c}; }
    static LayoutMode width(double c) { return {Kind::Width, c}; }
    static LayoutMode height(double c) { return {Kind::Height, c}; }
    static LayoutMode insetAll(double c) { return {Kind::InsetAll, c}; }
    static LayoutMode inset(double top, double bottom, double leading, double trailing)
    {
        return {Kind::Inset, top, bottom, leading, trailing};
    }
    static LayoutMode pinX(double leading, double trailing) { return {Kind::PinX, leading, trailing}; }
    static LayoutMode pinY(double top, double bottom) { return {Kind::PinY, top, bottom}; }
    static LayoutMode pinTop(double c) { return {Kind::PinTop, c}; }
    static LayoutMode pinBottom(double c) { return {Kind::PinBottom, c}; }
    static LayoutMode pinLeading(double c) { return {Kind::PinLeading, c}; }
    static LayoutMode pinTrailing(double c) { return {Kind::PinTrailing, c}; }
    static LayoutMode fill() { return {Kind::Fill}; }
    static LayoutMode fillX() { return {Kind::FillX}; }
    static LayoutMode fillY() { return {Kind::FillY}; }
    static LayoutMode center() { return {Kind::Center}; }
    static LayoutMode centerX() { return {Kind::CenterX}; }
    static LayoutMode centerY() { return {Kind::CenterY}; }

    Kind kind() const { return m_kind; }

    // The recipe's relations, in the order the recipe makes them.
    std::vector<LayoutConstraint> constraints() const;

    // Adds the recipe's relations to the child's and places it now and after every resize of
    // the parent (the child must be a child widget of parent).
    void apply(QWidget* child, QWidget* parent) const;

private:
    LayoutMode(Kind kind, double a = 0, double b = 0, double c = 0, double d = 0) : m_kind(kind), m_v{a, b, c, d} {}
    Kind m_kind;
    double m_v[4];
};

// The frame that the relations give a child in a parent of the given size. An axis keeps
// from current what its relations leave open (a centred child keeps its size). A repeated
// relation replaces the earlier one; a size given with both edges keeps the leading or top
// edge and the size. Sizes never go below 0.
QRect frameFor(const std::vector<LayoutConstraint>& constraints, QSize parent, QRect current);

// Makes child a child of parent and applies each recipe in order. With no recipe the child is
// only added.
void addSubview(QWidget* parent, QWidget* child, std::initializer_list<LayoutMode> recipes = {});

} // namespace kolvo
