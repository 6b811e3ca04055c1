#pragma once

#include "connection/AsyncOperation.h"
#include "connection/SshCommandChannel.h"
#include "platform/Result.h"

#include <QString>

#include <memory>
#include <optional>

namespace kolvo {

class Remote;

// Runs one shell command on an authenticated command channel and keeps either its cleaned
// output or the channel's error. It finishes on the channel's worker thread. command is set
// before the operation is queued; result and error are written before it finishes and read
// only after that.
class SSHOperation : public AsyncOperation {
public:
    SSHOperation(std::weak_ptr<Remote> remote, std::shared_ptr<SshCommandChannel> ssh);

    std::shared_ptr<SshCommandChannel> ssh;
    // A record belongs to the main thread; the operation does not keep it alive.
    std::weak_ptr<Remote> remote;
    std::optional<QString> command;
    std::optional<QString> result;
    std::optional<Error> error;

    void main() override;
};

} // namespace kolvo
