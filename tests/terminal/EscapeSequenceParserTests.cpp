// The parse loop: input bytes to handler calls, across every way of cutting the input.
#include "terminal/EscapeSequenceParser.h"
#include "terminal/ParserRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvo::term {
namespace {

using test::ParserRecorder;
using Log = std::vector<std::string>;

// One input stream and the log it must leave. The input is a std::string so that it can hold a NUL
// byte.
struct Case {
    const char* name;
    std::string input;
    Log expected;
};

// An error handler that aborts the call while `abort` is true.
ErrorHandler abortingWhile(const bool& abort)
{
    // The lambda refers to the caller's bool, so a test can switch aborting on and off between
    // feeds without installing a new handler. The bool has to outlive the handler, and a temporary
    // must not be passed in.
    return [&abort](const ParsingState& state) {
        ParsingState answer = state;
        answer.abort = abort;
        return answer;
    };
}

// Builds one CSI sequence with the parameters 1 to 40, eight more than the 32 that are kept.
std::string fortyParams()
{
    std::string text = "\x1b[";
    for (int i = 1; i <= 40; ++i) {
        text += std::to_string(i) + (i < 40 ? ";" : "m");
    }
    return text;
}

// The log line for fortyParams(): parameters 33 to 40 vanish, and their digits must not run into
// the 32nd value.
std::string firstThirtyTwo()
{
    std::string text = "CSI m ";
    for (int i = 1; i <= 32; ++i) {
        text += std::to_string(i) + (i < 32 ? ";" : "");
    }
    return text;
}

const std::vector<Case>& cases()
{
    // Some literals are cut after a hex escape because C++ would read a following hex digit as
    // part of it, as in \x7f followed by 2. Large numbers follow two rules: seventeen nines are
    // clamped to 2147483647, while with twenty nines the value restarts after the eighteenth digit
    // and the last two leave 99. Four intermediates are kept, so of six only the first four reach
    // the fallback. A DCS string left by CAN or a C1 byte logs no UNHOOK, and the unclaimed string
    // sent after it shows that the old handler gets no more data.
    static const std::vector<Case> all = {
        // CSI parameters and intermediates.
        {"CsiTwoParams", "\x1b[1;2m", {"CSI m 1;2"}},
        {"CsiNoParamsIsZero", "\x1b[m", {"CSI m 0"}},
        {"CsiEmptyParams", "\x1b[;m", {"CSI m 0;0"}},
        {"CsiColonMarksSubParameter", "\x1b[1:2m", {"CSI m 1:2"}},
        {"SgrColonFormKeepsItsMarks", "\x1b[38:2::10:20:30m", {"CSI m 38:2:0:10:20:30"}},
        {"SgrSemicolonFormHasNoMarks", "\x1b[38;2;10;20;30;1m", {"CSI m 38;2;10;20;30;1"}},
        {"PrivateMarkerSelectsItsOwnHandler", "\x1b[?25h", {"CSI ?h 25 collect=?"}},
        {"PlainModeHandler", "\x1b[4h", {"CSI h 4"}},
        {"IntermediateSelectsItsOwnHandler", "\x1b[2 q", {"CSI  q 2 collect= "}},
        {"FinalWithoutIntermediate", "\x1b[2q", {"CSI q 2"}},
        {"UnclaimedIntermediatesReachFallback", "\x1b[?2q", {"CSI? ?q 2"}},
        {"UnknownFinalReachesFallback", "\x1b[3w", {"CSI? w 3"}},
        {"TwentyNinesRestartNearTheTop", "\x1b[99999999999999999999m", {"CSI m 99"}},
        {"HugeParamClampedToInt", "\x1b[99999999999999999m", {"CSI m 2147483647"}},
        {"ParamJustPastIntClamped", "\x1b[2147483648;2147483647m", {"CSI m 2147483647;2147483647"}},
        {"ParamsPastCapacityDropped", fortyParams(), {firstThirtyTwo()}},
        {"IntermediatesPastCapacityDropped", "\x1b[1 !\"#$%&p", {"CSI?  !\"#p 1"}},
        {"ControlInsideCsiExecutes", "\x1b[1\n2m", {"EXEC <0A>", "CSI m 12"}},
        {"CanLeavesCsi", "\x1b[1\x18m", {"EXEC?", "PRINT m"}},
        {"DelInsideCsiIgnored",
         "\x1b[1\x7f"
         "2m",
         {"CSI m 12"}},
        {"ColonAfterIntroducerIsError", "\x1b[:1m", {"ERR csiEntry :", "PRINT 1m"}},
        {"PrivateMarkerAfterParamIgnoresSequence", "\x1b[1<mx", {"PRINT x"}},
        {"HighByteInCsiIsError", "\x1b[1\xc3m", {"ERR csiParam <C3>", "PRINT m"}},
        {"HighByteInCsiIgnoreIsIgnored", "\x1b[1<\xc3mx", {"PRINT x"}},
        {"EightBitCsiAfterEsc",
         "\x1b\x9b"
         "5m",
         {"CSI m 5"}},
        // ESC.
        {"EscWithIntermediate", "\x1b(B", {"ESC (B"}},
        {"EscFinalOnly",
         "\x1b"
         "c",
         {"ESC c"}},
        {"EscUnknown", "\x1bZ", {"ESC? Z"}},
        {"EscWithDelInside",
         "\x1b#\x7f"
         "8",
         {"ESC #8"}},
        {"StAloneSwallowed", "\x1b\\x", {"PRINT x"}},
        // Text and controls.
        {"EmIsAControlInText",
         "ab\x19"
         "cd",
         {"PRINT ab", "EXEC <19>", "PRINT cd"}},
        {"C1BytesAreTextInGround", "a\x85\x9b\xc3\xa9", {"PRINT a<85><9B><C3><A9>"}},
        {"DelIsTextInGround",
         "a\x7f"
         "b",
         {"PRINT a<7F>b"}},
        {"NulExecutes", std::string("a\0b", 3), {"PRINT a", "EXEC?", "PRINT b"}},
        // OSC.
        {"OscTitleBel", "\x1b]0;title\x07", {"OSC 0 'title'"}},
        {"OscEndedByStSwallowsBackslash", "\x1b]2;a\x1b\\", {"OSC 2 'a'"}},
        {"OscEmptyDispatchesNothing", "\x1b]\x07", {}},
        {"OscCancelledByCan", "\x1b]0;x\x18z", {"PRINT z"}},
        {"OscCancelledBySub", "\x1b]0;x\x1az", {"PRINT z"}},
        {"OscWithoutData", "\x1b]104\x07", {"OSC 104 ''"}},
        {"OscLeadingSemicolonIsCommandZero", "\x1b];x\x07", {"OSC 0 'x'"}},
        {"OscNumberStopsAtNonDigit", "\x1b]12a;b\x07", {"OSC 12 'b'"}},
        {"OscUnknownReachesFallback", "\x1b]52;c;eA==\x07", {"OSC? 52"}},
        {"OscUtf8TitleKeepsEveryByte",
         "\x1b]2;\xc3\x9c\xc3\xa9\xe2\x80\xa6\xc5\x93\x07",
         {"OSC 2 '<C3><9C><C3><A9><E2><80><A6><C5><93>'"}},
        {"OscEightBitStIsData",
         "\x1b]0;a\x9c"
         "b\x07",
         {"OSC 0 'a<9C>b'"}},
        {"OscC1IntroducerIsDataToo",
         "\x1b]0;a\x9b"
         "1m\x90\x07",
         {"OSC 0 'a<9B>1m<90>'"}},
        {"OscSkipsOtherControls",
         "\x1b]0;a\x01\x1f"
         "b\x07",
         {"OSC 0 'ab'"}},
        {"OscDelIsData", "\x1b]0;a\x7f\x07", {"OSC 0 'a<7F>'"}},
        {"OscEightBitIntroducerFromEscape",
         "\x1b\x9d"
         "1;i\x07",
         {"OSC 1 'i'"}},
        // DCS.
        {"DcsRequestStatus", "\x1bP$qm\x1b\\", {"HOOK $q 0 collect=$ final=q", "PUT m", "UNHOOK $q"}},
        {"DcsWithoutData", "\x1bPq\x1b\\", {"HOOK q 0 final=q", "UNHOOK q"}},
        {"DcsParamsAndData", "\x1bP1;2q#0~-\x1b\\", {"HOOK q 1;2 final=q", "PUT #0~-", "UNHOOK q"}},
        {"DcsEightBitSt", "\x1bPqab\x9cx", {"HOOK q 0 final=q", "PUT ab", "UNHOOK q", "PRINT x"}},
        {"DcsDelSplitsData",
         "\x1bPqa\x7f"
         "b\x1b\\",
         {"HOOK q 0 final=q", "PUT ab", "UNHOOK q"}},
        {"DcsHighBytesAreData", "\x1bPq\xc3\xa9\x1b\\", {"HOOK q 0 final=q", "PUT <C3><A9>", "UNHOOK q"}},
        {"DcsControlsAreData", "\x1bPqa\nb\x1b\\", {"HOOK q 0 final=q", "PUT a<0A>b", "UNHOOK q"}},
        {"DcsUnclaimedReachesNoHandler", "\x1bPzabc\x1b\\x", {"PRINT x"}},
        {"DcsColonIgnoresString", "\x1bP:xyz\x1b\\x", {"PRINT x"}},
        {"DcsCancelledDropsHandler", "\x1bPq#0\x18\x1bPzabc\x1b\\", {"HOOK q 0 final=q", "PUT #0", "EXEC?"}},
        {"DcsLeftByC1DropsHandler", "\x1bPqab\x85\x1bPzcd\x1b\\", {"HOOK q 0 final=q", "PUT ab", "EXEC <85>"}},
        {"DcsLeftByCsiIntroducerDropsHandler",
         "\x1bPqab\x9b"
         "1m\x1bPzcd\x1b\\",
         {"HOOK q 0 final=q", "PUT ab", "CSI m 1"}},
        {"DcsPrivateMarkerAndIntermediate", "\x1bP>|x\x1b\\", {"HOOK >| 0 collect=> final=|", "PUT x", "UNHOOK >|"}},
        // SOS, PM, APC.
        {"ApcIgnored", "\x1b_apc\x07\x1b\\x", {"PRINT x"}},
        {"SosEndedByEightBitSt", "\x1bXsos\x9cx", {"PRINT x"}},
        {"PmIgnored", "\x1b^pm\x1b\\x", {"PRINT x"}},
    };
    return all;
}

// Each chunk is one parse call on the same recorder, so a sequence may begin in one chunk and end
// in another. The recorder is new for each run, which keeps parser state from leaking between
// cases.
Log run(const std::vector<std::string>& chunks)
{
    ParserRecorder recorder;
    for (const std::string& chunk : chunks) {
        recorder.feed(chunk);
    }
    return recorder.merged();
}

TEST(EscapeSequenceParser, EventLogTable)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(run({c.input}), c.expected) << c.name;
    }
}

