#ifndef PREFIXEDPART_H
#define PREFIXEDPART_H

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

// The XML of a workbook's part with the spreadsheet namespace bound to the
// prefix "x:", as some .NET writers save it: every element of a name without
// a prefix named with it, the default namespace declared for it.
inline QByteArray prefixedPart(const QByteArray& xml)
{
    static const QRegularExpression name(QStringLiteral("<(/?)([A-Za-z_][A-Za-z0-9._-]*)(?=[\\s/>])"));
    static const QString main = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    QString text = QString::fromUtf8(xml);
    text.replace(name, QStringLiteral("<\\1x:\\2"));
    text.replace(QStringLiteral("xmlns=\"%1\"").arg(main), QStringLiteral("xmlns:x=\"%1\"").arg(main));
    return text.toUtf8();
}

#endif // PREFIXEDPART_H
