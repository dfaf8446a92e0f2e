#include "xlsxdocument.h"

#include "xlsxworkbook.h"
#include "xlsxxmlguard.h"
#include "xlsxxmlwriter.h"
#include "xlsxzipreader.h"
#include "xlsxzipwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <limits>

namespace QXlsx {

namespace {

// No part of a workbook this program reads may unpack to more than this,
constexpr qint64 MaxPartSize = qint64(1) << 30;
// nor all the parts read from one package together (directory entries that
// share their data could otherwise give a part of that size many times over).
constexpr qint64 MaxPackageSize = 2 * MaxPartSize;

const char relTypeOfficeDocument[] = "/officeDocument";

struct Relationship
{
    QString id;
    QString type;
    QString target;
};

// Reads the parts of a zip package by name, refusing what cannot be read
// whole, and any part that gives more bytes than it declares, than
// MaxPartSize or than what is left of MaxPackageSize, as soon as it does.
class PackageReader
{
public:
    explicit PackageReader(const QByteArray& bytes)
        : m_zip(bytes)
    {
        const QVector<ZipReader::Entry>& entries = m_zip.entries();
        for (int i = 0; i < entries.size(); ++i) {
            if (!entries.at(i).isFile || m_byLower.contains(entries.at(i).name.toLower()))
                continue;
            m_names.append(entries.at(i).name);
            m_byLower.insert(entries.at(i).name.toLower(), i);
        }
    }

    bool isZip() const { return m_zip.isValid() && !m_names.isEmpty(); }
    QStringList names() const { return m_names; }
    bool contains(const QString& name) const { return m_byLower.contains(name.toLower()); }

    // The part's bytes; false with a message when it is missing, too large or
    // unreadable. The bytes are taken from budget while the caller holds
    // them (giveBack() when it lets them go): a part is refused as soon as it
    // gives more than the budget has left.
    bool read(const QString& name, QByteArray& out, QString* error, LoadBudget& budget) const
    {
        const qint64 left = budget.left();
        const qint64 partLimit = qMin(MaxPartSize, MaxPackageSize - m_given);
        const int index = m_byLower.value(name.toLower(), -1);
        switch (m_zip.read(index, &out, qMin(partLimit, left))) {
        case ZipReader::Read:
            m_given += out.size();
            budget.take(out.size());
            return true;
        case ZipReader::Missing:
            *error = QStringLiteral("文件缺少部件：%1").arg(name);
            return false;
        case ZipReader::TooLarge:
        {
            // Within the bounds of a part, but not within what the load has left.
            const qint64 declared = m_zip.entries().at(index).size;
            *error = declared > left && declared <= partLimit
                         ? QStringLiteral("文件部件过大：%1（%2）").arg(name, budget.overMemory())
                         : QStringLiteral("文件部件过大：%1").arg(name);
            return false;
        }
        case ZipReader::Unreadable:
        case ZipReader::Stopped:
            break;
        }
        *error = QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(name);
        return false;
    }

    // The part's bytes given to piece as they are inflated, never held
    // whole; false with a message when it is missing, too large or
    // unreadable, and false with none when piece stopped it.
    bool stream(const QString& name, const ZipReader::Piece& piece, QString* error) const
    {
        const qint64 partLimit = qMin(MaxPartSize, MaxPackageSize - m_given);
        const int index = m_byLower.value(name.toLower(), -1);
        qint64 given = 0;
        const ZipReader::Result result = m_zip.stream(index, partLimit, [&](const char* data, qint64 size) {
            given += size;
            return piece(data, size);
        });
        m_given += given;
        switch (result) {
        case ZipReader::Read:
            return true;
        case ZipReader::Stopped:
            error->clear();
            return false;
        case ZipReader::Missing:
            *error = QStringLiteral("文件缺少部件：%1").arg(name);
            return false;
        case ZipReader::TooLarge:
            *error = QStringLiteral("文件部件过大：%1").arg(name);
            return false;
        case ZipReader::Unreadable:
            break;
        }
        *error = QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(name);
        return false;
    }

