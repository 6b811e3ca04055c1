#pragma once

#include "platform/Result.h"

#include <QString>

#include <utility>
#include <variant>

namespace kolvo {

// The failure of the agent REST operations that complete with a result.
enum class APIManagerError {
    badData,            // the request body cannot be made from the caller's data; nothing was sent
    serverError,        // the transfer failed, the answer was missing or unreadable, or its status unacceptable
    serviceUnavailable, // the agent answered 503
};

QString toString(APIManagerError error);
// As an error object: domain "com.vestrel.kolvo.APIManagerError", the case's value as code.
Error toError(APIManagerError error);

// A value or an APIManagerError.
template <typename T> class [[nodiscard]] APIResult {
public:
    APIResult(T value) : m_state(std::move(value)) {}
    APIResult(APIManagerError error) : m_state(error) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(m_state); }
    APIManagerError error() const { return std::get<1>(m_state); }

private:
    std::variant<T, APIManagerError> m_state;
};

} // namespace kolvo
