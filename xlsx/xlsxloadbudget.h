#ifndef XLSXLOADBUDGET_H
#define XLSXLOADBUDGET_H

#include <QString>
#include <QtGlobal>

namespace QXlsx {

// What loading one workbook may build, hold and read. Two bounds, each the
// same on every machine and in every build:
// - memory: the bytes of what the readers build and hold, counted by the
//   readers themselves at what each thing costs the allocator (its chunk,
//   header included) before it is built. Nothing else in the program counts
//   towards it, whatever other threads do or an earlier load left behind.
// - work: what the readers read, in units of about a nanosecond of this
//   library's work: each byte of XML text, each element and attribute the
//   byte scanner reads, each formula, and each token, attribute and byte of
//   the XML reader at what it costs, the comparisons of a tag's attribute
//   names with each other included (at the bytes they read), whether what
//   is read is kept or passed over (differential styles, defined names,
//   cells sharing a formula the import does not expand); and what is built
//   (a cell, a formula, a merged range) where it is built. The bound is
//   looked at where the work is counted: a part read past it stops there,
//   in a run of blanks or after its last element alike; it grows with what
//   the load holds (workAllowed). A shape made to be slow to read without
//   building much is refused by it, and no reading is refused for the time
//   it took.
// The sheets of a document share one budget.
struct LoadBudget
{
    // A sheet of tiny empty cells could otherwise ask for more memory than
    // any machine has; far more cells than a catalogue of records needs.
    qint64 maxCells = 20000000;
    // The characters of the formulas that shared formulas give their
    // cells, each counted as the text it amounts to with its references
    // moved: a few bytes naming one long formula in every cell could
    // otherwise make gigabytes of text for whoever reads the formulas.
    // Far more than the shared formulas of any workbook a person makes.
    qint64 maxSharedFormulaText = 64 * 1024 * 1024;
    // What one load may hold at once. The largest catalogues of the
    // spreadsheet goal hold at most 273 MB (200,000 rows of 20 distinct
    // titles of 20 characters from XlsxWriter or saved by LibreOffice;
    // 242 MB from openpyxl, 232 MB for 100,000 rows of 40, 198 MB for
    // 100,000 rows of 20 Chinese titles of 40 characters): a text is held
    // once, packed, cells in 16 bytes. With the program itself, a workbook
    // refused here stays within 500 MB.
    static constexpr qint64 MaxBytes = qint64(400) * 1024 * 1024;
    qint64 maxBytes = startingMaxBytes();
    // The bound of memory that every budget made after it starts with, as
    // tests lower it for the readers the program makes (0: MaxBytes).
    static void setMaxBytesForTesting(qint64 bytes);
    static qint64 startingMaxBytes();
    // The characters of one text a cell holds (a shared string, its inline
    // string, its value, its formula), all its pieces together: over a
    // hundred times what spreadsheet programs allow in a cell, so that the
    // import can name a cell past its own bound and long formulas still load.
    qint64 maxCellText = 4 * 1024 * 1024;
    // The entries of one list of the style part (number formats, fonts,
    // fills, borders, cell formats): spreadsheet programs allow about 64,000.
    int maxStyleEntries = 65536;
    // What the style part may build: its lists at that many entries each
    // hold about 30 MB, honest style parts well under one. Long font names
    // or format codes are refused before hundreds of MB of them are read.
    qint64 maxStyleBytes = 32 * 1024 * 1024;
    // The work of one load that holds little: over one and a half times
    // what the largest honest workbooks of the import benchmark count (a
    // LibreOffice catalogue of 200,000 rows whose shared strings unpack to
    // 2.8 GB of runs). Each part is counted at what it costs, so that a
    // workbook that passes the bound is refused within five seconds of an
    // office machine's CPU, whichever part it is made of (about three for
    // those only the XML reader reads), but for a sheet or the shared
    // strings in a form the byte scanner leaves to the XML reader
    // (BulkTokenWork). A load that holds much may do more (workAllowed).
    static constexpr qint64 MaxWork = qint64(6000) * 1000 * 1000;
    qint64 maxWork = startingMaxWork();
    // The bound of work that every budget made after it starts with, as
    // tests lower it for the readers the program makes (0: MaxWork).
    static void setMaxWorkForTesting(qint64 work);
    static qint64 startingMaxWork();