    // The same for reading apart from a load (saving).
    bool read(const QString& name, QByteArray& out, QString* error) const
    {
        LoadBudget unbounded;
        unbounded.maxBytes = std::numeric_limits<qint64>::max();
        return read(name, out, error, unbounded);
    }

private:
    ZipReader m_zip;
    QStringList m_names;
    QHash<QString, int> m_byLower;
    mutable qint64 m_given = 0;
};

// The shared strings of part read as it is inflated: true when they were
// read; false with *error when refused, false with none when the part is of
// a form read only whole.
bool streamSharedStrings(Workbook& book, const PackageReader& zip, const QString& part, LoadBudget& budget,
                         QString* error)
{
    Workbook::StringsLoader loader(book, part, budget);
    const bool given
        = zip.stream(part, [&loader](const char* data, qint64 size) { return loader.feed(data, size); }, error);
    if (!given && !error->isEmpty())
        return false;
    return loader.finish(error);
}

bool readRelationships(const QByteArray& xml, const QString& part, QList<Relationship>& out, QString* error)
{
    XmlReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = reader.attributes();
            out.append(Relationship{a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                                    a.value(QLatin1String("Target")).toString()});
        }
    }
    if (reader.hasError()) {
        *error = partXmlError(part, reader);
        return false;
    }
    return true;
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
bool readTheme(const QByteArray& xml, const QString& part, QVector<QColor>& colors, QString* error)
{
    XmlReader reader(xml);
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
                colors.append(QColor(QLatin1Char('#') + value));
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("clrScheme")) {
            break;
        }
    }
    if (!reader.refusal().isEmpty()) {
        *error = partRefusal(part, reader.refusal());
        return false;
    }
    return true;
}

} // namespace

struct Document::SheetEntry
{
    QString name;
    QString path;
    QString relId;
    int sheetId = 0;
    std::unique_ptr<Worksheet> sheet;
};

Document::Document(QObject* parent)
    : QObject(parent)
    , m_book(new Workbook)
{
    m_book->styles.loadDefault();
    m_isNew = true;
    m_loaded = true;
    addSheet(QStringLiteral("Sheet1"));
    m_current = 0;
}

Document::Document(const QString& path, QObject* parent)
    : Document(path, LoadOptions(), parent)
{ }

Document::Document(const QString& path, const LoadOptions& options, QObject* parent)
    : QObject(parent)
    , m_book(new Workbook)
    , m_path(path)
{
    QFile file;
    switch (openRegularFile(path, &file)) {
    case FileOpening::Opened:
        break;
    case FileOpening::Missing:
        fail(QStringLiteral("文件不存在：%1").arg(path));
        return;
    case FileOpening::NotRegular:
        fail(QStringLiteral("不是有效的 xlsx 文件（不是普通文件）：%1").arg(path));
        return;
    case FileOpening::Unopenable:
        fail(QStringLiteral("无法打开文件：%1").arg(path));
        return;
    }
    const qint64 size = file.size();
    if (size > MaxPartSize) {
        fail(QStringLiteral("文件过大：%1").arg(path));
        return;
    }
    // The file is held as it is for saving: it is the first thing the load takes.
    if (size > options.budget.maxBytes) {
        fail(QStringLiteral("文件过大：%1（%2）").arg(path, options.budget.overMemory()));
        return;
    }
    // As large as the file was when opened, however it grows meanwhile.
    m_loaded = loadPackage(file.read(size), options);
    if (!m_loaded) {
        qDeleteAll(m_sheets);
        m_sheets.clear();
        m_package.clear();
        m_current = -1;
    }
}

Document::~Document()
{
    qDeleteAll(m_sheets);
}

bool Document::fail(const QString& message)
{
    m_error = message;
    return false;
}

