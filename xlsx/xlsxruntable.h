#ifndef XLSXRUNTABLE_H
#define XLSXRUNTABLE_H

#include "xlsxformat.h"
#include "xlsxrichstring.h"

#include <QHash>
#include <QString>
#include <QVector>

namespace QXlsx {

// The runs of many texts held small: a text's runs are lengths of its text
// and kinds of properties, each kind held once however many runs have it. A
// table of millions of texts in two runs (as LibreOffice writes mixed Chinese
// and Latin text) costs a few bytes a text more than its plain texts.
class RunTable
{
public:
    // Adds the runs of rich; where they are, for runs(). *cost grows by what
    // they take.
    qint32 add(const RichString& rich, qint64* cost);
    // The runs added at at, over text (the text of all of them).
    RichString runs(qint32 at, const QString& text) const;
    // The kinds of properties held.
    int kinds() const { return m_kinds.size(); }
    void clear();
    void swap(RunTable& other);

private:
    struct Kind
    {
        QString xml;
        Format format;
        bool isRun;
    };
    // From each place: the number of runs, then each run's length and kind.
    QVector<qint32> m_runs;
    QVector<Kind> m_kinds;
    // The kind of each properties, of texts outside runs and of runs.
    QHash<QString, int> m_kindOf[2];
};

} // namespace QXlsx

#endif
