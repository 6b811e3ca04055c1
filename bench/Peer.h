// The peers the terminal is measured against: libvterm, as its parser alone (callbacks that do
// nothing) and with its screen layer and a scroll-back that copies every line pushed off the top;
// and libtsm's screen with its own scroll-back, fed through its state machine.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct tsm_screen;
struct tsm_vte;

namespace kolvo::bench {

class PeerParser {
public:
    PeerParser();
    ~PeerParser();
    PeerParser(const PeerParser&) = delete;
    PeerParser& operator=(const PeerParser&) = delete;
    void feed(std::string_view bytes);

private:
    VTerm* m_vt;
};

class PeerTerminal {
public:
    // Rows and columns as the terminal has them; scrollback lines are kept, the oldest dropped.
    PeerTerminal(int cols, int rows, int scrollback);
    ~PeerTerminal();
    PeerTerminal(const PeerTerminal&) = delete;
    PeerTerminal& operator=(const PeerTerminal&) = delete;

    void feed(std::string_view bytes);
    void resize(int cols, int rows);
    // The screen's rows as UTF-8, blanks as spaces, trailing blanks cut.
    std::vector<std::string> screenText() const;
    int scrollbackLines() const { return static_cast<int>(m_count); }

    // What the scroll-back callback does: one line of cells, copied.
    struct StoredCell {
        unsigned int chars[6];
        char width;
        unsigned int attrs;
        unsigned int fg, bg;
    };

private:
    static int pushLine(int cols, const void* cells, void* user);

    VTerm* m_vt;
    VTermScreen* m_screen;
    int m_cols;
    int m_rows;
    std::size_t m_capacity;
    std::vector<std::vector<StoredCell>> m_lines; // a ring of m_capacity lines
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};

// libtsm, fed with tsm_vte_input; its screen keeps the scroll-back itself.
class TsmTerminal {
public:
    TsmTerminal(int cols, int rows, int scrollback);
    ~TsmTerminal();
    TsmTerminal(const TsmTerminal&) = delete;
    TsmTerminal& operator=(const TsmTerminal&) = delete;

    void feed(std::string_view bytes);
    // The screen's rows as UTF-8, blanks as spaces, trailing blanks cut.
    std::vector<std::string> screenText() const;

private:
    tsm_screen* m_screen = nullptr;
    tsm_vte* m_vte = nullptr;
};

} // namespace kolvo::bench