bool Document::loadPackage(const QByteArray& bytes, const LoadOptions& options)
{
    m_package = bytes;
    PackageReader zip(m_package);
    if (!zip.isZip())
        return fail(QStringLiteral("不是有效的 xlsx 文件（无法作为 zip 压缩包读取）"));
    QString error;
    // Everything the load holds at once, the package first.
    LoadBudget budget = options.budget;
    budget.start(m_package.size());
    const LoadBudget::Scope measured(&budget);

    // The workbook part, through the package relationships.
    QString workbookPath = QStringLiteral("xl/workbook.xml");
    if (zip.contains(QStringLiteral("_rels/.rels"))) {
        QByteArray rels;
        QList<Relationship> list;
        if (!zip.read(QStringLiteral("_rels/.rels"), rels, &error, budget)
            || !readRelationships(rels, QStringLiteral("_rels/.rels"), list, &error))
            return fail(error);
        budget.giveBack(rels.size());
        for (const Relationship& r : qAsConst(list))
            if (r.type.endsWith(QLatin1String(relTypeOfficeDocument)))
                workbookPath = resolveTarget(QString(), r.target);
    }
    QByteArray workbookXml;
    if (!zip.contains(workbookPath))
        return fail(QStringLiteral("文件缺少工作簿部件：%1").arg(workbookPath));
    if (!zip.read(workbookPath, workbookXml, &error, budget))
        return fail(error);

    const QString folder = folderOf(workbookPath);
    QList<Relationship> workbookRels;
    const QString workbookRelsPath = relsPathOf(workbookPath);
    if (zip.contains(workbookRelsPath)) {
        QByteArray rels;
        if (!zip.read(workbookRelsPath, rels, &error, budget)
            || !readRelationships(rels, workbookRelsPath, workbookRels, &error))
            return fail(error);
        budget.giveBack(rels.size());
    }
    QHash<QString, Relationship> relById;
    QString stylesPath, sharedStringsPath, themePath;
    for (const Relationship& r : qAsConst(workbookRels)) {
        relById.insert(r.id, r);
        const QString target = resolveTarget(folder, r.target);
        if (r.type.endsWith(QLatin1String("/styles")))
            stylesPath = target;
        else if (r.type.endsWith(QLatin1String("/sharedStrings")))
            sharedStringsPath = target;
        else if (r.type.endsWith(QLatin1String("/theme")))
            themePath = target;
    }

    // Sheets, date system and the active sheet.
    int activeTab = 0;
    {
        XmlReader reader(workbookXml);
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            const QStringRef name = reader.name();
            const QXmlStreamAttributes a = reader.attributes();
            if (name == QLatin1String("workbookPr")) {
                m_book->date1904 = XmlWriter::parseBool(a.value(QLatin1String("date1904")));
            } else if (name == QLatin1String("workbookView")) {
                activeTab = a.value(QLatin1String("activeTab")).toInt();
            } else if (name == QLatin1String("sheet")) {
                QString relId;
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == QLatin1String("id"))
                        relId = attr.value().toString();
                const Relationship rel = relById.value(relId);
                if (!rel.type.endsWith(QLatin1String("/worksheet")))
                    continue;
                auto* entry = new SheetEntry;
                entry->name = a.value(QLatin1String("name")).toString();
                entry->sheetId = a.value(QLatin1String("sheetId")).toInt();
                entry->relId = relId;
                entry->path = resolveTarget(folder, rel.target);
                m_sheets.append(entry);
            }
        }
        if (reader.hasError())
            return fail(partXmlError(workbookPath, reader));
    }
    budget.giveBack(workbookXml.size());
    workbookXml.clear();
    // A part is one sheet: named again, it would be read again, each time
    // within the bounds of one sheet. (Parts are found whatever their case.)
    {
        QHash<QString, const SheetEntry*> byPart;
        for (const SheetEntry* entry : qAsConst(m_sheets)) {
            const SheetEntry* first = byPart.value(entry->path.toLower());
            if (first)
                return fail(QStringLiteral("工作表“%1”与工作表“%2”是同一部件：%3，不予读取")
                                .arg(first->name, entry->name, entry->path));
            byPart.insert(entry->path.toLower(), entry);
        }
    }
    m_current = m_sheets.isEmpty() ? -1 : qBound(0, activeTab, m_sheets.size() - 1);
    if (options.activeSheetOnly && m_current >= 0) {
        SheetEntry* active = m_sheets.takeAt(m_current);
        qDeleteAll(m_sheets);
        m_sheets = {active};
        m_current = 0;
    }

    if (!themePath.isEmpty() && zip.contains(themePath)) {
        QByteArray theme;
        if (!zip.read(themePath, theme, &error, budget) || !readTheme(theme, themePath, m_book->themeColors, &error))
            return fail(error);
        budget.giveBack(theme.size());
    }
    if (!stylesPath.isEmpty()) {
        QByteArray styles;
        // Held for saving: the part's bytes stay taken.
        if (!zip.read(stylesPath, styles, &error, budget))
            return fail(error);
        QString refusal;
        if (!m_book->styles.load(styles, m_book->themeColors, &error, &refusal, &budget))
            return fail(refusal.isEmpty() ? error : partRefusal(stylesPath, refusal));
        m_stylesPath = stylesPath;
    } else {
        m_book->styles.load(QByteArray(), m_book->themeColors, nullptr);
        m_book->hasStyles = false;
    }
    if (!sharedStringsPath.isEmpty()) {
        // Read as the part is inflated, the runs of its strings left to be
        // read again when first asked for; a part of a form read only whole
        // is read whole.
        m_book->keepRuns = false;
        const bool streamed = streamSharedStrings(*m_book, zip, sharedStringsPath, budget, &error);
        m_book->keepRuns = true;
        if (streamed) {
            const QByteArray package = m_package;
            m_book->readRuns = [package, sharedStringsPath](Workbook& runs) {
                LoadBudget unbounded;
                unbounded.maxBytes = std::numeric_limits<qint64>::max();
                unbounded.maxMilliseconds = std::numeric_limits<qint64>::max();
                QString error;
                return streamSharedStrings(runs, PackageReader(package), sharedStringsPath, unbounded, &error);
            };
        } else {
            if (!error.isEmpty())
                return fail(error);
            QByteArray sst;
            if (!zip.read(sharedStringsPath, sst, &error, budget)
                || !m_book->loadSharedStrings(sst, sharedStringsPath, &error, Workbook::PartReader::Any, &budget))
                return fail(error);
            budget.giveBack(sst.size());
        }
    }

    // The sheets hold one budget together. A sheet's data is read as its
    // part is inflated; a part of a form read only whole is read whole.
    for (SheetEntry* entry : qAsConst(m_sheets)) {
        entry->sheet.reset(new Worksheet(entry->name, m_book.get()));
        entry->sheet->setRowRead(options.rowRead);
        QString refusal;
        {
            Worksheet::StreamLoader loader(*entry->sheet, budget);
            const bool given = zip.stream(
                entry->path, [&loader](const char* data, qint64 size) { return loader.feed(data, size); }, &error);
            if (!given && !error.isEmpty())
                return fail(QStringLiteral("工作表“%1”无法读取：%2").arg(entry->name, error));
            if (loader.finish(&error, &refusal))
                continue;
            if (!error.isEmpty())
                return fail(refusal.isEmpty() ? QStringLiteral("工作表“%1”：%2").arg(entry->name, error)
                                              : QStringLiteral("工作表“%1”无法读取：%2")
                                                    .arg(entry->name, partRefusal(entry->path, refusal)));
        }
        QByteArray xml;
        if (!zip.read(entry->path, xml, &error, budget))
            return fail(QStringLiteral("工作表“%1”无法读取：%2").arg(entry->name, error));
        if (!entry->sheet->load(xml, &error, Worksheet::SheetDataReader::Any, &refusal, &budget))
            return fail(refusal.isEmpty()
                            ? QStringLiteral("工作表“%1”：%2").arg(entry->name, error)
                            : QStringLiteral("工作表“%1”无法读取：%2").arg(entry->name, partRefusal(entry->path, refusal)));
        budget.giveBack(xml.size());
    }
    budget.measure();
    m_budget = budget;
    return true;
}