// However the stream is cut into chunks, the handlers see the same thing.
TEST(EscapeSequenceParser, ChunkSplitsGiveTheSameLog)
{
    for (const Case& c : cases()) {
        // Cuts at 0 and at the full size are included, so an empty chunk is parsed before and
        // after the whole input. A three-byte input gives four splits.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            EXPECT_EQ(run({c.input.substr(0, cut), c.input.substr(cut)}), c.expected) << c.name << " cut at " << cut;
        }
        std::vector<std::string> bytes;
        for (const char b : c.input) {
            // The count-and-character form keeps a NUL as a one-byte chunk, where a C string would
            // end up empty.
            bytes.emplace_back(1, b);
        }
        EXPECT_EQ(run(bytes), c.expected) << c.name << " byte by byte";
    }
}

TEST(EscapeSequenceParser, PrintRunsAreViewsOfTheChunk)
{
    // A bare parser is used because the recorder copies text into its log, which would hide where
    // the bytes came from.
    EscapeSequenceParser parser;
    const std::string chunk = "hello\x1b[mworld";
    std::vector<std::pair<const std::uint8_t*, std::size_t>> runs;
    parser.printHandler = [&](std::span<const std::uint8_t> text) { runs.emplace_back(text.data(), text.size()); };
    parser.csiHandlers[SequenceKey("m")] = [](const Params&, std::span<const std::uint8_t>) {};
    parser.parse(chunk);
    // Comparing addresses proves that the handler is given the caller's own bytes and no copy.
    // "hello" fills offsets 0 to 4 and ESC [ m offsets 5 to 7, so "world" starts at 8. The
    // pointers are good only as long as chunk lives.
    const auto* base = reinterpret_cast<const std::uint8_t*>(chunk.data());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(base, std::size_t{5}));
    EXPECT_EQ(runs[1], std::make_pair(base + 8, std::size_t{5}));
}

