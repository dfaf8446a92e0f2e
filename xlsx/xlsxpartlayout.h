#ifndef XLSXPARTLAYOUT_H
#define XLSXPARTLAYOUT_H

#include <QLatin1String>
#include <QString>

#include <functional>

namespace QXlsx {

class PartText;

// Walks the top-level pieces of an XML part as its text streams by: what
// comes up to the end of the document element's start tag (head), each
// element directly inside the document element, and the document element's
// end tag with what follows (tail). child is told each element's local name
// as it starts, and whether it is of the document element's namespace (own;
// one of another namespace is another vocabulary's, whatever its name), and
// says whether its bytes are wanted (kept); what stands between the
// elements (white space, comments) is left out. The part is one the XML
// reader has read already: this only finds places. False when its bytes do
// not read as one document element.
struct PartLayoutWalk
{
    std::function<void(const char* data, qint64 size)> head;
    std::function<bool(QLatin1String name, bool own)> child;
    std::function<void(const char* data, qint64 size)> kept;
    std::function<void(const char* data, qint64 size)> tail;
};
bool walkPartLayout(PartText& text, const PartLayoutWalk& walk, QString* error);

} // namespace QXlsx

#endif
