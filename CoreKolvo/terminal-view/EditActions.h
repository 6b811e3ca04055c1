// The terminal view's Edit actions as data: which are enabled, and what a paste sends.
#pragma once

#include <QByteArray>
#include <QString>

namespace kolvo {

enum class EditAction {
    none,
    copy,
    paste,
    selectAll,
    performTextFinderAction, // tag: which text-finder action
    other,
};

// Copy needs an active selection; paste and select-all are always on; of the text-finder
// actions only show-find (1), show-replace (12) and hide-replace (13). Nothing else.
bool validateEditAction(EditAction action, int tag, bool selectionActive);

// The bytes a paste sends. While the host has bracketed paste on (mode 2004) the text goes
// between ESC [ 200 ~ and ESC [ 201 ~, with every ESC [ 201 ~ of its own removed, so pasted
// text can never end the paste and run as typed commands.
QByteArray pasteBytes(const QString& text, bool bracketedPasteMode);

} // namespace kolvo