TEST(EscapeSequenceParser, AbortingErrorHandlerRestoresTheStateTheCallStartedWith)
{
    ParserRecorder recorder;
    // Aborting can be on from the start, since the handler runs only on an error and the first
    // feed has none.
    bool abort = true;
    recorder.parser.errorHandler = abortingWhile(abort);
    recorder.feed("\x1b]0;ti");
    // The OSC ends, a CSI begins, and the error at the colon aborts the call.
    recorder.feed("tle\x07"
                  "ab\x1b[:1m");
    // Rolling back covers the parser's own state, not the calls already made: the title and the
    // text stay in the log.
    EXPECT_EQ(recorder.merged(), (Log{"OSC 0 'title'", "PRINT ab"}));
    // The failing call began inside the OSC string, so the parser is back there with "0;ti"
    // collected. That is why the X fed next gives 'tiX' and not 'titleX'.
    EXPECT_EQ(recorder.parser.currentState(), ParserState::oscString);
    recorder.events.clear();
    abort = false;
    recorder.feed("X\x07");
    EXPECT_EQ(recorder.merged(), (Log{"OSC 0 'tiX'"}));
}

TEST(EscapeSequenceParser, AbortRestoresParametersAndDcsHandler)
{
    ParserRecorder recorder;
    recorder.parser.errorHandler = [](const ParsingState& state) {
        ParsingState answer = state;
        answer.abort = true;
        return answer;
    };
    // Leaves the parameters 1 and 2 open. The next call completes them as 1;23 and then aborts at
    // the colon, which brings back 1;2, so the final "4m" makes 1;24.
    recorder.feed("\x1b[1;2");
    recorder.feed("3m\x1b[:");
    recorder.parser.errorHandler = [](const ParsingState& state) { return state; };
    recorder.feed("4m");
    EXPECT_EQ(recorder.merged(), (Log{"CSI m 1;23", "CSI m 1;24"}));
}