QStringList Document::sheetNames() const
{
    QStringList names;
    for (const SheetEntry* entry : m_sheets)
        names << entry->name;
    return names;
}

bool Document::selectSheet(const QString& name)
{
    for (int i = 0; i < m_sheets.size(); ++i)
        if (m_sheets.at(i)->name == name)
            return selectSheet(i);
    return false;
}

bool Document::selectSheet(int index)
{
    if (index < 0 || index >= m_sheets.size())
        return false;
    m_current = index;
    return true;
}

Worksheet* Document::currentWorksheet() const
{
    return m_current >= 0 && m_current < m_sheets.size() ? m_sheets.at(m_current)->sheet.get() : nullptr;
}

Worksheet* Document::sheet(const QString& name) const
{
    for (const SheetEntry* entry : m_sheets)
        if (entry->name == name)
            return entry->sheet.get();
    return nullptr;
}

bool Document::addSheet(const QString& name)
{
    if (!m_isNew || name.isEmpty() || name.size() > 31 || sheetNames().contains(name, Qt::CaseInsensitive))
        return false;
    static const QString forbidden = QStringLiteral(":\\/?*[]");
    for (QChar ch : name)
        if (forbidden.contains(ch))
            return false;
    auto* entry = new SheetEntry;
    entry->name = name;
    entry->sheetId = m_sheets.size() + 1;
    entry->relId = QStringLiteral("rId%1").arg(m_sheets.size() + 1);
    entry->path = QStringLiteral("xl/worksheets/sheet%1.xml").arg(m_sheets.size() + 1);
    entry->sheet.reset(new Worksheet(name, m_book.get()));
    m_sheets.append(entry);
    if (m_current < 0)
        m_current = 0;
    return true;
}

