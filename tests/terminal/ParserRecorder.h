// A parser wired to handlers that write what they receive into an event log, for the tests.
#pragma once

#include "terminal/EscapeSequenceParser.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kolvo::term::test {

// Printable ASCII as is, every other byte as <XX>.
inline std::string escaped(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const std::uint8_t b : bytes) {
        // '<' is escaped too, as <3C>, so that literal text such as "<0A>" cannot be mistaken for
        // an escaped byte in the log.
        if (b >= 0x20 && b < 0x7F && b != '<') {
            text += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            text += hex;
        }
    }
    return text;
}

// Parameters joined by ';', or by ':' before a sub-parameter.
inline std::string formatParams(const Params& params)
{
    std::string text;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0) {
            // The mark belongs to the later parameter, so the separator is chosen by looking at i,
            // not at i - 1. With values 1 and 2 and the second marked, the text is 1:2.
            text += params.isSubParameter(i) ? ':' : ';';
        }
        text += std::to_string(params[i]);
    }
    return text;
}

// Installs logging handlers in a real parser and keeps their calls, in order, as text lines. The
// handlers hold a pointer or reference to the recorder, so it must stay where it was built. Tests
// may replace single handlers on the public parser, which then leave no event.
class ParserRecorder {
public:
    std::vector<std::string> events;
    EscapeSequenceParser parser;

    ParserRecorder()
    {
        parser.printHandler = [this](std::span<const std::uint8_t> text) { add("PRINT", escaped(text)); };
        // Only these controls are logged by code. Others that get executed, such as NUL or CAN,
        // show up as a bare "EXEC?".
        for (int code : {0x07, 0x08, 0x0A, 0x0D, 0x19, 0x84, 0x85}) {
            parser.executeHandlers[code] = [this, code] {
                add("EXEC", escaped(std::vector<std::uint8_t>{std::uint8_t(code)}));
            };
        }
        parser.executeHandlerFallback = [this] { add("EXEC?", ""); };
        // The lambdas keep the pointer itself, which stays valid because the keys are string
        // literals.
        for (const char* key : {"m", "h", "?h", " q", "q", "$p"}) {
            parser.csiHandlers[SequenceKey(key)] = [this, key](const Params& params,
                                                               std::span<const std::uint8_t> collect) {
                add("CSI", std::string(key) + " " + formatParams(params) + collectSuffix(collect));
            };
        }
        parser.csiHandlerFallback = [this](const Params& params, std::span<const std::uint8_t> collect,
                                           std::uint8_t final) {
            add("CSI?", escaped(collect) + escaped(std::vector<std::uint8_t>{final}) + " " + formatParams(params));
        };
        for (const char* key : {"(B", "c", "7", "#8"}) {
            parser.escHandlers[SequenceKey(key)] = [this, key](std::span<const std::uint8_t>, std::uint8_t) {
                add("ESC", key);
            };
        }
        parser.escHandlerFallback = [this](std::span<const std::uint8_t> collect, std::uint8_t final) {
            add("ESC?", escaped(collect) + escaped(std::vector<std::uint8_t>{final}));
        };
        for (int command : {0, 1, 2, 4, 12, 104}) {
            parser.oscHandlers[command] = [this, command](std::span<const std::uint8_t> data) {
                add("OSC", std::to_string(command) + " '" + escaped(data) + "'");
            };
        }
        // The fallback is given the number alone, so an unclaimed OSC leaves no data in the log.
        parser.oscHandlerFallback = [this](int command) { add("OSC?", std::to_string(command)); };
        parser.errorHandler = [this](const ParsingState& state) {
            add("ERR",
                std::string(toString(state.currentState)) + " " + escaped(std::vector<std::uint8_t>{state.code}));
            // Handing the state back unchanged leaves abort off, so parsing carries on after the
            // error.
            return state;
        };
        // Counted apart from the events, or each expected log would have to list these calls.
        parser.printStateReset = [this] { ++printStateResets; };
        // No DCS fallback is logged, so a string with any other key leaves no trace.
        for (const char* key : {"q", "$q", ">|"}) {
            parser.dcsHandlers[SequenceKey(key)] = std::make_unique<Dcs>(*this, key);
        }
    }

    void feed(std::string_view bytes) { parser.parse(bytes); }

    // Adjacent print runs and adjacent DCS puts joined: how the text is cut is not a difference.
    std::vector<std::string> merged() const
    {
        std::vector<std::string> out;
        for (const std::string& event : events) {
            // The space after the word matters: it keeps out events of other kinds that merely
            // start alike.
            const bool joinable = event.rfind("PRINT ", 0) == 0 || event.rfind("PUT ", 0) == 0;
            // Only neighbours of the same kind join: "PRINT ab" and "PRINT cd" become "PRINT
            // abcd", but an EXEC between them keeps them apart.
            if (joinable && !out.empty() &&
                out.back().substr(0, out.back().find(' ')) == event.substr(0, event.find(' '))) {
                out.back() += event.substr(event.find(' ') + 1);
            } else {
                out.push_back(event);
            }
        }
        return out;
    }

    int printStateResets = 0;

private:
    // Logs the life of one DCS string under the key it was registered with, which shows which
    // handler was picked.
    class Dcs : public DcsHandler {
    public:
        Dcs(ParserRecorder& owner, std::string key) : m_owner(owner), m_key(std::move(key)) {}
        void hook(std::span<const std::uint8_t> collect, const Params& params, std::uint8_t flag) override
        {
            m_owner.add("HOOK", m_key + " " + formatParams(params) + collectSuffix(collect) +
                                    " final=" + escaped(std::vector<std::uint8_t>{flag}));
        }
        void put(std::span<const std::uint8_t> data) override { m_owner.add("PUT", escaped(data)); }
        void unhook() override { m_owner.add("UNHOOK", m_key); }

    private:
        ParserRecorder& m_owner;
        std::string m_key;
    };

    static std::string collectSuffix(std::span<const std::uint8_t> collect)
    {
        // No suffix is written when nothing was collected, so plain sequences keep short log
        // lines.
        return collect.empty() ? "" : " collect=" + escaped(collect);
    }

    void add(const std::string& kind, const std::string& text)
    {
        // Without text there is no trailing space, so the entry is exactly "EXEC?".
        events.push_back(text.empty() ? kind : kind + " " + text);
    }
};

} // namespace kolvo::term::test
