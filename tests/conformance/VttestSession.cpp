/*
 * Runs vttest as the child process of a headless terminal and turns what it draws into text. Keys
 * go out through send(), which notes how much output had arrived by then; waitFor() then spins
 * until newer output has come, the child has paused and the wanted text is on screen. The counters
 * behind that test are kept by the terminal subclass as data arrives. dump() reads the finished
 * screen, so call it after a wait has succeeded.
 */
#include "conformance/VttestSession.h"

#include "terminal-view/HeadlessFixture.h"

#include <QCoreApplication>

namespace kolvo::conformance {

class VttestSession::Host : public HeadlessTerminal {
public:
    using HeadlessTerminal::HeadlessTerminal;
    QElapsedTimer sinceData;
    long long chunks = 0;
    void dataReceived(std::span<const uint8_t> slice) override
    {
        // Counted per delivery, not per byte: waitFor() only needs to know that something came
        // after the last send().
        ++chunks;
        sinceData.restart();
        HeadlessTerminal::dataReceived(slice);
    }
};

namespace {

term::TerminalOptions vttestOptions()
{
    term::TerminalOptions options = term::TerminalOptions::defaults();
    // The size has to agree with the 24x80 that start() passes to vttest.
    options.cols = 80;
    options.rows = 24;
    // As on a VT terminal: the pty's output processing returns the carriage, LF only moves down.
    options.convertEol = false;
    return options;
}

// How long the child must stay silent before a screen counts as drawn.
constexpr int kQuietMs = 150;

// Palette colours give their index and true colours decimal parts, so pure red reads "#255,0,0".
std::string colorName(const term::Attribute::Color& color)
{
    if (color.isAnsi256())
        return std::to_string(color.code());
    if (color.isTrueColor())
        return "#" + std::to_string(color.red()) + "," + std::to_string(color.green()) + "," +
               std::to_string(color.blue());
    return color.isDefaultInverted() ? "inverted" : "default";
}

} // namespace

std::string describeAttribute(const term::Attribute& attribute)
{
    using term::CharacterStyle;
    // The table's order fixes the word order, so equal attributes always give equal text.
    static const struct {
        CharacterStyle flag;
        const char* name;
    } kFlags[] = {
        {CharacterStyle::bold, "bold"},           {CharacterStyle::dim, "dim"},
        {CharacterStyle::italic, "italic"},       {CharacterStyle::underline, "underline"},
        {CharacterStyle::blink, "blink"},         {CharacterStyle::inverse, "inverse"},
        {CharacterStyle::invisible, "invisible"}, {CharacterStyle::crossedOut, "crossed-out"},
    };
    std::string out;
    const auto add = [&out](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    for (const auto& f : kFlags) {
        if (attribute.style.contains(f.flag))
            add(f.name);
    }
    if (!attribute.fg.isDefault())
        add("fg=" + colorName(attribute.fg));
    if (!attribute.bg.isDefault())
        add("bg=" + colorName(attribute.bg));
    return out;
}

// Assigning code engages the outer optional even when code itself is empty, so ended() turns true
// without an exit code too.
VttestSession::VttestSession()
    : m_host(std::make_unique<Host>(vttestOptions(), [this](std::optional<int> code) { m_end = code; }))
{
    // Started here so that elapsed() is meaningful before the first data arrives.
    m_host->sinceData.start();
}

VttestSession::~VttestSession() = default;

term::Terminal& VttestSession::terminal()
{
    return m_host->terminal();
}

bool VttestSession::start()
{
    // LANG is given explicitly: the default child environment names a locale that may not exist.
    const QStringList env{"LANG=C.UTF-8", "PATH=/usr/bin:/bin", "TERM=xterm", "HOME=" + qEnvironmentVariable("HOME")};
    // vttest asks for the primary device attributes first and shows its menu once answered.
    return m_host->startProcess("/usr/bin/vttest", {"24x80.132"}, env) && waitFor("Enter choice number");
}

void VttestSession::send(std::string_view keys)
{
    // Taken before the write, so that output arriving from then on counts as new. With 7 chunks
    // here, waitFor() needs an eighth.
    m_chunksAtSend = m_host->chunks;
    m_host->process().send(std::span(reinterpret_cast<const uint8_t*>(keys.data()), keys.size()));
}

bool VttestSession::waitFor(std::string_view text, int timeoutMs)
{
    // The screen text is built and searched last, only once the cheaper checks hold.
    return testing::spinUntil(
        [&] {
            return !ended() && m_host->chunks > m_chunksAtSend && m_host->sinceData.elapsed() >= kQuietMs &&
                   screenText().find(text) != std::string::npos;
        },
        timeoutMs);
}

std::string VttestSession::screenText() const
{
    return testing::screenText(m_host->terminal());
}

std::string VttestSession::dump() const
{
    term::Terminal& t = m_host->terminal();
    std::string text;
    std::string attributes;
    for (int r = 0; r < t.rows; ++r) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d|", r);
        text += number + testing::rowText(t, r) + "\n";
        const term::BufferLine& line = t.screenLine(r);
        for (int c = 0; c < line.count();) {
            const std::string what = describeAttribute(line[c].attribute);
            int end = c + 1;
            // Runs are joined by description. Cells 3 to 7 alike leave end at 8 and print as
            // "3-7".
            while (end < line.count() && describeAttribute(line[end].attribute) == what)
                ++end;
            if (!what.empty())
                attributes +=
                    std::to_string(r) + ":" + std::to_string(c) + "-" + std::to_string(end - 1) + " " + what + "\n";
            c = end;
        }
    }
    // DECSCNM reverses the screen as drawn, not a cell: the dump says so after the cells.
    const std::string screen = t.screenReverseVideo() ? "screen: reverse video\n" : "";
    return text + "attributes:\n" + attributes + screen;
}

} // namespace kolvo::conformance
