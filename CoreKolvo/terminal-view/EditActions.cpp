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
    QByteArray bytes = text.toUtf8();
    if (!bracketedPasteMode)
        return bytes;
    static const QByteArray kEnd("\x1b[201~");
    // Removing one end marker can join its neighbours into another: until none is left.
    for (qsizetype at = bytes.indexOf(kEnd); at >= 0; at = bytes.indexOf(kEnd, std::max<qsizetype>(at - 5, 0)))
        bytes.remove(at, kEnd.size());
    return "\x1b[200~" + bytes + kEnd;
}

} // namespace kolvo
