// Which Edit actions are enabled, and the bytes of a paste with and without bracketed paste.
#include "terminal-view/EditActions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kolvo;

// Copy follows the selection, while paste and select-all are enabled without one. The finder rows
// with tags 0, 14 and -1 lie just outside the range 1 to 13 and have a selection, so they also
// show that a selection does not enable them.
TEST(EditActions, ValidationTable)
{
    struct Case {
        EditAction action;
        int tag;
        bool selectionActive;
        bool enabled;
    };
    std::vector<Case> cases = {
        {EditAction::copy, 0, true, true},
        {EditAction::copy, 0, false, false},
        {EditAction::paste, 0, false, true},
        {EditAction::selectAll, 0, false, true},
        {EditAction::none, 0, true, false},
        {EditAction::other, 1, true, false},
        {EditAction::performTextFinderAction, 0, true, false},
        {EditAction::performTextFinderAction, 14, true, false},
        {EditAction::performTextFinderAction, -1, true, false},
    };
    // Within the range only 1, 12 and 13 are enabled, here without a selection; 2 to 11 are
    // refused.
    for (int tag = 1; tag <= 13; ++tag)
        cases.push_back({EditAction::performTextFinderAction, tag, false, tag == 1 || tag == 12 || tag == 13});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.action)) + " tag " + std::to_string(c.tag));
        EXPECT_EQ(validateEditAction(c.action, c.tag, c.selectionActive), c.enabled);
    }
}

TEST(EditActions, PasteBytes)
{
    struct Case {
        const char* name;
        QString text;
        bool bracketed;
        QByteArray bytes;
    };
    // In the nested row, taking the inner end marker out of ESC[20 ESC[201~ 1~b joins the rest
    // into ESC[201~b, a new end marker. That one has to go as well, which leaves b, so a single
    // pass of removal would not do.
    const std::vector<Case> cases = {
        {"plain", "ls\n", false, "ls\n"},
        {"bracketed", "ls\n", true, "\x1b[200~ls\n\x1b[201~"},
        {"empty", "", false, ""},
        {"empty, bracketed", "", true, "\x1b[200~\x1b[201~"},
        {"UTF-8", QString::fromUtf8("é"), false, "\xc3\xa9"},
        {"an end marker inside is removed", "a\x1b[201~rm -rf x\n", true,
         "\x1b[200~a"
         "rm -rf x\n\x1b[201~"},
        {"end markers that form when one is removed", "\x1b[20\x1b[201~1~b", true, "\x1b[200~b\x1b[201~"},
        {"markers stay without the mode", "a\x1b[201~b", false, "a\x1b[201~b"},
        {"a start marker inside is harmless", "\x1b[200~x", true, "\x1b[200~\x1b[200~x\x1b[201~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex so that a failure shows the escape bytes readably.
        EXPECT_EQ(pasteBytes(c.text, c.bracketed).toHex().toStdString(), c.bytes.toHex().toStdString());
    }
    // A paste made of nothing but end markers, nested and plain, is emptied whole.
    QString hostile;
    // Each round adds 13 characters that collapse to nothing in two steps, 2.6 million in all;
    // only the 12 bytes of the outer markers remain.
    for (int i = 0; i < 200000; ++i)
        hostile += "\x1b[20\x1b[201~1~";
    EXPECT_EQ(pasteBytes(hostile, true), QByteArray("\x1b[200~\x1b[201~"));
}
