#include "xlsxpartlayout.h"

#include "xlsxbytescanner.h"
#include "xlsxparttext.h"

#include <QVarLengthArray>

#include <cstring>

namespace QXlsx {

namespace {

// No token of a part the XML reader has read is longer (its guard refuses them).
constexpr qint64 MaxToken = 32 * 1024 * 1024;

bool isNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

// The length of the markup at data (which begins with '<') when it ends
// within size bytes; 0 when it does not, -1 when it is a document type.
qint64 tokenLength(const char* data, qint64 size)
{
    const auto starts = [&](const char* text) {
        const qint64 n = qint64(qstrlen(text));
        return size >= n && memcmp(data, text, size_t(n)) == 0;
    };
    const auto through = [&](qint64 from, const char* end) -> qint64 {
        const qint64 n = qint64(qstrlen(end));
        if (size < from)
            return 0;
        const void* found = memmem(data + from, size_t(size - from), end, size_t(n));
        return found ? static_cast<const char*>(found) - data + n : 0;
    };
    if (size < 9 && !memchr(data, '>', size_t(size)))
        return 0;
    if (starts("<!--"))
        return through(4, "-->");
    if (starts("<![CDATA["))
        return through(9, "]]>");
    if (starts("<?"))
        return through(2, "?>");
    if (starts("<!"))
        return -1;
    char quote = 0;
    for (qint64 i = 1; i < size; ++i) {
        const char c = data[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return 0;
}

// The namespaces a start tag (length bytes at data, its name ending at
// nameEnd) declares: each prefix (empty for the default namespace) with its
// namespace, references decoded.
using Declarations = QVarLengthArray<QPair<QByteArray, QByteArray>, 4>;
Declarations declarationsOf(const char* data, qint64 length, qint64 nameEnd)
{
    Declarations declared;
    // Most tags declare none.
    if (!memmem(data + nameEnd, size_t(length - nameEnd), "xmlns", 5))
        return declared;
    const char* c = data + nameEnd;
    const char* end = data + length;
    for (;;) {
        while (c < end && (isNameEnd(*c) && *c != '>'))
            ++c;
        const char* name = c;
        while (c < end && *c != '=' && !isNameEnd(*c))
            ++c;
        const QByteArray attribute(name, int(c - name));
        while (c < end && *c != '"' && *c != '\'')
            ++c;
        if (c >= end)
            return declared;
        const char quote = *c++;
        const char* value = c;
        while (c < end && *c != quote)
            ++c;
        if (c >= end)
            return declared;
        if (attribute == "xmlns" || attribute.startsWith("xmlns:")) {
            QByteArray uri;
            if (ByteScanner::decodeBytes(value, c, uri))
                declared.append(qMakePair(attribute.mid(6), uri));
        }
        ++c;
    }
}

// The namespace prefix (empty for none) is bound to by the declarations of
// its element's own tag, else by those around it.
QByteArray boundTo(const QByteArray& prefix, const Declarations& own, const Declarations& around)
{
    for (const Declarations* declarations : {&own, &around})
        for (const auto& d : *declarations)
            if (d.first == prefix)
                return d.second;
    return QByteArray();
}

// The namespace of the document element's name, and whether the name of
// one of its children is in it, by the declarations of the document element
// and the child's own: looked at out of the loop that reads every tag.
class ChildNamespaces
{
public:
    // The start tag of the document element (length bytes at data), whose
    // local name runs from nameBegin to nameEnd.
    Q_NEVER_INLINE void root(const char* data, qint64 length, qint64 nameBegin, qint64 nameEnd)
    {
        m_declarations = declarationsOf(data, length, nameEnd);
        m_uri = boundTo(prefix(data, nameBegin), m_declarations, Declarations());
    }
    // Whether the child whose start tag is at data is of the document
    // element's namespace.
    Q_NEVER_INLINE bool own(const char* data, qint64 length, qint64 nameBegin, qint64 nameEnd) const
    {
        return boundTo(prefix(data, nameBegin), declarationsOf(data, length, nameEnd), m_declarations) == m_uri;
    }

private:
    static QByteArray prefix(const char* data, qint64 nameBegin)
    {
        return QByteArray(data + 1, nameBegin > 1 ? int(nameBegin - 2) : 0);
    }

    Declarations m_declarations;
    QByteArray m_uri;
};

} // namespace

bool walkPartLayout(PartText& text, const PartLayoutWalk& walk, QString* error)
{
    enum Target { Head, Gap, Kept, Dropped, Tail };
    Target target = Head;
    int depth = 0;
    ChildNamespaces namespaces;
    const auto give = [&](const char* data, qint64 size) {
        if (size <= 0)
            return;
        switch (target) {
        case Head:
            walk.head(data, size);
            break;
        case Kept:
            walk.kept(data, size);
            break;
        case Tail:
            walk.tail(data, size);
            break;
        case Gap:
        case Dropped:
            break;
        }
    };
    const auto fail = [&](const QString& why) {
        *error = text.error().isEmpty() ? why : text.error();
        return false;
    };
    qint64 want = 1;
    for (;;) {
        // A token cut by the end of what waits asks for twice as much; near
        // the part's end fewer bytes come, and the token is read again in
        // what did come (the part has ended then: a token still cut is no
        // token).
        if (!text.want(want) && (text.size() == 0 || !text.error().isEmpty())) {
            if (!text.error().isEmpty())
                return fail(QStringLiteral("工作表部件格式错误"));
            return depth == 0 && target == Tail;
        }
        const char* data = text.data();
        const qint64 size = text.size();
        if (data[0] != '<') {
            const void* lt = memchr(data, '<', size_t(size));
            const qint64 run = lt ? static_cast<const char*>(lt) - data : size;
            give(data, run);
            text.take(run);
            want = 1;
            continue;
        }
        const qint64 length = tokenLength(data, size);
        if (length < 0)
            return fail(QStringLiteral("工作表部件含有文档类型声明"));
        if (length == 0) {
            if (text.ended() || size >= MaxToken)
                return fail(QStringLiteral("工作表部件格式错误"));
            want = size * 2;
            continue;
        }
        want = 1;
        const bool markup = data[1] == '!' || data[1] == '?';
        if (markup) {
            give(data, length);
            text.take(length);
            continue;
        }
        const bool endTag = data[1] == '/';
        const bool empty = !endTag && data[length - 2] == '/';
        qint64 nameBegin = endTag ? 2 : 1;
        qint64 nameEnd = nameBegin;
        while (nameEnd < length && !isNameEnd(data[nameEnd]))
            ++nameEnd;
        for (qint64 i = nameBegin; i < nameEnd; ++i)
            if (data[i] == ':')
                nameBegin = i + 1;
        const QLatin1String name(data + nameBegin, int(nameEnd - nameBegin));
        if (endTag) {
            if (--depth < 0)
                return fail(QStringLiteral("工作表部件格式错误"));
            if (depth == 0)
                target = Tail;
            give(data, length);
            if (depth == 1)
                target = Gap;
        } else if (depth == 0) {
            if (target != Head || empty)
                return fail(QStringLiteral("工作表部件格式错误"));
            namespaces.root(data, length, nameBegin, nameEnd);
            give(data, length);
            target = Gap;
            ++depth;
        } else if (depth == 1) {
            target = walk.child(name, namespaces.own(data, length, nameBegin, nameEnd)) ? Kept : Dropped;
            give(data, length);
            if (empty)
                target = Gap;
            else
                ++depth;
        } else {
            give(data, length);
            if (!empty)
                ++depth;
        }
        text.take(length);
    }
}

} // namespace QXlsx
