#pragma once

namespace kolvo::term {

class TerminalHost;

/// The terminal view's search helper: it holds the terminal it serves and offers nothing yet.
class SearchService {
public:
    explicit SearchService(TerminalHost& terminal) : terminal(terminal) {}
    TerminalHost& terminal;
};

} // namespace kolvo::term
