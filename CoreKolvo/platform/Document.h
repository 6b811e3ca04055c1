#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace kolvo {

// A file-backed document: subclasses turn bytes into their model and back. Never autosaved;
// save() writes atomically, so a failed save leaves the earlier file whole.
class Document {
public:
    virtual ~Document() = default;

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }

    // Reads the file at filePath() and hands its bytes to read().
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
