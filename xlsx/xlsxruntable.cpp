/*
 * Packs the runs of many strings into one flat vector of numbers: for each string its run count,
 * then each run's length and kind index, with each distinct property XML stored once as a kind.
 * add appends one string's entry and returns its offset; runs cuts a text back into fragments by
 * those lengths.
 */
#include "xlsxruntable.h"

#include "xlsxloadbudget.h"

namespace QXlsx {

qint32 RunTable::add(const RichString& rich, qint64* cost)
{
    const qint32 at = m_runs.size();
    const int count = rich.fragmentCount();
    // The table grows by doubling.
    if (m_runs.size() + 1 + 2 * count > m_runs.capacity())
        *cost += 4 * qint64(qMax(1 + 2 * count, m_runs.capacity()));
    m_runs.append(count);
    for (int i = 0; i < count; ++i) {
        const QString xml = rich.fragmentPropertiesXml(i);
        const bool isRun = rich.fragmentIsRun(i);
        // One kind of each properties, however many runs have them: the
        // text of the properties is held once, by the kind and its key.
        QHash<QString, int>& kindOf = m_kindOf[isRun ? 1 : 0];
        // The same XML on a run and on a bare text gives two kinds, looked up in separate hashes.
        auto kind = kindOf.constFind(xml);
        if (kind == kindOf.constEnd()) {
            *cost += LoadBudget::nodeCost(16) + LoadBudget::textCost(xml.size()) + LoadBudget::chunk(sizeof(Kind))
                     + LoadBudget::textCost(rich.fragmentFormat(i).fontName().size());
            kind = kindOf.insert(xml, m_kinds.size());
            m_kinds.append(Kind{xml, rich.fragmentFormat(i), isRun});
        }
        m_runs.append(rich.fragmentText(i).size());
        m_runs.append(kind.value());
    }
    return at;
}

RichString RunTable::runs(qint32 at, const QString& text) const
{
    // An unknown offset gives the text as one plain fragment.
    if (at < 0 || at >= m_runs.size())
        return RichString(text);
    RichString rich;
    const int count = m_runs.at(at++);
    int start = 0;
    // Lengths cut the text in order: the entry 2, 3, 0, 4, 1 over "abcdefg" gives "abc" of kind 0
    // and "defg" of kind 1; the bound on at stops at the vector's end.
    for (int i = 0; i < count && at + 1 < m_runs.size(); ++i, at += 2) {
        const Kind& kind = m_kinds.at(m_runs.at(at + 1));
        rich.addLoadedFragment(text.mid(start, m_runs.at(at)), kind.format, kind.xml, kind.isRun);
        start += m_runs.at(at);
    }
    return rich;
}

void RunTable::clear()
{
    // The four containers go together: offsets in m_runs index m_kinds, and the hashes map XML to
    // those same indices.
    m_runs.clear();
    m_kinds.clear();
    m_kindOf[0].clear();
    m_kindOf[1].clear();
}

void RunTable::swap(RunTable& other)
{
    m_runs.swap(other.m_runs);
    m_kinds.swap(other.m_kinds);
    m_kindOf[0].swap(other.m_kindOf[0]);
    m_kindOf[1].swap(other.m_kindOf[1]);
}

} // namespace QXlsx
