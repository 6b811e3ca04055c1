#pragma once

#include "model/Remote.h"
#include "platform/Document.h"

#include <memory>
#include <optional>

namespace kolvo {

// One server's file: the compact JSON of its Remote. Never autosaved. Every failure to read or
// write it is the error of domain "NSOSStatusErrorDomain", code -4 (the message is for the log).
class ServerDocument : public Document {
public:
    static inline const QString kDocumentType = QStringLiteral("com.vestrel.kolvo");
    static inline const QString kErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
    static constexpr int kErrorCode = -4;
    static Error documentError(const QString& message);

    ServerDocument() = default;

    static bool autosavesInPlace() { return false; }

    // Opens the file at `path`; the error when it cannot be read or decoded.
    static Result<std::unique_ptr<ServerDocument>> fromFile(const QString& path);
    // The name of the server in the file at `path`, or nothing when it cannot be read.
    static std::optional<QString> serverName(const QString& path);
    // Where the document of a server of this name lives in `folder`; an error for a name that
    // could reach outside it.
    static Result<QString> filePathFor(const QString& remoteName, const QString& folder);

    // Saves into `folder` under the server's name, and makes that the document's file.
    [[nodiscard]] Result<void> saveIn(const QString& folder);

    // Replaces the record only when the whole of `bytes` decodes.
    [[nodiscard]] Result<void> read(const QByteArray& bytes) override;
    // Refuses a record whose name cannot be a file name, so no caller can save one.
    [[nodiscard]] Result<QByteArray> data() const override;

    std::shared_ptr<Remote> remote;

protected:
    Error fileError(const QString& message) const override;
};

} // namespace kolvo
