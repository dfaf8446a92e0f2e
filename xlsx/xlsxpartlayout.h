#ifndef XLSXPARTLAYOUT_H
#define XLSXPARTLAYOUT_H

#include <QByteArray>
#include <QLatin1String>

#include <functional>

namespace QXlsx {

// Where the top-level pieces of an XML part lie in its bytes: the end of the
// document element's start tag, the start of its end tag, and each element
// directly inside it, whatever white space, comments or processing
// instructions stand between them. The part is one the XML reader has read
// already, in UTF-8 (asUtf8Part gives one); this only finds places.
struct PartLayout
{
    // Just past the '>' of the document element's start tag.
    qint64 rootOpenEnd = -1;
    // At the '<' of its end tag.
    qint64 rootCloseBegin = -1;

    // Each element directly inside the document element, in order: its local
    // name, where its start tag begins and just past its last '>'.
    using Child = std::function<void(QLatin1String name, qint64 begin, qint64 end)>;
    // False when the bytes do not read as one document element. skipFrom and
    // skipTo (when skipFrom is not negative) name bytes passed over
    // unread, as the content of the element whose start tag ends at
    // skipFrom and whose end tag begins at skipTo.
    bool scan(const QByteArray& xml, const Child& child, qint64 skipFrom = -1, qint64 skipTo = -1);
};

// The part in UTF-8: as it is when it is UTF-8 already (or declares no
// other encoding), otherwise its text written anew in UTF-8 with its
// declaration naming UTF-8; empty when its encoding is unknown here.
QByteArray asUtf8Part(const QByteArray& xml);
// Whether the part whose first bytes are head is in UTF-8: by its byte
// order mark, its declaration, or for want of either.
bool isUtf8Part(const QByteArray& head);

} // namespace QXlsx

#endif
