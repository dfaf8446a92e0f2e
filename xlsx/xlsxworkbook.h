#ifndef XLSXWORKBOOK_H
#define XLSXWORKBOOK_H

#include "xlsxloadbudget.h"
#include "xlsxrichstring.h"
#include "xlsxruntable.h"
#include "xlsxstyles.h"
#include "xlsxtextpool.h"

#include <QBitArray>
#include <QColor>
#include <QHash>
#include <QVector>

#include <functional>
#include <memory>

namespace QXlsx {

class PartText;

// What the sheets of one workbook share: styles, shared strings, theme colours
// and the date system.
class Workbook
{
public:
    // How the shared strings are held: packed (a document's, whose cells
    // hold an index and ask for a text as it is shown or saved), or each as
    // a text of its own that every cell read gives as it is (the import's
    // reader, whose rows keep the texts they are given).
    enum class StringHold { Packed, Shared };
    explicit Workbook(StringHold hold = StringHold::Packed)
        : m_hold(hold)
    { }

    Styles styles;
    // Each shared string's text, held once: the cells that show it hold its
    // index. A null text for an index past the table.
    int sharedStringCount() const { return m_hold == StringHold::Packed ? m_places.size() : m_strings.size(); }
    QString sharedString(int index) const;
    // Whether the shared string at index is text, character for character.
    bool sharedStringIs(int index, const QString& text) const;
    // The runs of shared string index, a plain RichString of its text when
    // it has none. A table's runs are kept small, as lengths of its text and
    // kinds of properties shared by all the runs that have them. A table
    // read for a document keeps only a bit per string (which have runs):
    // its runs are read again from the part (runsPart) the first time a
    // cell's runs are asked for, as copying a cell does, within what the
    // load's budget has left (runsBudget); past that, only the runs of the
    // strings asked for are read.
    RichString richSharedString(int index) const;
    bool hasRichSharedString(int index) const { return index >= 0 && index < m_hasRuns.size() && m_hasRuns.testBit(index); }
    int richSharedStringCount() const { return m_richCount; }
    std::function<std::unique_ptr<PartText>()> runsPart;
    LoadBudget runsBudget;
    // Tells, before and after every reading of the part again, whether the
    // file is still the one loaded: "" while it is, else why not. Once it
    // is not, no runs are read (a string is given as its plain text) and
    // runsError() says why.
    std::function<QString()> runsFileCheck;
    QString runsError() const { return m_runsError; }
    void clearSharedStrings();
    QVector<QColor> themeColors;
    bool date1904 = false;
    // False for a workbook without a style part, which cannot take new formats.
    bool hasStyles = true;

    // Reads the shared-string part named part (after the theme, whose colours
    // runs may use); false with *error when it cannot be read. Common parts
    // are read straight from the bytes, other forms by the XML reader (Any);
    // ByteScanner and XmlReader use that reader alone, ByteScanner failing
    // where it would hand over. Each string is taken from budget (one of its
    // own without it) before it joins the table, none longer than a cell's
    // text may be.
    enum class PartReader { Any, ByteScanner, XmlReader };
    bool loadSharedStrings(const QByteArray& xml, const QString& part, QString* error,
                           PartReader reader = PartReader::Any, LoadBudget* budget = nullptr);
    // Reads the part from its text as it streams by (again gives it anew),
    // keeping a bit per string for its runs, not the runs.
    bool loadSharedStrings(PartText& text, const std::function<std::unique_ptr<PartText>()>& again,
                           const QString& part, QString* error, LoadBudget& budget);

private:
    class Loader;
    friend class Loader;
    bool load(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, const QString& part,
              QString* error, LoadBudget& budget, int how, bool keepRuns);
    // Adds the runs of the string at index (the table's last so far).
    bool addRuns(int index, const RichString& rich, LoadBudget* budget);
    // Gives the runs, read again when they were left out.
    void readRunsAgain() const;
    // Whether the runs may still be read from the part (runsFileCheck).
    bool runsFileLoaded() const;

    const StringHold m_hold;
    // The texts of the table, as m_hold says: each a text of its own, or
    // its place in m_pool (texts met twice may share one).
    QVector<QString> m_strings;
    TextPool m_pool;
    QVector<TextPool::Place> m_places;
    // Per shared string, where its runs are in m_runs (-1: none).
    QVector<qint32> m_richAt;
    RunTable m_runs;
    QBitArray m_hasRuns;
    int m_richCount = 0;
    // Whether the runs are in m_runs; whether reading them all passed the
    // bound, and the runs of single strings read since.
    bool m_runsKept = true;
    bool m_runsOverBound = false;
    QHash<int, RichString> m_runsRead;
    QString m_runsError;
};

} // namespace QXlsx

#endif
