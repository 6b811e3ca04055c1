#pragma once

#include "platform/Result.h"

#include <QString>

namespace kolvo {

class Remote;

// The command lines that install and remove the agent, typed into an SSH shell on the server.
// One place for both callers: the installer page (installerLine) and the Servers pane (paneLine).
//
// Every value from outside (the access key, user name, operating system, architecture, and the
// script's address built from the agent-distribution host setting) is single-quoted, so nothing
// in it can change what the shell runs. The lines are typed into a terminal, where a control
// character would act on the line discipline (^C, ^U, a line end) before any quoting helps, so
// values holding one are refused. The distribution host must be a plain host name, and the
// operating system and architecture must have their expected forms (lower-case letters, digits
// and "_" after lower-casing); anything else is an error whose message can be shown as it is.
// Both lines start with one blank, which keeps them (and the key) out of the shell's history.
class AgentCommand {
public:
    enum class Script { install, uninstall };

    // "No agent source is configured: set the agent distribution host in the settings."
    static QString noSourceMessage();

    // The installer page's line, no line end (note the leading blank):
    //    curl -fsSL 'https://<host>/kolvod/install.sh' | sudo bash -s '<key>' '<os>' '<arch>' '<user>'
    // (os and arch in lower case). An error without an operating system or architecture.
    [[nodiscard]] static Result<QString> installerLine(const Remote& remote, const QString& accessKey);
    // The Servers pane's line (the install or the uninstall script) with the access key alone,
    // then a line feed.
    [[nodiscard]] static Result<QString> paneLine(Script script, const QString& accessKey);

    // "https://<host>/kolvod/install.sh" or ".../uninstall.sh"; noSourceMessage() as the error's
    // message when the host setting is empty or not a plain host name.
    [[nodiscard]] static Result<QString> scriptAddress(Script script);
    // Whether text is a host name (letters, digits, "-" and dots, no port, no path) or an IPv4
    // address.
    static bool isPlainHostName(const QString& text);
};

} // namespace kolvo
