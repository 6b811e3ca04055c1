// vttest running in a HeadlessTerminal on a real pseudo-terminal: scripted keys in, screen dumps
// (text and attributes) out.
#pragma once

#include "terminal-view/HeadlessTerminal.h"

#include <QElapsedTimer>

#include <optional>
#include <string>
#include <string_view>

namespace kolvo::conformance {

class VttestSession {
public:
    // vttest's own geometry: 24 rows of 80 columns (132 when it switches).
    VttestSession();
    ~VttestSession();

    // Starts vttest and waits for its main menu.
    [[nodiscard]] bool start();
    void send(std::string_view keys);
    // Waits until the screen shows text and the child has been quiet for a moment; false on a
    // time-out or when the child ended first.
    [[nodiscard]] bool waitFor(std::string_view text, int timeoutMs = 15000);
    bool ended() const { return m_end.has_value(); }
    std::string screenText() const;
    // The screen as reviewed in the reference files: numbered rows, then the attribute runs.
    std::string dump() const;
    term::Terminal& terminal();

private:
    class Host;
    std::optional<std::optional<int>> m_end;
    // Output counted when keys were last sent: a screen counts only after the answer to them.
    long long m_chunksAtSend = -1;
    std::unique_ptr<Host> m_host;
};

// A description of one cell attribute for the dumps: "bold inverse fg=1", "" for the default.
std::string describeAttribute(const term::Attribute& attribute);

} // namespace kolvo::conformance
