#ifndef XLSXXMLGUARD_H
#define XLSXXMLGUARD_H

#include <QByteArray>
#include <QString>

namespace QXlsx {

// XML that comes from outside (the parts of a workbook, of an OFD document) is
// read only without a document type declaration, which could declare entities
// (a few bytes that expand to gigabytes, or the text of other files), and with
// at most MaxXmlDepth nested elements, which the readers that build a tree or
// walk it recursively could not survive. Neither format uses either.
constexpr int MaxXmlDepth = 256;

// "" when xml may be read; otherwise why not, in words for the user. The check
// costs one pass over the bytes and allocates nothing.
QString xmlRefusal(const QByteArray& xml);

} // namespace QXlsx

#endif