    qint64 cells = 0;
    qint64 sharedFormulaText = 0;
    // What the load holds now, the most it held, and the work it did.
    qint64 bytes = 0;
    qint64 peak = 0;
    qint64 work = 0;

    // The work of a byte of text read, of an element the byte scanner
    // reads (a cell, a row, a string), of a formula it reads, kept or not
    // (its element, its text made a string), of an attribute it reads
    // beside its bytes, and of each element and attribute it reads outside
    // the rows (columns, merged ranges) or passes over unread (data
    // validations, conditional formats, whatever the sheet holds after its
    // data), counted at about twice what they take.
    static constexpr qint64 ByteWork = 1;
    static constexpr qint64 ElementWork = 24;
    static constexpr qint64 FormulaReadWork = 100;
    static constexpr qint64 ScanAttributeWork = 50;
    static constexpr qint64 SkipWork = 200;
    // Each comment the byte scanner passes, beside its bytes: in a text,
    // where its pieces are joined around it, an empty one takes about
    // seventy nanoseconds, counted at about twice that.
    static constexpr qint64 CommentWork = 140;
    // Each comparison of an attribute's name with another's, which both
    // readers make to find a name given twice: a tag of 255 attributes makes
    // over 32,000 of them, far more work than its bytes. Counted at about
    // one and a half times what the XML reader takes (the byte scanner
    // takes less).
    static constexpr qint64 NameCompareWork = 10;
    // The comparisons of n names, each with every one before it.
    static constexpr qint64 comparisons(qint64 n) { return n > 1 ? n * (n - 1) / 2 : 0; }
    // Beside, the bytes (UTF-16 units for the XML reader) such comparisons
    // read: names of one length are compared to their end, so that a tag of
    // 255 names of a thousand bytes that differ only there costs what its
    // 32 MB of comparisons take, not what 255 short names do. Counted at
    // about one and a half times what the XML reader takes, a unit for six
    // (the byte scanner takes a tenth of it).
    static constexpr qint64 ComparedBytesPerWork = 6;
    static constexpr qint64 comparedBytesWork(qint64 bytes) { return bytes / ComparedBytesPerWork; }
    // Each namespace declaration in scope that a prefix looked up is
    // compared with: by the byte scanner for each prefixed name it reads
    // outside the names it expects, by the XML reader for each element and
    // prefixed attribute. Nested elements may declare tens of thousands of
    // prefixes, each name within them compared with all of them. Counted
    // at about one and a half times what either reader takes.
    static constexpr qint64 PrefixLookupWork = 5;
    // What building takes where the sheet is built (the report view's, not
    // the import's, which builds none of it), at about one and a quarter
    // times what it takes: a cell (its slot, its own text packed: about 70
    // ns), a formula (a shared one moved to its cell) and a merged range.
    static constexpr qint64 CellWork = 100;
    static constexpr qint64 FormulaWork = 3000;
    static constexpr qint64 MergeWork = 900;
    // What the XML reader costs, counted at about one and a half times what
    // it takes on an office machine, so that a part only it reads (styles,
    // the workbook with its defined names) is answered within five seconds at the bound: each token, each
    // attribute of a start tag, and each byte it parses beside the byte read.
    static constexpr qint64 TokenWork = 480;
    static constexpr qint64 AttributeWork = 900;
    static constexpr qint64 XmlByteWork = 34;
    // A sheet or the shared strings in a form only the XML reader reads (a
    // prefixed namespace, as some honest writers give it) is counted at a
    // token alone, as the cells and strings it builds are counted besides:
    // an honest sheet of 100,000 rows of 20 cells in such a form opens, if
    // more slowly than the byte scanner reads it.
    static constexpr qint64 BulkTokenWork = 240;
    // Beside it, what such a part costs the XML reader beyond an honest
    // token, at about one and a half times what it takes: each attribute of
    // a start tag past the few a token is counted with (a cell of 255 costs
    // a hundred times an honest one), and each byte it parses (a long name,
    // a long value read over).
    static constexpr int BulkTagAttributes = 4;
    static constexpr qint64 BulkAttributeWork = 600;
    static constexpr qint64 BulkXmlByteWork = 5;
    // Whether the part read now is such a bulk part (readSheetPart,
    // readStringsPart).
    bool bulkXml = false;
    // A shared string as the byte scanner reads it and the table takes it:
    // tens of millions of tiny strings are refused at the work they cost,
    // whatever little they hold.
    static constexpr qint64 StringWork = 600;