// An aborted call that started inside a sequence leaves its parameters, their marks and its
// intermediates as they were, whether or not the call got as far as clearing them.
TEST(EscapeSequenceParser, AbortedCallLeavesTheSequenceItStartedIn)
{
    // The three chunks are fed in order, with aborting switched on only for the middle one, which
    // ends in a byte that is an error inside a CSI sequence.
    struct Row {
        const char* before;
        const char* aborted;
        const char* after;
        Log expected;
    };
    // In the first row the aborted call has reached 1;23;4 when the error comes. Going back to 1;2
    // and adding 5 gives 1;25. The second row does the same with a colon mark, the third with a
    // collected '?'. In the last row a finished sequence and three newer parameters have replaced
    // the old ones, and 1;2 must still return.
    const Row rows[] = {
        {"\x1b[1;2", "3;4\xC3", "5m", {"CSI m 1;25"}},
        {"\x1b[1:2", "3:4;\xC3", "5m", {"CSI m 1:25"}},
        {"\x1b[?1", "2\xC3", "5h", {"CSI ?h 15 collect=?"}},
        {"\x1b[1;2", "3m\x1b[7;8;9\xC3", "5m", {"CSI m 1;23", "CSI m 1;25"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.aborted);
        ParserRecorder recorder;
        bool abort = false;
        recorder.parser.errorHandler = abortingWhile(abort);
        recorder.feed(row.before);
        abort = true;
        recorder.feed(row.aborted);
        abort = false;
        recorder.feed(row.after);
        EXPECT_EQ(recorder.merged(), row.expected);
    }
}

// An aborted call that started in ground keeps no parameters or intermediates of the sequences
// it saw, for any chunking of what follows.
TEST(EscapeSequenceParser, AbortFromGroundLeavesNothingOfTheSequencesItSaw)
{
    // The seven bytes of rest go in singly, in threes (which cuts the second sequence before its
    // h) and as a whole, since 64 is more than their length.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        ParserRecorder recorder;
        bool abort = true;
        recorder.parser.errorHandler = abortingWhile(abort);
        // Leaves something to find at each stage: a finished 7;8, an unfinished ?5 and then the
        // error at the colon. A leftover 7;8 would show in the next CSI m, and a leftover '?'
        // would send the h to the wrong handler.
        recorder.feed("\x1b[7;8m\x1b[?5\x1b[:");
        EXPECT_EQ(recorder.parser.currentState(), ParserState::ground);
        abort = false;
        // Drops the CSI m 7;8 that was rightly dispatched before the abort, so that only what
        // follows is compared.
        recorder.events.clear();
        const std::string rest = "\x1b[m\x1b[2h";
        for (std::size_t i = 0; i < rest.size(); i += chunk) {
            recorder.feed(rest.substr(i, chunk));
        }
        EXPECT_EQ(recorder.merged(), (Log{"CSI m 0", "CSI h 2"})) << "chunks of " << chunk;
    }
}

