#ifndef XLSXWORKBOOK_H
#define XLSXWORKBOOK_H

#include "xlsxloadbudget.h"
#include "xlsxrichstring.h"
#include "xlsxstyles.h"

#include <QBitArray>
#include <QColor>
#include <QHash>
#include <QVector>

#include <functional>
#include <memory>

namespace QXlsx {

// What the sheets of one workbook share: styles, shared strings, theme colours
// and the date system.
class Workbook
{
public:
    Styles styles;
    QVector<QString> sharedStrings;
    // The runs of shared string index, a plain RichString of its text when
    // it has none; and how many strings have runs. A table's runs are kept
    // small, as lengths of its text and kinds of properties shared by all
    // the runs that have them: a workbook whose every string is written in
    // two runs (as LibreOffice writes mixed Chinese and Latin text) costs
    // little more than one of plain strings.
    RichString richSharedString(int index) const;
    bool hasRichSharedString(int index) const { return index >= 0 && index < m_hasRuns.size() && m_hasRuns.testBit(index); }
    int richSharedStringCount() const { return m_richCount; }
    // Adds a shared string, with its runs unless keepRuns is off.
    void addSharedString(const RichString& rich);
    void clearSharedStrings();
    // Whether the runs of the strings added are kept. A document reading a
    // large table leaves them out and reads them again (readRuns, into a
    // table of their own) only when a cell's runs are first asked for, as
    // copying a cell does: they are seldom needed, and a table of millions
    // of strings in runs would hold tens of MB more.
    bool keepRuns = true;
    std::function<bool(Workbook& runs)> readRuns;
    QVector<QColor> themeColors;
    bool date1904 = false;
    // False for a workbook without a style part, which cannot take new formats.
    bool hasStyles = true;

    // Reads the shared-string part named part (after the theme, whose colours
    // runs may use); false with *error when it cannot be read. Common parts
    // are read straight from the bytes once the XML reader has checked what
    // lies around the strings, other forms by the XML reader (Any);
    // ByteScanner and XmlReader use that reader alone, ByteScanner failing
    // where it would hand over.
    enum class PartReader { Any, ByteScanner, XmlReader };
    // Each string is taken from budget (one of its own without it) before it
    // joins the table, none longer than a cell's text may be.
    bool loadSharedStrings(const QByteArray& xml, const QString& part, QString* error,
                           PartReader reader = PartReader::Any, LoadBudget* budget = nullptr);
    // Reads the shared-string part as it is given piece by piece
    // (ZipReader::stream), the strings of common parts as they come, never
    // the part whole. finish() then says whether the table was read, and
    // when not, why it was refused (*error), or, with *error empty, that the
    // part is of a form read only whole, by loadSharedStrings().
    class StringsLoader
    {
    public:
        StringsLoader(Workbook& book, const QString& part, LoadBudget& budget);
        ~StringsLoader();
        bool feed(const char* data, qint64 size);
        bool finish(QString* error);

    private:
        struct Private;
        std::unique_ptr<Private> d;
    };

private:
    struct RunKind
    {
        QString xml;
        Format format;
        bool isRun;
    };
    // Per shared string, where its runs begin in m_runs (-1: none): their
    // count, then each run's length and kind.
    // Gives the runs, read again when they were left out.
    void readRunsAgain() const;

    QVector<qint32> m_richAt;
    QVector<qint32> m_runs;
    QVector<RunKind> m_kinds;
    QHash<QString, int> m_kindOf;
    QBitArray m_hasRuns;
    int m_richCount = 0;
    bool m_runsKept = true;
};

} // namespace QXlsx

#endif