    // What things cost the allocator as they are held, in bytes (64-bit
    // glibc: a chunk is its size plus 8 rounded up to 16, at least 32).
    static constexpr qint64 chunk(qint64 n) { return n <= 24 ? 32 : (n + 8 + 15) & ~qint64(15); }
    // A text of n UTF-16 units in its own allocation (a QString); none when empty.
    static constexpr qint64 textCost(qint64 n) { return n <= 0 ? 0 : chunk(24 + 2 * (n + 1)); }
    // An array of n elements of size each in its own allocation (a QVector).
    static constexpr qint64 arrayCost(qint64 n, qint64 size) { return n <= 0 ? 0 : chunk(24 + n * size); }
    // A node of a std::map or QMap holding size bytes of key and value.
    static constexpr qint64 nodeCost(qint64 size) { return chunk(32 + size); }

    // Counts n bytes about to be held; false once the load passes a bound.
    bool take(qint64 n)
    {
        bytes += n;
        if (bytes > peak)
            peak = bytes;
        return within();
    }
    // Gives back what was held while a part was read.
    void giveBack(qint64 n) { bytes -= n; }
    // Counts n units of work done; false once the load passes a bound.
    bool read(qint64 n)
    {
        work += n;
        return within();
    }
    // The work the load may do now: maxWork, and more as the load holds
    // more, up to three quarters as much again at the bound of memory. A
    // shape made to be slow to read without building much meets maxWork; a
    // catalogue that builds hundreds of MB reads gigabytes of XML for them
    // honestly: the LibreOffice re-save of 200,000 rows of 20 titles of 20
    // characters, each string two runs, holds 273 MB and counts 5.6 G in
    // the report view (6.7 G where its shared strings unpack to 2.4 GB) of
    // the 9.1 G it may.
    qint64 workAllowed() const
    {
        const double held = double(qMin(peak, maxBytes)) / double(qMax<qint64>(1, maxBytes));
        return maxWork + qint64(double(maxWork) * 3 / 4 * held);
    }
    // The allowance is worked out only past maxWork: the bound is looked at
    // for every piece of work counted.
    bool within() const { return bytes <= maxBytes && (work <= maxWork || work <= workAllowed()); }
    // Whether the load stopped at a bound of its size (memory, work, cells,
    // the text of shared formulas) rather than at something the file holds.
    bool passed() const { return !within() || cells > maxCells || sharedFormulaText > maxSharedFormulaText; }

    // Why the load stops at a bound of memory or of work, in words for the user.
    QString overMemory() const
    {
        if (work > workAllowed())
            return QStringLiteral("要读取的文字与标记过多，超过一次读取的上限");
        return QStringLiteral("读取所建的内容超过内存上限（%1 MB）").arg(maxBytes / (1024 * 1024));
    }
    QString overCellText() const { return QStringLiteral("单元格文字过长（超过%1个字符）").arg(maxCellText); }

    // The budget the readers of this thread count their work in while it
    // lives: a part read within a load is counted however it is read.
    class Scope
    {
    public:
        explicit Scope(LoadBudget* budget);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        static LoadBudget* current();

    private:
        LoadBudget* m_previous;
    };
};

} // namespace QXlsx

#endif
