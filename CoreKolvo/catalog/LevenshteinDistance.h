#pragma once

#include <QString>

namespace kolvo {

// How alike two texts are, from 0 (nothing in common, or both empty) to 1 (equal): one minus
// their edit distance over the longer length, both counted in user-perceived characters, with
// canonically equivalent characters equal.
double levenshteinDistanceScore(const QString& text, const QString& other, bool ignoreCase,
                                bool trimWhiteSpacesAndNewLines);

} // namespace kolvo
