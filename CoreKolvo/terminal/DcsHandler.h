// The receiver of one kind of DCS string, registered in the parser under its key.
#pragma once

#include "terminal/Params.h"

#include <cstdint>
#include <span>

namespace kolvo::term {

// Called on the thread that feeds the parser, inside parse(). A string is hook, put zero or more
// times, then unhook; a string cancelled by CAN, SUB or a C1 control gets no unhook, and the next
// hook starts afresh. The parser forwards at most EscapeSequenceParser::kMaxDcsLength bytes of
// one string.
class DcsHandler {
public:
    virtual ~DcsHandler() = default;
    // collect: intermediates and private markers; flag: the final byte.
    virtual void hook(std::span<const std::uint8_t> collect, const Params& parameters, std::uint8_t flag) = 0;
    // A view valid for the duration of the call.
    virtual void put(std::span<const std::uint8_t> data) = 0;
    virtual void unhook() = 0;
};

} // namespace kolvo::term
