// A recording TerminalDelegate and a small terminal (10 x 5 unless asked otherwise) with helpers
// that read the screen back as text, for the terminal's test suites.
#pragma once

#include "terminal/CharData.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalDelegate.h"
#include "terminal/TerminalLog.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvo::term::testing {

// Records every delegate call as a short line ("bell", "title:abc", "scrolled:1", ...) and every
// reply as one string of bytes.
class RecordingDelegate : public TerminalDelegate {
public:
    std::vector<std::string> calls;
    std::vector<std::string> replies;
    bool trusted = true;

    void send(Terminal&, std::span<const std::uint8_t> data) override
    {
        replies.emplace_back(data.begin(), data.end());
    }
    void showCursor(Terminal&) override { calls.emplace_back("showCursor"); }
    void hideCursor(Terminal&) override { calls.emplace_back("hideCursor"); }
    void setTerminalTitle(Terminal&, const std::string& title) override { calls.push_back("title:" + title); }
    void setTerminalIconTitle(Terminal&, const std::string& title) override { calls.push_back("icon:" + title); }
    void sizeChanged(Terminal&) override { calls.emplace_back("sizeChanged"); }
    void scrolled(Terminal&, int yDisp) override { calls.push_back("scrolled:" + std::to_string(yDisp)); }
    void linefeed(Terminal&) override { calls.emplace_back("linefeed"); }
    void bufferActivated(Terminal&) override { calls.emplace_back("bufferActivated"); }
    void bell(Terminal&) override { calls.emplace_back("bell"); }
    bool isProcessTrusted(Terminal&) override { return trusted; }
    void mouseModeChanged(Terminal&) override { calls.emplace_back("mouseModeChanged"); }
    void cursorStyleChanged(Terminal&, CursorStyle style) override
    {
        calls.push_back("cursorStyle:" + std::to_string(static_cast<int>(style)));
    }
    void hostCurrentDirectoryUpdated(Terminal&) override { calls.emplace_back("directory"); }
    void hostCurrentDocumentUpdated(Terminal&) override { calls.emplace_back("document"); }
    void colorChanged(Terminal&, std::optional<int> idx) override
    {
        calls.push_back("colorChanged:" + (idx ? std::to_string(*idx) : std::string("all")));
    }
    void setForegroundColor(Terminal& source, const Color& color) override
    {
        calls.push_back("foreground:" + color.formatAsXcolor());
        TerminalDelegate::setForegroundColor(source, color);
    }
    void setBackgroundColor(Terminal& source, const Color& color) override
    {
        calls.push_back("background:" + color.formatAsXcolor());
        TerminalDelegate::setBackgroundColor(source, color);
    }
    void iTermContent(Terminal&, std::string_view content) override
    {
        calls.push_back("iTermContent:" + std::string(content));
    }

    // The calls of one kind ("scrolled", "linefeed", ...), in order.
    std::vector<std::string> callsOf(std::string_view kind) const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.rfind(kind, 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }
};

// Collects the terminal core's log lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        m_previous = setLogSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() { setLogSink(std::move(m_previous)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    LogSink m_previous;
};

inline TerminalOptions smallOptions(int cols = 10, int rows = 5, int scrollback = 20)
{
    TerminalOptions options = TerminalOptions::defaults();
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollback;
    return options;
}

struct TinyTerminal {
    explicit TinyTerminal(int cols = 10, int rows = 5, int scrollback = 20)
        : terminal(std::make_unique<Terminal>(delegate, smallOptions(cols, rows, scrollback)))
    {
    }

    RecordingDelegate delegate;
    std::unique_ptr<Terminal> terminal;

    Terminal& t() { return *terminal; }
    Buffer& buffer() { return terminal->buffer(); }

    TinyTerminal& feed(std::string_view bytes)
    {
        terminal->feed(bytes);
        return *this;
    }

    // One screen row as UTF-8: an empty cell is a space, the second column of a wide character
    // is skipped, trailing spaces are cut.
    std::string row(int r) { return text(terminal->screenLine(r)); }

    // A line of the active buffer by its index in the line list (scroll-back included).
    std::string lineAt(int index) { return text(*buffer().lines[index]); }

    std::string text(const BufferLine& line)
    {
        std::u32string text;
        for (int c = 0; c < line.count(); ++c) {
            const CharData& cell = line[c];
            if (cell.code == 0) {
                if (c > 0 && line[c - 1].width == 2) {
                    continue;
                }
                text += U' ';
            } else {
                text += cell.getCharacter(terminal->graphemeTable);
            }
        }
        while (!text.empty() && text.back() == U' ') {
            text.pop_back();
        }
        return toUtf8(text);
    }

    std::vector<std::string> screen()
    {
        std::vector<std::string> rows;
        for (int r = 0; r < terminal->rows; ++r) {
            rows.push_back(row(r));
        }
        return rows;
    }

    // The cell at a screen column and row (of the active buffer's screen, not the viewport).
    const CharData& cell(int col, int r) { return terminal->screenLine(r)[col]; }
    Attribute attr(int col, int r) { return cell(col, r).attribute; }
    std::pair<int, int> cursor() { return {buffer().x, buffer().y}; }
    bool wrapped(int r) { return terminal->screenLine(r).isWrapped; }
};

} // namespace kolvo::term::testing