QVariant Document::read(int row, int column) const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->read(row, column) : QVariant();
}

QVariant Document::read(const CellReference& ref) const
{
    return read(ref.row(), ref.column());
}

QVariant Document::readValue(int row, int column) const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->readValue(row, column) : QVariant();
}

Cell* Document::cellAt(int row, int column) const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->cellAt(row, column) : nullptr;
}

bool Document::write(int row, int column, const QVariant& value, const Format& format)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->write(row, column, value, format);
}

bool Document::write(const CellReference& ref, const QVariant& value, const Format& format)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->write(ref, value, format);
}

bool Document::mergeCells(const CellRange& range, const Format& format)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->mergeCells(range, format);
}

bool Document::setRowHeight(int firstRow, int lastRow, double height)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->setRowHeight(firstRow, lastRow, height);
}

bool Document::setColumnWidth(int firstColumn, int lastColumn, double width)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->setColumnWidth(firstColumn, lastColumn, width);
}

CellRange Document::dimension() const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->dimension() : CellRange();
}

CellRangeCopy Document::copyRange(int firstRow, int firstColumn, int lastRow, int lastColumn) const
{
    const Worksheet* sheet = currentWorksheet();
    return sheet ? sheet->copyRange(firstRow, firstColumn, lastRow, lastColumn) : CellRangeCopy();
}

bool Document::writeRange(int row, int column, CellRangeCopy& copy)
{
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->writeRange(row, column, copy);
}

bool Document::save()
{
    return !m_path.isEmpty() && saveAs(m_path);
}

