#include "xlsxworkbook.h"

#include "xlsxpackage.h"
#include "xlsxparttext.h"
#include "xlsxsheetparser.h"
#include "xlsxxmlguard.h"

#include <QRandomGenerator>

// Loading the shared-string part as it streams by: each text held once, the
// runs of a string kept small, or left to be read again when first asked for.

namespace QXlsx {

namespace {

// Runs of single strings read again when all of them could not be held:
// a few cells' worth, as copying a block of a template asks for.
constexpr int MaxRunsRead = 1024;
// The kinds of run properties the runs of all strings are kept with, as many
// as the formats of a style part: runs that each name a font of their own
// are read again string by string, not built by the million to be dropped.
constexpr int MaxKeptKinds = 65536;

} // namespace

// Keeps what the readers of the part tell in the table.
class Workbook::Loader : public StringEvents
{
public:
    Loader(Workbook& book, LoadBudget& budget, bool keepRuns)
        : m_book(book)
        , m_budget(budget)
        , m_keepRuns(keepRuns)
    { }

    void restart() override
    {
        m_book.clearSharedStrings();
        m_budget.giveBack(m_held);
        m_held = 0;
        m_short.clear();
    }
    bool string(const QString& text, const RichString* runs, bool hasRuns, QString* what) override
    {
        if (text.size() > m_budget.maxCellText) {
            *what = m_budget.overCellText();
            return false;
        }
        Workbook& book = m_book;
        const bool packed = book.m_hold == StringHold::Packed;
        // A short text met a little before is held once: millions of strings
        // of one character cost their places in the table.
        int* met = nullptr;
        if (text.size() <= MaxSharedShort) {
            if (m_short.isEmpty()) {
                m_short.fill(-1, ShortTexts);
                if (!hold(LoadBudget::arrayCost(ShortTexts, sizeof(int)), what))
                    return false;
            }
            met = &m_short[int(qHash(text, m_seed) % ShortTexts)];
        }
        const bool known = met && *met >= 0 && book.sharedStringIs(*met, text);
        // The text, its place in the table (which grows by doubling) and its bit.
        const int index = book.sharedStringCount();
        const int capacity = packed ? book.m_places.capacity() : book.m_strings.capacity();
        qint64 cost = known ? 0 : packed ? book.m_pool.costOf(text) : LoadBudget::textCost(text.size());
        if (index == capacity)
            cost += qint64(packed ? sizeof(TextPool::Place) : sizeof(QString)) * qMax(16, capacity)
                    + qMax(16, capacity) / 8;
        if (!hold(cost, what))
            return false;
        if (hasRuns) {
            if (book.m_hasRuns.size() <= index)
                book.m_hasRuns.resize(qMax(index + 1, book.m_hasRuns.size() * 2));
            book.m_hasRuns.setBit(index);
            ++book.m_richCount;
        }
        if (packed) {
            book.m_places.append(known ? book.m_places.at(*met) : book.m_pool.add(text));
        } else {
            // Held as long as it is: a text read from UTF-8 has room for its bytes.
            QString held = known ? book.m_strings.at(*met) : text;
            if (held.capacity() > held.size())
                held.squeeze();
            book.m_strings.append(held);
        }
        if (met && !known)
            *met = index;
        if (m_keepRuns && hasRuns && runs) {
            const qint64 before = m_budget.bytes;
            if (!book.addRuns(index, *runs, &m_budget)) {
                *what = m_budget.overMemory();
                return false;
            }
            m_held += m_budget.bytes - before;
        }
        return true;
    }
    bool wantsRuns() const override { return m_keepRuns; }
    const QVector<QColor>& themeColors() const override { return m_book.themeColors; }

private:
    bool hold(qint64 bytes, QString* what)
    {
        m_held += bytes;
        if (m_budget.take(bytes))
            return true;
        *what = m_budget.overMemory();
        return false;
    }

    // Texts of up to MaxSharedShort characters met last, by their hash.
    static constexpr int MaxSharedShort = 16;
    static constexpr int ShortTexts = 4096;

