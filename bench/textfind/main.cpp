// Indexes 20,000 generated documents of about 2 KB of Chinese text and times
// top-20 searches for a rare word, a common two-character word and a single
// character, each beside a plain scan of the same texts for the same word that
// gives the same answer (the 20 texts holding the word most often, and the
// number of texts holding it).

#include "textfind/fullsearchtext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

const int kDocuments = 20000;
// Every pool character lies between U+4E00 and U+9E1F, and the fullwidth comma and ideographic
// full stop lie outside ASCII too, so each character takes 3 bytes in UTF-8: 690 × 3 = 2,070
// bytes.
const int kCharsPerDocument = 690; // about 2 KB in UTF-8
const int kPoolSize = 3000;
const int kVocabulary = 20000;
// Twenty-five runs per query give a median at sorted index 12.
const int kRuns = 25;

// The order must match the ten values built for each document in main, with TEXT last.
const QStringList kFields{"CATID", "AID", "DH", "ND", "BGQX", "JQWT", "ZTM", "ZRZ", "RQ", "TEXT"};
// Takes the first nine fields, which is every field but TEXT.
const QStringList kResult = kFields.mid(0, 9);
const QStringList kSecond{"CATID", "ND", "BGQX", "JQWT"};

// Text made of words, as Chinese prose is: a vocabulary of one- to
// four-character words over a pool of common characters, both drawn with
// Zipf-like frequencies, and sentences ended by punctuation.
class TextGenerator
{
public:
    // A fixed seed makes every run of the benchmark generate the same texts and the same common
    // words, so timings stay comparable.
    TextGenerator()
        : m_rng(20231214)
    {
        for (int i = 0; i < kPoolSize; ++i)
            m_pool << QChar(0x4E00 + (i * 7) % 20000);
        const std::vector<double> characterWeights = zipf(kPoolSize);
        std::discrete_distribution<int> character(characterWeights.begin(), characterWeights.end());
        std::uniform_int_distribution<int> percent(0, 99);
        for (int v = 0; v < kVocabulary; ++v) {
            const int p = percent(m_rng);
            // Lengths split as 15% one character, 60% two, 15% three and 10% four.
            const int length = p < 15 ? 1 : p < 75 ? 2 : p < 90 ? 3 : 4;
            QString word;
            for (int k = 0; k < length; ++k)
                word += m_pool.at(character(m_rng));
            m_words << word;
        }
        const std::vector<double> weights = zipf(kVocabulary);
        // Word v is drawn with weight 1/(v+1), so lower indices are picked more often, which is
        // what commonWord relies on.
        m_pick = std::discrete_distribution<int>(weights.begin(), weights.end());
    }
    // The most frequent word of the given length.
    QString commonWord(int length) const
    {
        // The first word of the requested length has the highest pick weight among words of that
        // length; an empty string comes back if no word has that length.
        for (const QString& w : m_words) {
            if (w.size() == length)
                return w;
        }
        return QString();
    }
    QString text()
    {
        QString s;
        s.reserve(kCharsPerDocument + 8);
        // Each sentence is given a budget of 8 to 25 characters, counted down by the words added.
        std::uniform_int_distribution<int> sentence(8, 25);
        int next = sentence(m_rng);
        // The loop stops only once 690 characters are reached, so a text can run over: at 689, a
        // 4-character word and a punctuation mark give 694, within the reserved 8 extra.
        while (s.size() < kCharsPerDocument) {
            const QString& w = m_words.at(m_pick(m_rng));
            s += w;
            next -= w.size();
            if (next <= 0) {
                // A full stop is used when the length is divisible by 3, and a comma otherwise.
                s += (s.size() % 3) ? QChar(0xFF0C) : QChar(0x3002);
                next = sentence(m_rng);
            }
        }
        return s;
    }

private:
    // Harmonic weights 1, 1/2, 1/3… are normalised by std::discrete_distribution.
    static std::vector<double> zipf(int n)
    {
        std::vector<double> weights;
        for (int i = 0; i < n; ++i)
            weights.push_back(1.0 / (i + 1));
        return weights;
    }

    std::mt19937 m_rng;
    QList<QChar> m_pool;
    QStringList m_words;
    std::discrete_distribution<int> m_pick;
};

