#include "terminal-view/EditActions.h"

namespace kolvo {

bool validateEditAction(EditAction action, int tag, bool selectionActive)
{
    switch (action) {
    case EditAction::performTextFinderAction:
        return tag >= 1 && tag <= 13 && ((0x1801 >> (tag - 1)) & 1) != 0;
    case EditAction::paste:
    case EditAction::selectAll:
        return true;
    case EditAction::copy:
        return selectionActive;
    case EditAction::none:
    case EditAction::other:
        return false;
    }
    return false;
}

QByteArray pasteBytes(const QString& text, bool bracketedPasteMode)
{
    const QByteArray bytes = text.toUtf8();
    if (!bracketedPasteMode)
        return bytes;
    static const QByteArray kEnd("\x1b[201~");
    // One pass: an end marker is dropped as soon as the text kept so far ends with one, so
    // markers that form when another is removed go too, in time linear in the paste.
    QByteArray out("\x1b[200~");
    const qsizetype prefix = out.size();
    out.reserve(prefix + bytes.size() + kEnd.size());
    for (const char c : bytes) {
        out.append(c);
        if (c == '~' && out.size() - prefix >= kEnd.size() && out.endsWith(kEnd))
            out.chop(kEnd.size());
    }
    return out + kEnd;
}

} // namespace kolvo