TEST(EscapeSequenceParser, ErrorReportDescribesTheByte)
{
    EscapeSequenceParser parser;
    std::vector<ParsingState> reports;
    std::string described;
    parser.errorHandler = [&](const ParsingState& state) {
        // The report is copied because the checks run after parse has returned.
        reports.push_back(state);
        described = toString(state);
        return state;
    };
    parser.parse(std::string_view("x\x1b[:"));
    ASSERT_EQ(reports.size(), 1u);
    // Positions count from 0 within the chunk: x, ESC, [ and then the colon at 3. The print field
    // is -1 because the run holding x was already closed by the ESC.
    EXPECT_EQ(reports[0].position, 3);
    EXPECT_EQ(reports[0].code, ':');
    EXPECT_EQ(reports[0].currentState, ParserState::csiEntry);
    EXPECT_EQ(reports[0].print, -1);
    EXPECT_EQ(described, "ParsingState(position: 3, code: 58, currentState: csiEntry, print: -1, dcs: -1, osc: [], "
                         "collect: [], parameters: [], abort: false)");
}

TEST(EscapeSequenceParser, OscTextIsCappedAndTheParserStaysInStep)
{
    ParserRecorder recorder;
    std::size_t received = 0;
    // Replaces the recorder's own handler for command 2, so the long title leaves no event and
    // only its size is kept.
    recorder.parser.oscHandlers[2] = [&](std::span<const std::uint8_t> data) { received = data.size(); };
    const std::string body(3 * EscapeSequenceParser::kMaxOscLength, 'a');
    recorder.feed("\x1b]2;");
    // Feeding in pieces of 4096 bytes makes the cap hold over many calls, not just within one.
    for (std::size_t i = 0; i < body.size(); i += 4096) {
        recorder.feed(std::string_view(body).substr(i, 4096));
    }
    recorder.feed("\x07\x1b[1m");
    // The command number and its semicolon use up two bytes of the cap. The BEL after the overlong
    // text must still end the string, or the CSI that follows would be swallowed as data.
    EXPECT_EQ(received, EscapeSequenceParser::kMaxOscLength - 2);
    EXPECT_EQ(recorder.merged(), (Log{"CSI m 1"}));
}

