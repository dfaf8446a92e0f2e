/*
 * Rewrites the cell references in a formula's text through a callback and copies everything else
 * unchanged. replaceReferences walks the text once: copyQuoted copies quoted runs, separators are
 * copied one by one, and each other run of characters is a token. A token is either a function
 * name, or it is split at its last '!' and at ':' into parts that parseReference tries to read.
 * shareShift uses replaceReferences to move the relative references of a cell that shares a
 * formula.
 */
#include "xlsxformulascanner.h"

#include "xlsxcellreference.h"

#include <QVector>

namespace QXlsx {

namespace {

// Characters that end a token. Both quote characters are among them, so a quoted run always starts
// where a token ends.
bool isSeparator(QChar ch)
{
    switch (ch.unicode()) {
    case '(':
    case ')':
    case '&':
    case ',':
    case '+':
    case '-':
    case '*':
    case '/':
    case '^':
    case '%':
    case ' ':
    case '=':
    case '<':
    case '>':
    case ';':
    case '{':
    case '}':
    case '\t':
    case '\r':
    case '\n':
    case '"':
    case '\'':
    case 0x3000:
        return true;
    default:
        return false;
    }
}

// Copies a quoted run starting at i (a text or a sheet name); returns the index after it.
int copyQuoted(const QString& f, int i, QString& out)
{
    const QChar quote = f.at(i);
    int j = i + 1;
    while (j < f.size()) {
        if (f.at(j) == quote) {
            // A doubled quote stands for one quote inside the run, so 'it''s' is copied whole. A
            // run with no closing quote is copied to the end of the formula.
            if (j + 1 < f.size() && f.at(j + 1) == quote) {
                j += 2;
                continue;
            }
            ++j;
            break;
        }
        ++j;
    }
    out += f.midRef(i, j - i);
    return j;
}

} // namespace

bool FormulaScanner::parseReference(const QString& text, Reference& reference)
{
    int i = 0;
    const int n = text.size();
    reference.columnAbsolute = i < n && text.at(i) == QLatin1Char('$');
    if (reference.columnAbsolute)
        ++i;
    const int lettersStart = i;
    while (i < n && text.at(i) >= QLatin1Char('A') && text.at(i) <= QLatin1Char('Z'))
        ++i;
    const int letters = i - lettersStart;
    // One to three uppercase letters, so lowercase text such as "a1" is never a reference.
    if (letters < 1 || letters > 3)
        return false;
    reference.rowAbsolute = i < n && text.at(i) == QLatin1Char('$');
    if (reference.rowAbsolute)
        ++i;
    const int digitsStart = i;
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128)
        ++i;
    // The text must end with the digits, so "A1B" and "A" fail, and eight or more digits fail
    // before toInt. For example, "$B$12" gives column 2 and row 12, both absolute.
    if (i != n || i == digitsStart || i - digitsStart > 7)
        return false;
    reference.column = CellReference::columnNumber(text.mid(lettersStart, letters));
    reference.row = text.midRef(digitsStart).toInt();
    return reference.row >= 1 && reference.row <= MaxRowCount && reference.column >= 1
           && reference.column <= MaxColumnCount;
}

QString FormulaScanner::replaceReferences(const QString& f, const Replacer& replace)
{
    QString out;
    out.reserve(f.size() + 8);
    bool qualifiedNext = false;
    int i = 0;
    const int n = f.size();
    while (i < n) {
        const QChar ch = f.at(i);
        if (ch == QLatin1Char('"')) {
            i = copyQuoted(f, i, out);
            qualifiedNext = false;
            continue;
        }
        if (ch == QLatin1Char('\'')) {
            i = copyQuoted(f, i, out);
            // A quoted sheet name directly followed by '!' makes the next token a qualified
            // reference, as in 'My Sheet'!A1.
            qualifiedNext = i < n && f.at(i) == QLatin1Char('!');
            if (qualifiedNext) {
                out += QLatin1Char('!');
                ++i;
            }
            continue;
        }
        if (isSeparator(ch)) {
            out += ch;
            ++i;
            qualifiedNext = false;
            continue;
        }
        int j = i;
        while (j < n && !isSeparator(f.at(j)))
            ++j;
        const QString token = f.mid(i, j - i);
        // Only a '(' that directly follows the token makes it a function name, which is copied as
        // is.
        const bool isFunction = j < n && f.at(j) == QLatin1Char('(');
        if (isFunction) {
            out += token;
        } else {
            bool qualified = qualifiedNext;
            int start = 0;
            // The last '!' splits off an unquoted sheet prefix, which is copied as is. For
            // "Sheet1!A1:B2", "Sheet1!" is copied, and A1 and B2 each go to replace as qualified.
            const int bang = token.lastIndexOf(QLatin1Char('!'));
            if (bang >= 0) {
                qualified = true;
                start = bang + 1;
                out += token.leftRef(start);
            }
            const QVector<QStringRef> parts = token.midRef(start).split(QLatin1Char(':'));
            for (int p = 0; p < parts.size(); ++p) {
                if (p > 0)
                    out += QLatin1Char(':');
                Reference ref;
                if (parseReference(parts.at(p).toString(), ref)) {
                    ref.sheetQualified = qualified;
                    out += replace(ref);
                } else {
                    // Parts that are not references, such as names, numbers, or the A of a whole
                    // column A:A, are copied unchanged.
                    out += parts.at(p);
                }
            }
        }
        // Qualification from a quoted name reaches only the token right after its '!'.
        qualifiedNext = false;
        i = j;
    }
    return out;
}

QString FormulaScanner::shareShift(const QString& formula, int rowOffset, int columnOffset)
{
    return replaceReferences(formula, [&](const Reference& ref) {
        // Only the parts without "$" move. With 2 rows and 1 column, A1 becomes B3 and $A1 becomes
        // A3. A reference moved off the sheet becomes #REF!, and any sheet prefix before it stays.
        const int row = ref.rowAbsolute ? ref.row : ref.row + rowOffset;
        const int column = ref.columnAbsolute ? ref.column : ref.column + columnOffset;
        if (row < 1 || row > MaxRowCount || column < 1 || column > MaxColumnCount)
            return QStringLiteral("#REF!");
        return CellReference(row, column).toString(ref.rowAbsolute, ref.columnAbsolute);
    });
}

} // namespace QXlsx
