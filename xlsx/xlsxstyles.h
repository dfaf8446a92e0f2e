#ifndef XLSXSTYLES_H
#define XLSXSTYLES_H

#include "xlsxformat.h"
#include "xlsxloadbudget.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QMap>
#include <QVector>
#include <QXmlStreamAttributes>

namespace QXlsx {

class PartText;
class XmlReader;

// The workbook's style part: the cell formats by style index. Formats added by
// writes are appended; the part is saved unchanged when nothing was added.
class Styles
{
public:
    Styles();

    // Reads a style part; false with the message in error on malformed XML.
    // Reads the style part; false with *error when it cannot be read, and
    // with *refusal too when its XML may not be read at all.
    // Each list of the part holds at most budget's maxStyleEntries, each entry
    // taken from the budget (a budget of its own without one).
    bool load(const QByteArray& xml, const QVector<QColor>& themeColors, QString* error, QString* refusal = nullptr,
              LoadBudget* budget = nullptr);
    // The same from the part's text as it streams by: the part is not kept
    // (save(original) takes it again).
    bool load(PartText& text, const QVector<QColor>& themeColors, QString* error, QString* refusal,
              LoadBudget* budget);
    // The style part of a new workbook.
    void loadDefault();

    int count() const { return m_formats.size(); }
    Format format(int index) const;
    bool isDate(int index) const;
    // The style index of a format, appending it when the workbook lacks it.
    int indexOf(const Format& format);

    bool isModified() const { return !m_added.isEmpty(); }
    // The part as it must be saved: the file's own text (original; the part
    // loaded from bytes, or made new, without) with the added formats.
    QByteArray save() const;
    QByteArray save(const QByteArray& original) const;

    // Reads the font properties of a <font> or <rPr> element into format.
    static void readFont(XmlReader& reader, Format& format, const QVector<QColor>& themeColors);
    // The colour that a colour element's attributes give.
    static QColor readColor(const QXmlStreamAttributes& attributes, const QVector<QColor>& themeColors);

private:
    struct FillInfo
    {
        Format::FillPattern pattern = Format::PatternNone;
        QColor color;
    };
    struct BorderInfo
    {
        Format::BorderStyle style[4] = {Format::BorderNone, Format::BorderNone, Format::BorderNone, Format::BorderNone};
        QColor color[4];
    };

    void readNumFmts(XmlReader& reader);
    void readFonts(XmlReader& reader, const QVector<QColor>& themeColors);
    void readFills(XmlReader& reader, const QVector<QColor>& themeColors);
    void readBorders(XmlReader& reader, const QVector<QColor>& themeColors);
    void readCellXfs(XmlReader& reader);
    // Counts one more entry of the list; true, with m_overrun saying why,
    // once the list or the budget is full.
    bool full(const char* list);
    // Counts bytes held; false, with m_overrun saying why, past the budget.
    bool hold(qint64 bytes);

    QByteArray m_xml;
    QString m_prefix;
    QMap<int, QString> m_numFmts;
    QVector<Format> m_fonts;
    QVector<FillInfo> m_fills;
    QVector<BorderInfo> m_borders;
    QVector<Format> m_formats;
    QVector<bool> m_dates;
    QHash<QString, int> m_index;
    QVector<Format> m_added;
    int m_fontCount = 0;
    int m_fillCount = 0;
    int m_borderCount = 0;
    int m_numFmtCount = 0;
    // While loading: the budget, the entries read of each list, why loading stops.
    LoadBudget* m_budget = nullptr;
    QHash<QByteArray, int> m_entries;
    // What the part read builds, in bytes.
    qint64 m_held = 0;
    QString m_overrun;
};

} // namespace QXlsx

#endif