bool Document::saveAs(const QString& path)
{
    if (!m_loaded)
        return fail(QStringLiteral("工作簿未加载，无法保存"));
    const QByteArray bytes = saveToData();
    if (bytes.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("无法写入文件：%1").arg(path));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(QStringLiteral("无法写入文件：%1").arg(path));
    m_path = path;
    return true;
}

QByteArray Document::saveToData()
{
    if (!m_loaded) {
        fail(QStringLiteral("工作簿未加载，无法保存"));
        return QByteArray();
    }
    return m_isNew ? packageNew() : packageLoaded();
}

QByteArray Document::packageLoaded()
{
    PackageReader zip(m_package);
    QHash<QString, const Worksheet*> edited;
    for (const SheetEntry* entry : qAsConst(m_sheets))
        if (entry->sheet->isModified())
            edited.insert(entry->path.toLower(), entry->sheet.get());
    const bool stylesEdited = !m_stylesPath.isEmpty() && m_book->styles.isModified();

    QString error;
    ZipWriter writer;
    for (const QString& name : zip.names()) {
        QByteArray data;
        if (!zip.read(name, data, &error)) {
            fail(error);
            return QByteArray();
        }
        const Worksheet* sheet = edited.value(name.toLower());
        if (sheet) {
            writer.beginFile(name);
            sheet->save(data, [&writer](QByteArray& piece) {
                writer.write(piece);
                piece.clear();
            });
            writer.endFile();
        } else if (stylesEdited && name.compare(m_stylesPath, Qt::CaseInsensitive) == 0) {
            writer.addFile(name, m_book->styles.save());
        } else {
            writer.addFile(name, data);
        }
    }
    const QByteArray bytes = writer.close();
    if (bytes.isEmpty())
        fail(QStringLiteral("无法生成文件内容"));
    return bytes;
}

QByteArray Document::packageNew()
{
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    QByteArray types
        = header
          + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    QByteArray workbook = header
                          + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<workbookPr/><bookViews><workbookView activeTab=\""
                          + QByteArray::number(qMax(0, m_current)) + "\"/></bookViews><sheets>";
    QByteArray rels = header + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const SheetEntry* entry : qAsConst(m_sheets)) {
        const QByteArray file = entry->path.mid(3).toUtf8();
        types += "<Override PartName=\"/" + entry->path.toUtf8()
                 + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        XmlWriter(workbook)
            .raw("<sheet")
            .attr("name", entry->name)
            .attr("sheetId", entry->sheetId)
            .attr("r:id", entry->relId)
            .raw("/>");
        rels += "<Relationship Id=\"" + entry->relId.toUtf8()
                + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\""
                + file + "\"/>";
    }
    types += "</Types>";
    workbook += "</sheets></workbook>";
    rels += "<Relationship Id=\"rId" + QByteArray::number(m_sheets.size() + 1)
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
              "Target=\"styles.xml\"/></Relationships>";
    const QByteArray rootRels
        = header
          + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"xl/workbook.xml\"/></Relationships>";

    ZipWriter writer;
    writer.addFile(QStringLiteral("[Content_Types].xml"), types);
    writer.addFile(QStringLiteral("_rels/.rels"), rootRels);
    writer.addFile(QStringLiteral("xl/workbook.xml"), workbook);
    writer.addFile(QStringLiteral("xl/_rels/workbook.xml.rels"), rels);
    writer.addFile(QStringLiteral("xl/styles.xml"), m_book->styles.save());
    for (const SheetEntry* entry : qAsConst(m_sheets)) {
        writer.beginFile(entry->path);
        entry->sheet->save(QByteArray(), [&writer](QByteArray& piece) {
            writer.write(piece);
            piece.clear();
        });
        writer.endFile();
    }
    const QByteArray bytes = writer.close();
    if (bytes.isEmpty())
        fail(QStringLiteral("无法生成文件内容"));
    return bytes;
}

} // namespace QXlsx
