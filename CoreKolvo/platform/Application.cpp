/*
 * Holds the process-wide activation policy in one function-local static, which starts as regular
 * and takes no lock.
 */
#include "platform/Application.h"

namespace kolvo {

namespace {
Application::ActivationPolicy& policy()
{
    static Application::ActivationPolicy p = Application::ActivationPolicy::regular;
    return p;
}
} // namespace

Application::ActivationPolicy Application::activationPolicy()
{
    return policy();
}

void Application::setActivationPolicy(ActivationPolicy p)
{
    policy() = p;
}

} // namespace kolvo
