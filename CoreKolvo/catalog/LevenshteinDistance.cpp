#include "catalog/LevenshteinDistance.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace kolvo {

namespace {

// User-perceived characters, each in its canonical decomposition so equivalent spellings
// ("é" precomposed or as "e" and a combining accent) compare equal.
QList<QString> characters(const QString& text)
{
    QList<QString> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            result.append(text.mid(start, end - start).normalized(QString::NormalizationForm_D));
        start = end;
    }
    return result;
}

} // namespace

double levenshteinDistanceScore(const QString& text, const QString& other, bool ignoreCase,
                                bool trimWhiteSpacesAndNewLines)
{
    QString a = ignoreCase ? text.toLower() : text;
    QString b = ignoreCase ? other.toLower() : other;
    if (trimWhiteSpacesAndNewLines) {
        a = a.trimmed();
        b = b.trimmed();
    }
    const QList<QString> s = characters(a);
    const QList<QString> t = characters(b);
    const qsizetype longest = std::max(s.size(), t.size());
    if (longest == 0)
        return 0;

    // One row at a time: the memory is one row of the second text, the time the product.
    std::vector<qsizetype> previous(size_t(t.size()) + 1);
    std::vector<qsizetype> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = qsizetype(j);
    for (qsizetype i = 0; i < s.size(); ++i) {
        current[0] = i + 1;
        for (qsizetype j = 0; j < t.size(); ++j) {
            if (s[i] == t[j])
                current[size_t(j) + 1] = previous[size_t(j)];
            else
                current[size_t(j) + 1] =
                    1 + std::min({previous[size_t(j)], previous[size_t(j) + 1], current[size_t(j)]});
        }
        std::swap(previous, current);
    }
    const qsizetype distance = previous.back();
    return 1.0 - double(distance) / double(longest);
}

} // namespace kolvo
