#include "xlsxpackage.h"

#include "xlsxparttext.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"

#include <QColor>
#include <QDir>
#include <QIODevice>

#include <limits>
#include <vector>

namespace QXlsx {

namespace {

const char relTypeOfficeDocument[] = "/officeDocument";

struct Relationship
{
    QString id;
    QString type;
    QString target;
};

// An entry of a package of its own: the package read from bytes, or from a
// file opened once, and the entry inflated as it is read.
class PackagePart : public QIODevice
{
public:
    PackagePart(std::shared_ptr<const ZipReader> zip, int index)
        : m_zip(std::move(zip))
        , m_entry(m_zip->openEntry(index, std::numeric_limits<qint64>::max()))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A reader that stopped at its part's last element leaves a few bytes:
    // they are read, so that the entry's size and CRC-32 are checked
    // whenever all that matters of it was read.
    ~PackagePart() override { m_entry->finish(NearEnd); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_entry->atEnd(); }
    const EntryStream& entry() const { return *m_entry; }
    EntryStream& entry() { return *m_entry; }
    static constexpr qint64 NearEnd = 1024 * 1024;

protected:
    qint64 readData(char* data, qint64 maxSize) override { return m_entry->read(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<const ZipReader> m_zip;
    std::unique_ptr<EntryStream> m_entry;
};

} // namespace

PackageReader::PackageReader(const QByteArray& bytes)
    : m_zip(std::make_shared<ZipReader>(bytes))
{
    index();
}

PackageReader::PackageReader(const QString& path)
    : m_zip(std::make_shared<ZipReader>(path))
{
    index();
}

void PackageReader::index()
{
    const QVector<ZipReader::Entry>& entries = m_zip->entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).isFile || m_byLower.contains(entries.at(i).name.toLower()))
            continue;
        m_names.append(entries.at(i).name);
        m_byLower.insert(entries.at(i).name.toLower(), i);
    }
}

PackageReader::PackageReader(std::unique_ptr<QFile> file)
    : m_zip(std::make_shared<ZipReader>(std::move(file)))
{
    index();
}

bool PackageReader::unchanged() const
{
    return m_zip->unchanged();
}

bool PackageReader::isOpen() const
{
    return m_zip->isOpen();
}

bool PackageReader::isZip() const
{
    return m_zip->isValid() && !m_names.isEmpty();
}

bool PackageReader::contains(const QString& name) const
{
    return m_byLower.contains(name.toLower());
}

std::unique_ptr<PartText> PackageReader::open(const QString& name, LoadBudget* budget, QString* error) const
{
    const int index = m_byLower.value(name.toLower(), -1);
    if (index < 0) {
        *error = QStringLiteral("文件缺少部件：%1").arg(quoted(name));
        return nullptr;
    }
    return std::make_unique<PartText>(std::unique_ptr<QIODevice>(new PackagePart(m_zip, index)), budget);
}

std::function<std::unique_ptr<PartText>()> PackageReader::opener(const QString& name, LoadBudget* budget) const
{
    const PackageReader self = *this;
    return [self, name, budget]() -> std::unique_ptr<PartText> {
        // A part a reading found damaged is not given again: read again (by
        // the XML reader, where the byte scanner stopped at the damage) it
        // would be refused for the same bytes after another whole reading.
        // Its first reading tells why (failure).
        if (self.damaged(name))
            return nullptr;
        QString error;
        return self.open(name, budget, &error);
    };
}

QString PackageReader::failure(const QString& name, const PartText& text, const QString& reading)
{
    const auto* part = dynamic_cast<const PackagePart*>(text.source());
    const ZipReader::Result result = part ? part->entry().result() : ZipReader::Read;
    if (result == ZipReader::Changed)
        return changedPart(name);
    if (result == ZipReader::TooLarge)
        return QStringLiteral("文件部件过大：%1").arg(quoted(name));
    if (result == ZipReader::Unreadable || result == ZipReader::Missing)
        return damagedPart(name);
    return reading;
}

QString PackageReader::changedPart(const QString& name)
{
    return QStringLiteral("文件在打开后已被改动，无法读取文件部件：%1").arg(quoted(name));
}

QString PackageReader::damagedPart(const QString& name)
{
    return QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(quoted(name));
}