    Workbook& m_book;
    LoadBudget& m_budget;
    const bool m_keepRuns;
    qint64 m_held = 0;
    // The index of each.
    QVector<int> m_short;
    const uint m_seed = uint(QRandomGenerator::global()->generate());
};

bool Workbook::addRuns(int index, const RichString& rich, LoadBudget* budget)
{
    // The first string with runs: those before it have none.
    qint64 cost = 0;
    if (m_richAt.isEmpty())
        cost += qint64(sizeof(qint32)) * index;
    while (m_richAt.size() < index)
        m_richAt.append(-1);
    cost += 4;
    m_richAt.append(m_runs.add(rich, &cost));
    m_runsKept = true;
    return !budget || budget->take(cost);
}

QString Workbook::sharedString(int index) const
{
    if (index < 0 || index >= sharedStringCount())
        return QString();
    return m_hold == StringHold::Packed ? m_pool.text(m_places.at(index)) : m_strings.at(index);
}

bool Workbook::sharedStringIs(int index, const QString& text) const
{
    if (index < 0 || index >= sharedStringCount())
        return false;
    return m_hold == StringHold::Packed ? m_pool.equals(m_places.at(index), text) : m_strings.at(index) == text;
}

void Workbook::clearSharedStrings()
{
    m_strings.clear();
    m_pool.clear();
    m_places.clear();
    m_richAt.clear();
    m_runs.clear();
    m_hasRuns.clear();
    m_runsRead.clear();
    m_richCount = 0;
    m_runsKept = true;
    m_runsOverBound = false;
}

namespace {

// Reads the runs of one string of the table again, or of all of them.
class RunsAgain : public StringEvents
{
public:
    RunsAgain(const Workbook& book, int only)
        : m_book(book)
        , m_only(only)
    { }
    void restart() override
    {
        m_index = 0;
        found = RichString();
        all.clear();
    }
    bool string(const QString& text, const RichString* runs, bool hasRuns, QString* what) override
    {
        Q_UNUSED(text);
        Q_UNUSED(what);
        const int index = m_index++;
        if (m_only >= 0) {
            if (index == m_only && runs)
                found = *runs;
            // The rest of the part is not needed: stopped here.
            if (index == m_only) {
                what->clear();
                return false;
            }
            return true;
        }
        if (hasRuns && runs)
            all.append(qMakePair(index, *runs));
        return true;
    }
    bool wantsRuns() const override { return true; }
    const QVector<QColor>& themeColors() const override { return m_book.themeColors; }

