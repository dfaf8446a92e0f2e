#ifndef XTSZCATEGORYPROMPTS_H
#define XTSZCATEGORYPROMPTS_H

#include <QString>

#include <functional>

// The modal questions, messages and file choices of the category configuration
// dialog. By default they open the standard boxes and dialogs; tests set the
// hooks to answer them without a modal loop.
class XtszCategoryPrompts
{
public:
    // A critical box without parent.
    static void critical(const QString& title, const QString& text);
    // An information box without parent with Yes and No; true for Yes.
    static bool askYesNo(const QString& title, const QString& text);
    // The open-file dialog without parent; "" when nothing was chosen. A choice
    // is remembered as the folder the program's next file dialog starts in.
    static QString openFileName(const QString& caption, const QString& folder, const QString& filter);

    static std::function<void(const QString& title, const QString& text)> criticalHook;
    static std::function<bool(const QString& title, const QString& text)> questionHook;
    static std::function<QString(const QString& caption, const QString& folder, const QString& filter)> openFileHook;
};

#endif // XTSZCATEGORYPROMPTS_H