ZipReader::Result PackageReader::finish(PartText& text)
{
    auto* part = dynamic_cast<PackagePart*>(text.source());
    if (!part)
        return ZipReader::Read;
    EntryStream& entry = part->entry();
    LoadBudget* budget = text.budget();
    // Inflated a piece at a time, its bytes counted as they come: the rest
    // of a part costs no more than the bytes it gives.
    std::vector<char> rest(size_t(PartText::Piece));
    while (!entry.atEnd()) {
        const qint64 n = entry.read(rest.data(), qint64(rest.size()));
        if (n <= 0)
            break;
        if (budget && !budget->read(n * LoadBudget::ByteWork))
            return ZipReader::Stopped;
    }
    return entry.atEnd() ? entry.result() : ZipReader::Unreadable;
}

bool PackageReader::damaged(const QString& name) const
{
    return m_zip->damaged(m_byLower.value(name.toLower(), -1));
}

bool PackageReader::readWhole(const QString& name) const
{
    return m_zip->readWhole(m_byLower.value(name.toLower(), -1));
}

bool PackageReader::copyRaw(const QString& name, ZipReader::RawEntry* out, const ZipReader::Piece& piece) const
{
    return m_zip->copyRaw(m_byLower.value(name.toLower(), -1), out, piece);
}

bool PackageReader::read(const QString& name, QByteArray& out, QString* error) const
{
    const int index = m_byLower.value(name.toLower(), -1);
    switch (m_zip->read(index, &out, qint64(1) << 30)) {
    case ZipReader::Read:
        return true;
    case ZipReader::Missing:
        *error = QStringLiteral("文件缺少部件：%1").arg(quoted(name));
        return false;
    case ZipReader::TooLarge:
        *error = QStringLiteral("文件部件过大：%1").arg(quoted(name));
        return false;
    case ZipReader::Changed:
        *error = changedPart(name);
        return false;
    case ZipReader::Unreadable:
    case ZipReader::Stopped:
        break;
    }
    *error = damagedPart(name);
    return false;
}

namespace {

// Reads a small part of the package (relationships, the workbook, the theme)
// with read, through the XML reader; false with *error when it may not be read.
bool readSmallPart(const PackageReader& zip, const QString& name, LoadBudget& budget, QString* error,
                   const std::function<bool(XmlReader&)>& read)
{
    std::unique_ptr<PartText> text = zip.open(name, &budget, error);
    if (!text)
        return false;
    XmlReader reader(*text);
    if (!read(reader)) {
        *error = PackageReader::failure(name, *text, *error);
        return false;
    }
    if (reader.hasError()) {
        *error = PackageReader::failure(name, *text, partXmlError(name, reader));
        return false;
    }
    return true;
}

bool readRelationships(const PackageReader& zip, const QString& part, LoadBudget& budget, QList<Relationship>& out,
                       QString* error)
{
    return readSmallPart(zip, part, budget, error, [&](XmlReader& reader) {
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == QLatin1String("Relationship")) {
                const QXmlStreamAttributes a = reader.attributes();
                Relationship r{a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                               a.value(QLatin1String("Target")).toString()};
                // Each is held until the workbook is read.
                if (!budget.take(3 * LoadBudget::textCost(16) + LoadBudget::textCost(r.id.size())
                                 + LoadBudget::textCost(r.type.size()) + LoadBudget::textCost(r.target.size()))) {
                    *error = partRefusal(part, budget.overMemory());
                    return false;
                }
                out.append(r);
            }
        }
        return true;
    });
}

// The path of a relationship target relative to the folder of its source part.
QString resolveTarget(const QString& sourceFolder, const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(sourceFolder.isEmpty() ? target : sourceFolder + QLatin1Char('/') + target);
}

QString folderOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QString relsPathOf(const QString& part)
{
    const QString folder = folderOf(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file
           + QStringLiteral(".rels");
}

// The colours of the theme's colour scheme, as far as the part can be read;
// false when its XML may not be read at all.
} // namespace

bool readTheme(const PackageReader& zip, const QString& part, LoadBudget& budget, QVector<QColor>& colors,
               QString* error)
{
    std::unique_ptr<PartText> text = zip.open(part, &budget, error);
    if (!text)
        return false;
    XmlReader reader(*text);
    bool inScheme = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("clrScheme")) {
                inScheme = true;
            } else if (inScheme
                       && (reader.name() == QLatin1String("srgbClr") || reader.name() == QLatin1String("sysClr"))) {
                const QXmlStreamAttributes a = reader.attributes();
                const QString value = reader.name() == QLatin1String("srgbClr")
                                          ? a.value(QLatin1String("val")).toString()
                                          : a.value(QLatin1String("lastClr")).toString();
                if (colors.size() < 64)
                    colors.append(QColor(QLatin1Char('#') + value));
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("clrScheme")) {
            break;
        }
    }
    if (!reader.refusal().isEmpty()) {
        *error = PackageReader::failure(part, *text, partRefusal(part, reader.refusal()));
        return false;
    }
    // The reading stops after the colours: the rest of the part is inflated
    // for its CRC-32, so that colours of a damaged part are never taken.
    switch (PackageReader::finish(*text)) {
    case ZipReader::Read:
        return true;
    case ZipReader::Stopped:
        *error = partRefusal(part, budget.overMemory());
        return false;
    case ZipReader::Changed:
        *error = PackageReader::changedPart(part);
        return false;
    default:
        *error = PackageReader::damagedPart(part);
        return false;
    }
}