// Takes its argument by value and sorts the copy; for an even count it returns the upper middle
// element, and for an empty list 0.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out << "cannot create a temporary folder\n";
        return 1;
    }
    const QString dataPath = dir.path() + "/";

    TextGenerator generator;
    const QString rareWord = QStringLiteral("罕见档案");
    QStringList texts;
    texts.reserve(kDocuments);
    qint64 bytes = 0;
    for (int i = 0; i < kDocuments; ++i) {
        QString t = generator.text();
        // The rare word goes into the middle of documents 17, 4017, 8017, 12017 and 16017.
        if (i % 4000 == 17)
            t.insert(t.size() / 2, rareWord);
        bytes += t.toUtf8().size();
        texts << t;
    }
    // commonWord is const and draws nothing from the generator, so calling it after the texts
    // leaves them unchanged.
    const QString commonWord = generator.commonWord(2);
    const QString oneChar = generator.commonWord(1);

    out << "documents: " << kDocuments << ", average " << bytes / kDocuments << " bytes of UTF-8 text\n";

    QElapsedTimer timer;
    timer.start();
    {
        // The index lives in its own block, so its destruction happens before the timer is read
        // and is counted in the indexing time.
        FullSearchText index("", dataPath);
        if (!index.beginIndexWrite()) {
            out << "cannot open the index\n";
            return 1;
        }
        for (int i = 0; i < kDocuments; ++i) {
            const QString id = QString::number(i);
            // i % 5 spreads the documents over CAT0 to CAT4, the same five categories the searches
            // pass below.
            const QStringList values{QString("CAT%1").arg(i % 5),
                                     "AID" + id,
                                     "DH-" + id,
                                     "2023",
                                     "永久",
                                     "办公室",
                                     "题名" + id,
                                     "作者",
                                     "20230101",
                                     texts[i]};
            if (!index.indexWrite(kFields, values)) {
                out << "indexWrite failed at " << i << "\n";
                return 1;
            }
        }
        if (!index.endIndexWrite(true)) {
            out << "commit failed\n";
            return 1;
        }
    }
    const double indexSeconds = timer.nsecsElapsed() / 1e9;
    out << QString("indexing: %1 s, %2 documents/s (goal >= 2000)\n")
               .arg(indexSeconds, 0, 'f', 2)
               .arg(kDocuments / indexSeconds, 0, 'f', 0);

    // Passing all five categories lets each search cover every document.
    const QStringList categories{"CAT0", "CAT1", "CAT2", "CAT3", "CAT4"};
    struct Query
    {
        const char* label;
        QString word;
    };
    const Query queries[]
        = {{"rare word", rareWord}, {"common 2-character word", commonWord}, {"1-character word", oneChar}};
    out << "top-20 queries (median of " << kRuns << " runs, each with a new index object):\n";
    for (const Query& q : queries) {
        QVector<double> indexTimes, scanTimes;
        int total = 0;
        int hits = 0;
        int scanTotal = 0;
        for (int run = 0; run < kRuns; ++run) {
            timer.restart();
            // A new index object is constructed in every run, so the cost of opening it is part of
            // each timed search.
            FullSearchText index("", dataPath);
            const auto rows = index.search(q.word, kResult, kSecond, "TEXT", categories, true, nullptr, 0, 20, &total);
            indexTimes << timer.nsecsElapsed() / 1e6;
            // hits is the number of rows returned; total is what search writes through its last
            // argument.
            hits = rows.size();

            // Baseline: look at every text, count the word in it, and keep the
            // 20 texts where it stands most often, as the index ranks them.
            timer.restart();
            // Negating the count lets an ascending sort put the most occurrences first, with ties
            // going to the lower document number: (-3, 2) comes before (-3, 9), and both before
            // (-1, 0).
            QVector<QPair<int, int>> ranked; // (-occurrences, document)
            for (int i = 0; i < texts.size(); ++i) {
                const int n = texts[i].count(q.word);
                if (n > 0)
                    ranked.append({-n, i});
            }
            // Capping at the number of matches keeps the partial_sort range valid when fewer than
            // 20 texts hold the word.
            const int keep = qMin(20, ranked.size());
            std::partial_sort(ranked.begin(), ranked.begin() + keep, ranked.end());
            // The kept texts are copied out so that the timed scan also builds its result list.
            QStringList first;
            for (int i = 0; i < keep; ++i)
                first << texts[ranked[i].second];
            const int found = ranked.size();
            scanTimes << timer.nsecsElapsed() / 1e6;
            scanTotal = found;
        }
        const double t = median(indexTimes);
        const double s = median(scanTimes);
        out << QString("  %1 \"%2\": index %3 ms (%4 hits returned, total %5), plain scan %6 ms (total %7),"
                       " scan/index %8x (goal < 20 ms)\n")
                   .arg(q.label)
                   .arg(q.word)
                   .arg(t, 0, 'f', 2)
                   .arg(hits)
                   .arg(total)
                   .arg(s, 0, 'f', 2)
                   .arg(scanTotal)
                   .arg(t > 0 ? s / t : 0, 0, 'f', 1);
    }

    // A renumbering of 5,000 indexed records gives their documents new archive
    // numbers: the stored catalogue values are rewritten in place, against
    // writing the same documents anew (text included).
    const int renumbered = 5000;
    QStringList aids;
    QList<QStringList> catalogue;
    for (int i = 0; i < renumbered; ++i) {
        aids << "AID" + QString::number(i);
        // The seven values line up with kResult.mid(2): DH, ND, BGQX, JQWT, ZTM, ZRZ and RQ, which
        // leaves out CATID and AID.
        catalogue << QStringList{"DH-new-" + QString::number(i), "2023", "永久", "办公室", "题名", "作者", "20230101"};
    }
    timer.restart();
    {
        FullSearchText index("", dataPath);
        // Records are chosen by their AID values, AID0 to AID4999, which are the first 5,000
        // documents indexed above.
        if (!index.updateFields(aids, kResult.mid(2), catalogue)) {
            out << "updateFields failed\n";
            return 1;
        }
    }
    const double updateMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    {
        FullSearchText index("", dataPath);
        index.beginIndexWrite();
        for (int i = 0; i < renumbered; ++i)
            index.indexWrite(kFields,
                             QStringList{QString("CAT%1").arg(i % 5), aids[i]} + catalogue[i] + QStringList{texts[i]});
        index.endIndexWrite(true);
    }
    const double rewriteMs = timer.nsecsElapsed() / 1e6;
    out << QString("renumbered catalogue values of %1 documents: %2 ms, rewriting the documents %3 ms,"
                   " rewrite/update %4x\n")
               .arg(renumbered)
               .arg(updateMs, 0, 'f', 1)
               .arg(rewriteMs, 0, 'f', 1)
               .arg(updateMs > 0 ? rewriteMs / updateMs : 0, 0, 'f', 1);
    return 0;
}
