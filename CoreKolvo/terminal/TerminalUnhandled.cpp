// Sequences that share a final byte with an operation the terminal carries out, recognised and
// only logged: each says what it was, rather than reaching the generic unknown-sequence line.
#include "terminal/Terminal.h"

#include <string>

namespace kolvo::term {

namespace {

std::string numberList(std::span<const std::int32_t> values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(values[i]);
    }
    return text + "]";
}

std::string byteList(std::span<const std::uint8_t> bytes)
{
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(bytes[i]);
    }
    return text + "]";
}

} // namespace

void Terminal::configureUnhandledForms()
{
    // CSI p without "!", "\"" or "$": neither a soft reset, a level nor a mode request.
    for (const char* key : {"p", ">p", "?p", "=p"}) {
        registerCsi(key, [this](const Params& pars, std::span<const std::uint8_t> collect) {
            log("Unhandled CSI " + std::string(collect.begin(), collect.end()) +
                " with pars=" + numberList(pars.values()));
        });
    }
    // CSI t with a marker other than ">" (the title modes).
    for (const char* key : {"?t", "=t", "!t"}) {
        registerCsi(key, [this](const Params&, std::span<const std::uint8_t> collect) {
            log("Unhandled csiT " + byteList(collect));
        });
    }
    // DECELR: there is no locator. The line obeys the log switch like every other: any program
    // can send the sequence at will.
    registerCsi("'z", [this](const Params&, auto) { log("TODO: Enable Locator Reporting (DECELR)"); });
    registerCsi("#{", [this](const Params& pars, auto) {
        log("CSI # { not implemented - XTPUSHSGR with " + numberList(pars.values()));
    });
    registerCsi("#}", [this](const Params& pars, auto) {
        log("CSI # } not implemented- XTPOPSGR with " + numberList(pars.values()));
    });
}

} // namespace kolvo::term
