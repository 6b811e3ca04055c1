/*
 * Sends one command through the SSH channel and finishes once the callback has stored the outcome.
 */
#include "connection/SSHOperation.h"

#include "extensions/StringExtensions.h"
#include "platform/Log.h"

namespace kolvo {

SSHOperation::SSHOperation(std::weak_ptr<Remote> remote, std::shared_ptr<SshCommandChannel> ssh)
    : ssh(std::move(ssh)), remote(std::move(remote))
{
}

void SSHOperation::main()
{
    // Even with nothing to run it must finish, as the queue frees the slot only on that
    // notification.
    if (isCancelled() || !command || !ssh) {
        finish();
        return;
    }
    log("SSHOp Query: " + *command);
    // The completion keeps the operation alive until it has run.
    auto self = std::static_pointer_cast<SSHOperation>(shared_from_this());
    ssh->execute(*command, [self](const QString&, std::optional<QString> output, std::optional<Error> failure) {
        // An error wins over output; with neither, both fields stay empty and the operation still
        // finishes.
        if (failure) {
            log("Error: " + failure->message);
            self->error = std::move(failure);
        } else if (output) {
            self->result = cleanString(*output);
            log("SSHOp Result: " + *self->result);
        }
        self->finish();
    });
}

} // namespace kolvo
