/*
 * Turns text into narrower forms: slugs, plain ASCII, JSON objects and checked UTF-8. A slug is
 * made in two stages, transliteration to unmarked Latin letters and then a split on whatever is
 * still outside the slug's set. The only state kept between calls is one transliterator per
 * thread.
 */
#include "extensions/StringExtensions.h"

#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QStringList>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

namespace kolvo {

namespace {

// Latin transliteration, then combining marks removed: "Ünïcödé" becomes "Unicode", "ß" stays
// "ß" (and so falls outside the slug's set), unlike an ASCII transliteration would.
QString toLatinWithoutMarks(const QString& text)
{
    // Built on a thread's first call and then kept. If ICU cannot build it, the pointer stays null
    // and that thread's texts come back unchanged.
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            "Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            t.reset();
        return t;
    }();
    if (!transliterator)
        return text;
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    transliterator->transliterate(u);
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

bool isSlugCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
}

} // namespace

QString slugify(const QString& text)
{
    const QString lowered = toLatinWithoutMarks(text).toLower();
    QStringList pieces;
    QString piece;
    // "Ünï Box (2)" is lowered to "uni box (2)" and gives the pieces "uni", "box" and "2", so
    // "uni-box-2". Empty pieces are not stored, so separators at either end leave no "-".
    for (const QChar c : lowered) {
        if (isSlugCharacter(c)) {
            piece.append(c);
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join('-');
}

QString cleanString(const QString& text)
{
    QString ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        // Surrogates are >= 0xD800, so a scalar outside ASCII never leaves half of itself behind.
        if (c.unicode() < 128)
            ascii.append(c);
    }
    return ascii.trimmed();
}

std::optional<QVariantMap> toJSON(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        log(error.errorString());
        return std::nullopt;
    }
    if (!doc.isObject())
        return std::nullopt;
    return doc.object().toVariantMap();
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object that converts on assignment to QString, so hasError() must
    // come after this line. Stateless makes a sequence cut off at the end an error.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace kolvo
