/*
 * Represents text styles as a set of independent bits in one byte, with the usual set algebra on
 * top. The named methods do the bit work and the operators forward to them. Methods returning a
 * new set leave the operands alone, while the mutating ones change the object in place. Equality
 * and hashing both depend on the raw byte alone, so equal sets hash alike.
 */
#pragma once

// The style flags of a cell's attribute, as an 8-bit set.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace kolvo::term {

class CharacterStyle {
public:
    uint8_t rawValue = 0;

    constexpr CharacterStyle() = default;
    constexpr explicit CharacterStyle(uint8_t raw) : rawValue(raw) {}
    // Flags are combined with OR, so repeats are harmless and an empty list gives the empty set.
    constexpr CharacterStyle(std::initializer_list<CharacterStyle> flags)
    {
        for (CharacterStyle flag : flags)
            rawValue |= flag.rawValue;
    }
    /// The style held in bits 18-25 of a packed 32-bit attribute.
    static constexpr CharacterStyle fromAttribute(int32_t attribute)
    {
        // Shifting as unsigned keeps the sign bit from spreading, and the cast drops bits 26-31.
        // For example 0x240000 >> 18 is 9, which is bold and inverse.
        return CharacterStyle(static_cast<uint8_t>(static_cast<uint32_t>(attribute) >> 18));
    }

    // Only declared here because the class is still incomplete; the constexpr definitions follow
    // it.
    static const CharacterStyle none;
    static const CharacterStyle bold;
    static const CharacterStyle underline;
    static const CharacterStyle blink;
    static const CharacterStyle inverse;
    static const CharacterStyle invisible;
    static const CharacterStyle dim;
    static const CharacterStyle italic;
    static const CharacterStyle crossedOut;

    constexpr bool isEmpty() const { return rawValue == 0; }
    // True only when all of other's flags are set: bold alone does not contain bold with italic.
    // The empty set is contained in every set.
    constexpr bool contains(CharacterStyle other) const { return (rawValue & other.rawValue) == other.rawValue; }
    // The complement is computed as an int, but its extra high bits meet zeros in rawValue and
    // vanish.
    constexpr bool isSubset(CharacterStyle of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isSuperset(CharacterStyle of) const { return of.isSubset(*this); }
    // The empty set is disjoint from every set, itself included.
    constexpr bool isDisjoint(CharacterStyle with) const { return (rawValue & with.rawValue) == 0; }

    constexpr CharacterStyle unionWith(CharacterStyle o) const { return CharacterStyle(rawValue | o.rawValue); }
    constexpr CharacterStyle intersection(CharacterStyle o) const { return CharacterStyle(rawValue & o.rawValue); }
    // Keeps the flags found in exactly one operand: bold and underline (3) with underline and
    // blink (6) gives bold and blink (5).
    constexpr CharacterStyle symmetricDifference(CharacterStyle o) const
    {
        return CharacterStyle(rawValue ^ o.rawValue);
    }
    // Flags of o that are not set here are ignored: 3 minus 6 leaves 1, bold.
    constexpr CharacterStyle subtracting(CharacterStyle o) const { return CharacterStyle(rawValue & ~o.rawValue); }

    constexpr void insert(CharacterStyle o) { rawValue |= o.rawValue; }
    // The complement is a negative int after promotion, so it is cut back to a byte before the
    // AND.
    constexpr void remove(CharacterStyle o) { rawValue &= static_cast<uint8_t>(~o.rawValue); }
    constexpr void update(CharacterStyle o) { insert(o); }
    constexpr void formUnion(CharacterStyle o) { insert(o); }
    constexpr void formIntersection(CharacterStyle o) { rawValue &= o.rawValue; }
    constexpr void formSymmetricDifference(CharacterStyle o) { rawValue ^= o.rawValue; }
    constexpr void subtract(CharacterStyle o) { remove(o); }

    constexpr CharacterStyle operator|(CharacterStyle o) const { return unionWith(o); }
    constexpr CharacterStyle operator&(CharacterStyle o) const { return intersection(o); }
    constexpr CharacterStyle operator^(CharacterStyle o) const { return symmetricDifference(o); }
    constexpr CharacterStyle operator-(CharacterStyle o) const { return subtracting(o); }
    constexpr CharacterStyle& operator|=(CharacterStyle o)
    {
        insert(o);
        return *this;
    }
    constexpr CharacterStyle& operator&=(CharacterStyle o)
    {
        formIntersection(o);
        return *this;
    }
    constexpr CharacterStyle& operator^=(CharacterStyle o)
    {
        formSymmetricDifference(o);
        return *this;
    }
    constexpr CharacterStyle& operator-=(CharacterStyle o)
    {
        remove(o);
        return *this;
    }

    friend constexpr bool operator==(CharacterStyle, CharacterStyle) = default;
};

// The raw constructor is explicit, so a byte cannot turn into a list element and these braces
// select the raw constructor rather than the list one. Each flag below has its own bit, which the
// set operations rely on.
inline constexpr CharacterStyle CharacterStyle::none{uint8_t{0}};
inline constexpr CharacterStyle CharacterStyle::bold{uint8_t{1}};
inline constexpr CharacterStyle CharacterStyle::underline{uint8_t{2}};
inline constexpr CharacterStyle CharacterStyle::blink{uint8_t{4}};
inline constexpr CharacterStyle CharacterStyle::inverse{uint8_t{8}};
inline constexpr CharacterStyle CharacterStyle::invisible{uint8_t{16}};
inline constexpr CharacterStyle CharacterStyle::dim{uint8_t{32}};
inline constexpr CharacterStyle CharacterStyle::italic{uint8_t{64}};
inline constexpr CharacterStyle CharacterStyle::crossedOut{uint8_t{128}};

} // namespace kolvo::term

// Lets a style be a key in unordered containers.
template <> struct std::hash<kolvo::term::CharacterStyle> {
    size_t operator()(kolvo::term::CharacterStyle s) const noexcept { return std::hash<uint8_t>{}(s.rawValue); }
};
