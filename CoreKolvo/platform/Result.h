#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace kolvo {

// The system's error objects: a domain, a code and a message for the log.
struct Error {
    QString domain;
    int code = 0;
    QString message;

    static inline const QString kDomain = QStringLiteral("com.vestrel.kolvo");

    static Error kolvo(int code, QString message) { return {kDomain, code, std::move(message)}; }
    bool operator==(const Error&) const = default;
};

// A value or an Error. Failures are values in this code base: nothing of ours throws.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(m_state); }
    T& value() & { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace kolvo