    RichString found;
    QVector<QPair<int, RichString>> all;

private:
    const Workbook& m_book;
    const int m_only;
    int m_index = 0;
};

} // namespace

bool Workbook::runsFileLoaded() const
{
    if (m_runsError.isEmpty() && runsFileCheck)
        const_cast<Workbook*>(this)->m_runsError = runsFileCheck();
    return m_runsError.isEmpty();
}

void Workbook::readRunsAgain() const
{
    if (m_runsKept || m_runsOverBound || !runsFileLoaded())
        return;
    auto* self = const_cast<Workbook*>(this);
    if (!runsPart) {
        self->m_runsOverBound = true;
        return;
    }
    // All the runs, as long as they fit what the load left.
    LoadBudget budget = runsBudget;
    Workbook again;
    again.themeColors = themeColors;
    class Keep : public StringEvents
    {
    public:
        Keep(Workbook& into, LoadBudget& budget, const QVector<QColor>& theme)
            : m_into(into)
            , m_budget(budget)
            , m_theme(theme)
        { }
        // The part read again from its start (by the XML reader, where the
        // byte scanner handed it over): what the first reading kept goes,
        // or each string would get the runs of one before it.
        void restart() override
        {
            m_into.clearSharedStrings();
            m_budget.giveBack(m_held);
            m_held = 0;
            m_index = 0;
        }
        bool string(const QString&, const RichString* runs, bool hasRuns, QString* what) override
        {
            const int index = m_index++;
            const qint64 before = m_budget.bytes;
            if (hasRuns && runs && !m_into.addRuns(index, *runs, &m_budget)) {
                *what = m_budget.overMemory();
                return false;
            }
            m_held += m_budget.bytes - before;
            if (m_into.m_runs.kinds() > MaxKeptKinds) {
                *what = QStringLiteral("文字块的格式种类过多");
                return false;
            }
            return true;
        }
        bool wantsRuns() const override { return true; }
        const QVector<QColor>& themeColors() const override { return m_theme; }

    private:
        Workbook& m_into;
        LoadBudget& m_budget;
        const QVector<QColor>& m_theme;
        int m_index = 0;
        qint64 m_held = 0;
    } keep(again, budget, themeColors);
    std::unique_ptr<PartText> text = runsPart();
    QString error;
    QString refusal;
    if (text && readStringsPart(*text, runsPart, keep, budget, PartReading::Any, &error, &refusal)) {
        self->m_richAt = std::move(again.m_richAt);
        self->m_runs.swap(again.m_runs);
        self->m_runsKept = true;
        return;
    }
    self->m_runsOverBound = true;
}

RichString Workbook::richSharedString(int index) const
{
    const QString text = sharedString(index);
    if (!hasRichSharedString(index) || !m_runsError.isEmpty())
        return RichString(text);
    // Runs read again are those of the file as it was loaded: it is checked
    // before the reading and after it (when the part's CRC-32 was checked).
    const bool reading = !m_runsKept && !m_runsOverBound;
    readRunsAgain();
    if (!m_runsError.isEmpty() || (reading && !runsFileLoaded()))
        return RichString(text);
    if (m_runsOverBound) {
        // The string's own runs, read from the part up to it.
        const auto found = m_runsRead.constFind(index);
        if (found != m_runsRead.constEnd())
            return *found;
        if (!runsFileLoaded())
            return RichString(text);
        RunsAgain one(*this, index);
        std::unique_ptr<PartText> part = runsPart ? runsPart() : nullptr;
        LoadBudget budget = runsBudget;
        QString error;
        QString refusal;
        if (part) {
            readStringsPart(*part, runsPart, one, budget, PartReading::Any, &error, &refusal);
            // The rest of the part too, for its CRC-32.
            PackageReader::finish(*part);
        }
        if (!runsFileLoaded())
            return RichString(text);
        const RichString rich = one.found.toPlainText() == text ? one.found : RichString(text);
        auto* self = const_cast<Workbook*>(this);
        if (self->m_runsRead.size() < MaxRunsRead)
            self->m_runsRead.insert(index, rich);
        return rich;
    }
    if (index >= m_richAt.size() || m_richAt.at(index) < 0)
        return RichString(text);
    return m_runs.runs(m_richAt.at(index), text);
}

bool Workbook::load(PartText& text, const std::function<std::unique_ptr<PartText>()>& again, const QString& part,
                    QString* error, LoadBudget& budget, int how, bool keepRuns)
{
    clearSharedStrings();
    Loader loader(*this, budget, keepRuns);
    QString refusal;
    if (readStringsPart(text, again, loader, budget, PartReading(how), error, &refusal)) {
        m_runsKept = keepRuns || m_richCount == 0;
        m_strings.squeeze();
        m_places.squeeze();
        budget.giveBack(m_pool.squeeze());
        return true;
    }
    loader.restart();
    if (!refusal.isEmpty())
        *error = partRefusal(part, refusal);
    else if (error->isEmpty())
        *error = QStringLiteral("文件部件 %1 无法读取").arg(quoted(part));
    else if (error->startsWith(QLatin1String("格式错误")))
        *error = QStringLiteral("文件部件 %1 %2").arg(quoted(part), *error);
    else if (!error->startsWith(QLatin1String("文件部件")))
        *error = QStringLiteral("文件部件 %1 不予读取：%2").arg(quoted(part), *error);
    return false;
}

bool Workbook::loadSharedStrings(PartText& text, const std::function<std::unique_ptr<PartText>()>& again,
                                 const QString& part, QString* error, LoadBudget& budget)
{
    return load(text, again, part, error, budget, int(PartReading::Any), false);
}

bool Workbook::loadSharedStrings(const QByteArray& xml, const QString& part, QString* error, PartReader reader,
                                 LoadBudget* budget)
{
    LoadBudget own;
    if (!budget)
        budget = &own;
    PartText text(xml, budget);
    const auto again = [&xml, budget]() { return std::make_unique<PartText>(xml, budget); };
    return load(text, again, part, error, *budget,
                int(reader == PartReader::ByteScanner ? PartReading::ByteScanner
                    : reader == PartReader::XmlReader ? PartReading::XmlReader
                                                      : PartReading::Any),
                true);
}

} // namespace QXlsx
