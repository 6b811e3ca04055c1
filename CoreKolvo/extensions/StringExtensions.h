#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kolvo {

// A lower-case ASCII slug of a display name, for file names and URL path segments: Latin
// transliteration, combining marks removed, every run of characters outside [a-z0-9-] one "-".
QString slugify(const QString& text);

// The output of a remote command: only its ASCII characters, trimmed at both ends.
QString cleanString(const QString& text);

// The JSON object of an agent message; nothing for other top-level values or malformed text
// (malformed text also writes one log line).
std::optional<QVariantMap> toJSON(const QString& text);

/// The text of bytes that are well-formed UTF-8, or nothing.
std::optional<QString> strictUtf8(const QByteArray& bytes);

} // namespace kolvo