TEST(EscapeSequenceParser, DcsDataIsCappedPerString)
{
    // Setting bytes to 0 in hook makes the count one string's data, whereas unhooks runs on over
    // both strings.
    struct Counter : DcsHandler {
        std::size_t bytes = 0;
        int unhooks = 0;
        void hook(std::span<const std::uint8_t>, const Params&, std::uint8_t) override { bytes = 0; }
        void put(std::span<const std::uint8_t> data) override { bytes += data.size(); }
        void unhook() override { ++unhooks; }
    };
    EscapeSequenceParser parser;
    auto owned = std::make_unique<Counter>();
    // The reference is taken before the pointer moves into the parser. Moving a unique_ptr leaves
    // the object where it is, so the counter can be read while the parser keeps the handler.
    Counter& counter = *owned;
    parser.dcsHandlers[SequenceKey("q")] = std::move(owned);
    const std::string chunk(1 << 20, '~');
    // The second round shows that the allowance starts afresh with each string and is not used up
    // for the parser's lifetime.
    for (int round = 0; round < 2; ++round) {
        parser.parse(std::string_view("\x1bPq"));
        // At least twice the cap is sent in 1 MiB chunks, and the total handed on must land
        // exactly on the cap. Unhook still arrives when data was dropped.
        for (std::size_t sent = 0; sent < 2 * EscapeSequenceParser::kMaxDcsLength; sent += chunk.size()) {
            parser.parse(chunk);
        }
        parser.parse(std::string_view("\x1b\\"));
        EXPECT_EQ(counter.bytes, EscapeSequenceParser::kMaxDcsLength);
        EXPECT_EQ(counter.unhooks, round + 1);
    }
}

TEST(EscapeSequenceParser, ResetDropsWhatWasCollectedAndTheActiveHandler)
{
    ParserRecorder recorder;
    recorder.feed("\x1bPqdata");
    // Reset lets go of the handler without calling unhook, which is why the expected log has no
    // UNHOOK after the data.
    recorder.parser.reset();
    EXPECT_EQ(recorder.parser.currentState(), ParserState::ground);
    EXPECT_EQ(recorder.parser.activeDcsHandler(), nullptr);
    recorder.feed("\x1b]0;half");
    recorder.parser.reset();
    recorder.feed("\x1b[5");
    recorder.parser.reset();
    // Printing x shows that the parser is in ground, and the 0 in CSI m shows that the 5 collected
    // before the last reset is gone.
    recorder.feed("x\x1b[m");
    EXPECT_EQ(recorder.merged(), (Log{"HOOK q 0 final=q", "PUT data", "PRINT x", "CSI m 0"}));
    EXPECT_TRUE(recorder.parser.osc().empty());
}

TEST(EscapeSequenceParser, ResetFromInsideAHandlerIsHonoured)
{
    ParserRecorder recorder;
    // A full reset arrives as ESC c; a control executed inside a sequence may reset as well, and
    // the sequence it interrupted is gone.
    recorder.parser.executeHandlers[0x0B] = [&recorder] { recorder.parser.reset(); };
    recorder.parser.escHandlers[SequenceKey("c")] = [&recorder](auto, auto) { recorder.parser.reset(); };
    // The first 0x0B resets in the middle of a CSI, so "3m" is plain text. The second resets after
    // ESC (, so "Bc" is text too. ESC c resets through its own handler and d is printed. These
    // handlers log nothing, so the pieces merge into one PRINT.
    recorder.feed("\x1b[12\x0b"
                  "3m\x1b(\x0b"
                  "Bc\x1b"
                  "cd\x1b[1m");
    EXPECT_EQ(recorder.merged(), (Log{"PRINT 3mBcd", "CSI m 1"}));
}

