#include "xlsxxmlguard.h"

namespace QXlsx {

XmlReader::XmlReader(const QByteArray& xml)
    : QXmlStreamReader(xml)
{ }

XmlReader::XmlReader(QIODevice* device)
    : QXmlStreamReader(device)
{ }

void XmlReader::refuse(const QString& why)
{
    m_refusal = why;
    raiseError(why);
}

QXmlStreamReader::TokenType XmlReader::readNext()
{
    switch (QXmlStreamReader::readNext()) {
    case StartElement:
        if (++m_depth > MaxXmlDepth)
            refuse(QStringLiteral("元素嵌套超过%1层，不予读取").arg(MaxXmlDepth));
        break;
    case EndElement:
        --m_depth;
        break;
    case StartDocument:
        m_started = true;
        // The reader refuses other versions itself; this holds whatever it does.
        if (!documentVersion().isEmpty() && documentVersion() != QLatin1String("1.0"))
            refuse(QStringLiteral("XML版本不是1.0（%1），不予读取").arg(documentVersion()));
        break;
    case DTD:
    case EntityReference:
        refuse(QStringLiteral("含有文档类型声明（DTD），不予读取"));
        break;
    case Invalid:
        // The reader could not make out how to read the document at all (its
        // declaration, its encoding): nothing to decide on.
        if (!m_started && m_refusal.isEmpty() && hasError())
            refuse(QStringLiteral("XML声明无法读取（%1），不予读取").arg(errorString()));
        break;
    default:
        break;
    }
    return tokenType();
}

bool XmlReader::readNextStartElement()
{
    while (readNext() != Invalid) {
        if (isEndElement())
            return false;
        if (isStartElement())
            return true;
    }
    return false;
}

void XmlReader::skipCurrentElement()
{
    int open = 1;
    while (open > 0 && readNext() != Invalid) {
        if (isEndElement())
            --open;
        else if (isStartElement())
            ++open;
    }
}

QString XmlReader::readElementText()
{
    if (!isStartElement())
        return QString();
    // Qt's own reading of the text stops with an error at any element or
    // document type inside, so nothing it passes needs the guard; it ends on
    // the element's end tag.
    const QString text = QXmlStreamReader::readElementText(ErrorOnUnexpectedElement);
    if (tokenType() == EndElement)
        --m_depth;
    return text;
}

QString xmlRefusal(const QByteArray& xml)
{
    XmlReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.refusal().isEmpty())
        return reader.refusal();
    return reader.hasError() ? reader.errorString() : QString();
}

QString partRefusal(const QString& part, const QString& refusal)
{
    // One call of arg: a part name holding "%2" must stay as it is.
    return QStringLiteral("文件部件 %1 格式错误：%2").arg(part, refusal);
}

QString partXmlError(const QString& part, const XmlReader& reader)
{
    if (!reader.refusal().isEmpty())
        return partRefusal(part, reader.refusal());
    // One call of arg: a part name holding "%2" must stay as it is.
    return QStringLiteral("文件部件 %1 格式错误（第%2行）：%3")
        .arg(part, QString::number(reader.lineNumber()), reader.errorString());
}

} // namespace QXlsx
