#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace kolvo {

// A file-backed document: subclasses turn bytes into their model and back. Never autosaved;
// save() writes atomically, so a failed save leaves the earlier file whole.
class Document {
public:
    // A document is one small record: a file above this size is none of ours.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    virtual ~Document() = default;

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }

    // Reads the file at filePath() and hands its bytes to read(). Only a regular file (links
    // followed) of at most kMaxFileBytes is read; anything else is an error naming the path and
    // the reason. Never blocks.
    [[nodiscard]] Result<void> open();
    // Writes data() to filePath() through a temporary file in the same folder.
    [[nodiscard]] Result<void> save();

    // The model from bytes; on failure the earlier model stays as it was.
    [[nodiscard]] virtual Result<void> read(const QByteArray& bytes) = 0;
    // The model as bytes.
    [[nodiscard]] virtual Result<QByteArray> data() const = 0;

protected:
    // The error a subclass reports for a file it cannot read or write.
    virtual Error fileError(const QString& message) const;

private:
    QString m_filePath;
};

} // namespace kolvo
