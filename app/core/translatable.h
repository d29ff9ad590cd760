// Marks a text of the windows that the Qt layer translates where it shows it,
// with QCoreApplication::translate and the same context. The window logic has
// no Qt, so the mark is a plain macro; lupdate reads it as QT_TRANSLATE_NOOP
// (-tr-function-alias, see app/ui/ui.cmake).
#pragma once

#define ZV_TRANSLATE_NOOP(context, text) text