TEST(EscapeSequenceParser, PrintStateResetAtEveryControlSequenceBoundary)
{
    ParserRecorder recorder;
    // clear twice (ESC, [), clear (ESC) and oscEnd (BEL), clear twice (ESC, P) and dcsUnhook (ESC).
    recorder.feed("a\x1b[mb\x1b]0;t\x07\x1bPq\x1b\\");
    EXPECT_EQ(recorder.printStateResets, 7);
    // An explicit reset reports the boundary as well, adding one to the seven.
    recorder.parser.reset();
    EXPECT_EQ(recorder.printStateResets, 8);
}

TEST(EscapeSequenceParser, ParseInt)
{
    struct IntCase {
        std::string text;
        int value;
    };
    // Reading stops at the first byte that is no digit, and no leading digit gives 0. Values past
    // int are clamped up to 922337203685477570; one more gives 0. Unlike a CSI parameter, twenty
    // nines do not restart here but also yield 0.
    const IntCase intCases[] = {
        {"", 0},
        {"x1", 0},
        {"42", 42},
        {"42;7", 42},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"922337203685477570", 2147483647},
        {"922337203685477571", 0},
        {"99999999999999999999", 0},
    };
    for (const IntCase& c : intCases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text.data());
        EXPECT_EQ(EscapeSequenceParser::parseInt({bytes, c.text.size()}), c.value) << c.text;
    }
}

TEST(EscapeSequenceParser, SequenceKeysCompareByBytes)
{
    const std::uint8_t question[] = {'?'};
    // A key spelled as text must equal one built from intermediates and a final byte, because
    // handlers are registered the first way while the parser has the bytes apart.
    EXPECT_EQ(SequenceKey("?h"), SequenceKey(question, 'h'));
    EXPECT_NE(SequenceKey("?h"), SequenceKey("h"));
    // The explicit length keeps the leading NUL, which a plain C string would end at. A key that
    // ignored its length could take "\0h" for "h".
    EXPECT_NE(SequenceKey("h"), SequenceKey(std::string_view("\0h", 2)));
    EXPECT_EQ(SequenceKey(" q").toString(), " q");
    // Keys that share their first seven bytes still differ, so a long key must not be cut to a
    // fixed prefix.
    EXPECT_NE(SequenceKey("1234567"), SequenceKey("12345678"));
}

TEST(EscapeSequenceParser, BareAndMarkedCsiKeysReachTheirOwnHandlers)
{
    EscapeSequenceParser parser;
    std::vector<std::string> log;
    const auto record = [&log](std::string name) {
        // The name is captured by value because the parameter is gone once record returns; the log
        // is captured by reference and outlives the parser calls.
        return [&log, name](const Params& p, std::span<const std::uint8_t>) {
            log.push_back(name + std::to_string(p.values().empty() ? -1 : p.values()[0]));
        };
    };
    parser.csiHandlerFallback = [&](const Params&, std::span<const std::uint8_t> c, std::uint8_t f) {
        log.push_back("fallback " + std::string(c.begin(), c.end()) + static_cast<char>(f));
    };
    parser.csiHandlers[SequenceKey("?h")] = record("?h");
    parser.csiHandlers[SequenceKey("m")] = {}; // registered empty: still the fallback's
    parser.parse(std::string_view("\x1b[1h\x1b[?2h\x1b[3m"));
    // Registered after sequences with its final byte were seen, then replaced.
    parser.csiHandlers[SequenceKey("h")] = record("h");
    parser.parse(std::string_view("\x1b[4h"));
    parser.csiHandlers[SequenceKey("h")] = record("new h");
    parser.csiHandlers[SequenceKey("m")] = record("m");
    // The bare h handler claims neither ?h nor $h: the first has its own entry and the second goes
    // to the fallback. The m entry that was empty before now holds a handler and takes over from
    // the fallback.
    parser.parse(std::string_view("\x1b[5h\x1b[?6h\x1b[7$h\x1b[8m"));
    EXPECT_EQ(
        log, (std::vector<std::string>{"fallback h", "?h2", "fallback m", "h4", "new h5", "?h6", "fallback $h", "m8"}));
}

} // namespace
} // namespace kolvo::term
