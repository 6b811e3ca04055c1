/*
 * Turns the REST failure cases into text and into general error objects.
 */
#include "connection/APIManagerError.h"

namespace kolvo {

QString toString(APIManagerError error)
{
    switch (error) {
    case APIManagerError::badData:
        return QStringLiteral("badData");
    case APIManagerError::serverError:
        return QStringLiteral("serverError");
    case APIManagerError::serviceUnavailable:
        return QStringLiteral("serviceUnavailable");
    }
    return {};
}

Error toError(APIManagerError error)
{
    // The code is the enumerator's position, 0 for badData to 2 for serviceUnavailable, so
    // reordering the enum changes it.
    return {QStringLiteral("com.vestrel.kolvo.APIManagerError"), int(error), toString(error)};
}

} // namespace kolvo