bool readWorkbookParts(const PackageReader& zip, LoadBudget& budget, WorkbookParts& parts, QString* error)
{
    // The workbook part, through the package relationships.
    parts.workbookPath = QStringLiteral("xl/workbook.xml");
    if (zip.contains(QStringLiteral("_rels/.rels"))) {
        QList<Relationship> list;
        if (!readRelationships(zip, QStringLiteral("_rels/.rels"), budget, list, error))
            return false;
        for (const Relationship& r : qAsConst(list))
            if (r.type.endsWith(QLatin1String(relTypeOfficeDocument)))
                parts.workbookPath = resolveTarget(QString(), r.target);
    }
    if (!zip.contains(parts.workbookPath)) {
        *error = QStringLiteral("文件缺少工作簿部件：%1").arg(quoted(parts.workbookPath));
        return false;
    }
    const QString folder = folderOf(parts.workbookPath);
    QList<Relationship> workbookRels;
    const QString workbookRelsPath = relsPathOf(parts.workbookPath);
    if (zip.contains(workbookRelsPath) && !readRelationships(zip, workbookRelsPath, budget, workbookRels, error))
        return false;
    QHash<QString, Relationship> relById;
    for (const Relationship& r : qAsConst(workbookRels)) {
        relById.insert(r.id, r);
        const QString target = resolveTarget(folder, r.target);
        if (r.type.endsWith(QLatin1String("/styles")))
            parts.stylesPath = target;
        else if (r.type.endsWith(QLatin1String("/sharedStrings")))
            parts.sharedStringsPath = target;
        else if (r.type.endsWith(QLatin1String("/theme")))
            parts.themePath = target;
    }
    // Sheets, date system and the active sheet.
    const bool read = readSmallPart(zip, parts.workbookPath, budget, error, [&](XmlReader& reader) {
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            const QStringRef name = reader.name();
            const QXmlStreamAttributes a = reader.attributes();
            if (name == QLatin1String("workbookPr")) {
                parts.date1904 = XmlWriter::parseBool(a.value(QLatin1String("date1904")));
            } else if (name == QLatin1String("workbookView")) {
                parts.activeTab = a.value(QLatin1String("activeTab")).toInt();
            } else if (name == QLatin1String("sheet")) {
                QString relId;
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == QLatin1String("id"))
                        relId = attr.value().toString();
                const Relationship rel = relById.value(relId);
                if (!rel.type.endsWith(QLatin1String("/worksheet")))
                    continue;
                WorkbookParts::Sheet sheet;
                sheet.name = a.value(QLatin1String("name")).toString();
                sheet.sheetId = a.value(QLatin1String("sheetId")).toInt();
                sheet.relId = relId;
                sheet.path = resolveTarget(folder, rel.target);
                // Each is held while the workbook is loaded.
                if (!budget.take(256 + 2 * LoadBudget::textCost(sheet.name.size() + sheet.path.size()))) {
                    *error = partRefusal(parts.workbookPath, budget.overMemory());
                    return false;
                }
                parts.sheets.append(sheet);
            }
        }
        return true;
    });
    if (!read)
        return false;
    // A part is one sheet: named again, it would be read again, each time
    // within the bounds of one sheet. (Parts are found whatever their case.)
    QHash<QString, int> byPart;
    for (int i = 0; i < parts.sheets.size(); ++i) {
        const WorkbookParts::Sheet& sheet = parts.sheets.at(i);
        const auto first = byPart.constFind(sheet.path.toLower());
        if (first != byPart.constEnd()) {
            *error = QStringLiteral("工作表“%1”与工作表“%2”是同一部件：%3，不予读取")
                         .arg(quoted(parts.sheets.at(*first).name), quoted(sheet.name), quoted(sheet.path));
            return false;
        }
        byPart.insert(sheet.path.toLower(), i);
    }
    return true;
}

} // namespace QXlsx
