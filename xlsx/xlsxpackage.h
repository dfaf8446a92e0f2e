#ifndef XLSXPACKAGE_H
#define XLSXPACKAGE_H

// Reading a workbook's package; included by the library's sources only.

#include "xlsxloadbudget.h"
#include "xlsxzipreader.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace QXlsx {

class PartText;

// The parts of a zip package by name (whatever their case), each read as its
// text streams by, never whole. Copies share the package.
class PackageReader
{
public:
    // The package in bytes, or in the file at path (opened once, if it is a
    // regular file: isOpen()).
    explicit PackageReader(const QByteArray& bytes);
    explicit PackageReader(const QString& path);
    // The package in file, opened already (ZipReader).
    explicit PackageReader(std::unique_ptr<QFile> file);

    bool isOpen() const;
    bool isZip() const;
    // Whether the package's file is as it was when it was opened
    // (ZipReader::unchanged): checked before every later reading of it.
    bool unchanged() const;
    // Whether a reading of the part found its bytes other than its size or
    // CRC-32 say (in a file otherwise unchanged).
    bool damaged(const QString& name) const;
    // Whether the part was read whole and found right (ZipReader::readWhole).
    bool readWhole(const QString& name) const;
    QStringList names() const { return m_names; }
    bool contains(const QString& name) const;

    // The part's text as it is inflated, its bytes counted as the budget's
    // work; null with *error when there is no such part.
    std::unique_ptr<PartText> open(const QString& name, LoadBudget* budget, QString* error) const;
    // What gives the part's text anew each time it is called; null once a
    // reading found the part damaged (damaged()).
    std::function<std::unique_ptr<PartText>()> opener(const QString& name, LoadBudget* budget) const;
    // Why reading the part's text stopped: its entry's failure (too large,
    // damaged) when it failed, else reading, what its reader found.
    static QString failure(const QString& name, const PartText& text, const QString& reading);
    // Reads the rest of the part's entry, giving it nowhere, so that its size
    // and CRC-32 are checked however far its reader read: how its reading
    // ended (Read for a text not read from a package). Each byte inflated
    // counts as a byte of the text's work; Stopped once that passes the
    // budget's bound (LoadBudget::overMemory tells it).
    static ZipReader::Result finish(PartText& text);
    // The part could not be read for the file changed since it was opened,
    // or for its bytes (damaged, or in a form not read).
    static QString changedPart(const QString& name);
    static QString damagedPart(const QString& name);
    // The part's compressed bytes as they stand, for storing it unchanged,
    // given to piece a MB at a time.
    bool copyRaw(const QString& name, ZipReader::RawEntry* out, const ZipReader::Piece& piece) const;
    // The part whole (a part of a loaded workbook that saving changes).
    bool read(const QString& name, QByteArray& out, QString* error) const;

private:
    void index();

    std::shared_ptr<ZipReader> m_zip;
    QStringList m_names;
    QHash<QString, int> m_byLower;
};

// What the workbook part and its relationships say of a package.
struct WorkbookParts
{
    struct Sheet
    {
        QString name;
        QString path;
        QString relId;
        int sheetId = 0;
    };
    QString workbookPath;
    QString stylesPath;
    QString sharedStringsPath;
    QString themePath;
    QVector<Sheet> sheets;
    int activeTab = 0;
    bool date1904 = false;
};

// Reads them; false with *error when the package cannot be read as a workbook.
bool readWorkbookParts(const PackageReader& zip, LoadBudget& budget, WorkbookParts& parts, QString* error);

// The colours of the theme's colour scheme; false when its XML may not be read at all.
bool readTheme(const PackageReader& zip, const QString& part, LoadBudget& budget, QVector<QColor>& colors,
               QString* error);

} // namespace QXlsx

#endif
