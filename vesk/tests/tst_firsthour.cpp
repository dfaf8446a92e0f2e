// The first hour of an archivist's work, walked through the pages of the main
// window on a fresh data directory made from the template database: a unit and
// a category from the standard template "文书档案(按件)", collecting (the entry
// form, a spreadsheet, the four ways into the form, a filter, archiving),
// arranging (an entry with a file, renumbering, uploading and attaching files,
// the full-text index, boxing, moving records, export and re-import), a printed
// report, both searches, a one-key backup and restore, an insert into a
// catalogue larger than one page, and indexed records through more work
// (their files edited, an insert, a box renumbered, deletes).
//
// After every step the whole store (every column of every record of both
// levels, the file rows, the files on disk, the index documents and flags) is
// compared with what a small model of the store's rules expects. The model is
// written here from the category's configuration as an archives office reads
// it: automatic item and box numbers within their condition columns, zero
// filling, the archive number combined from its parts, option names stored as
// codes. It never calls the program's own helpers.

#include "categorycopies.h"
#include "qtpdfleaks.h"
#include "shelltestkit.h"

#include "business/business.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "datamodel/veskcategorytreeviewmodel.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "importsheetkit.h"
#include "recordseeding.h"
#include "testsupport/categorylookup.h"
#include "textfind/fullsearchtext.h"
#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/core/pdfdocument.h"
#include "vesk/dajs_contentpanel.h"
#include "vesk/dajs_widget.h"
#include "vesk/dajsfull_contentpanel.h"
#include "vesk/dajsfull_widget.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_contentpaneltabdata.h"
#include "vesk/dasj_widget.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/dazlanddaly_contentpaneltabdata.h"
#include "vesk/desktophooks.h"
#include "vesk/importarchiveitemsmatchdialog.h"
#include "vesk/inputfilterdialog.h"
#include "vesk/mainwindow.h"
#include "vesk/makeinboxdialog.h"
#include "vesk/reportdialog.h"
#include "vesk/reportselectdialog.h"
#include "vesk/xtsz_widget.h"
#include "vesk/xtszcontentpanel.h"

#include <QAbstractProxyModel>
#include <QComboBox>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QQueue>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <sqlite3.h>

#include <functional>

using namespace ShellTestKit;

// Every window the step expected was answered, and no other.
#define ANSWERED()                                                                                                     \
    do {                                                                                                               \
        const QString left = desk->finish();                                                                           \
        QVERIFY2(left.isEmpty(), qPrintable(left));                                                                    \
    } while (false)

namespace {

// Drives the real pages of the main window step by step and, after each step, holds the store
// against a model kept in the test class. A Desk installs the desktop hooks, so every dialog,
// message, question, path and number a page asks for is answered from queues and per-class
// expectations, and a timer catches dialogs opened with a plain exec(). Each slot does its page
// actions, then updates the model through writeFile, writeBox and renumber, which rely on derive
// and nextNumber. checkStore then reads the database, the files folder and the index over
// connections of its own and lists every difference. The slots share the model, the test names of
// records (ids and names) and the category found in the first slot, so they only work in their
// declared order.
const QString unitName = QStringLiteral("第一档案室");
// Typed as the unit's code, the form adds it to each record it writes. It is the first part of
// every combined archive number, so an archived office file of 2016 kept forever reads
// "Z109-2016-Y-BGS-0001".
const QString fonds = QStringLiteral("Z109");
// The category's name is also the folder under files/ that stored() walks for attachments. It is
// the name settingsMakeUnitAndCategory looks up in sys_archives_category.
const QString categoryName = QStringLiteral("文书档案");
// Matched against the item data of the new-category dialog's template list with findData, not
// against the shown text.
const QString boxTemplate = QStringLiteral("00000001-0001-0000-0000-000000000000");

// ---------------------------------------------------------------------------
// The rules of the standard category, as configured for an archives office.

struct Rules
{
    QString numbered;                     // the automatically numbered column
    QStringList numberedWithin;           // its condition columns
    // padded() fills these on the left to the given length and never shortens a longer value.
    QList<QPair<QString, int>> zeroFills; // column and length
    QString combined;                     // the combined column
    // derive() joins the parts after zero filling, so the item number enters the archive number
    // already four digits long.
    QStringList parts;                    // its parts: column names, "-" between them
};

// Both levels number within the same four columns. nextNumber compares them case-insensitively and
// renumber() lowercases them for its group key, so "bgs" and "BGS" fall in one group.
const QStringList numberingGroup{QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                                 QStringLiteral("机构(问题)")};

// Files are numbered within the group, with item numbers filled to 4 digits and box numbers to 3.
// The archive number joins five parts with "-": Z109, 2016, Y, BGS and 0001 give
// "Z109-2016-Y-BGS-0001". An empty organisation leaves two dashes side by side.
const Rules fileRules{QStringLiteral("件号"),
                      numberingGroup,
                      {{QStringLiteral("件号"), 4}, {QStringLiteral("盒号"), 3}},
                      QStringLiteral("档号"),
                      {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                       QStringLiteral("机构(问题)"), QStringLiteral("件号")}};
// No combined column, so derive() never writes a combined value for a box. Its box number is
// filled to 3 digits, so "1" is stored as "001".
const Rules boxRules{QStringLiteral("盒号"), numberingGroup, {{QStringLiteral("盒号"), 3}}, QString(), {}};

// Option lists: shown name -> stored code.
const QHash<QString, QHash<QString, QString>> optionCodes{
    {QStringLiteral("保管期限"),
     {{QStringLiteral("永久"), QStringLiteral("Y")},
      {QStringLiteral("30年"), QStringLiteral("D30")},
      {QStringLiteral("10年"), QStringLiteral("D10")}}},
    {QStringLiteral("机构(问题)"),
     {{QStringLiteral("办公室"), QStringLiteral("BGS")},
      {QStringLiteral("人事科"), QStringLiteral("RSK")},
      {QStringLiteral("财务科"), QStringLiteral("CWK")},
      {QStringLiteral("业务科"), QStringLiteral("YWK")}}},
};

// Example: padded("7", 3) gives "007", padded("12", 4) gives "0012", and padded("12345", 4) stays
// "12345".
QString padded(const QString& value, int length)
{
    return value.size() >= length ? value : QString(length - value.size(), QLatin1Char('0')) + value;
}

// The empty string also counts as all zeros, because the loop never runs. writeFile and writeBox
// therefore drop an empty given number along with "0000".
bool allZeros(const QString& value)
{
    for (const QChar c : value) {
        if (c != QLatin1Char('0'))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The store as it is: read over a connection of its own.

struct Level
{
    // The physical table of the level: the category's table name plus "_1" for boxes or "_2" for
    // files.
    QString table;
    // In the rowid order of sys_archives_column, which newRec and the "[cN]" check in stored()
    // both walk.
    QStringList ids;                  // column ids in level order
    QHash<QString, QString> idOf;     // name -> id
    QHash<QString, QString> nameOf;   // id -> name
    // Lowercased, so it matches the column names that "select *" returns in stored().
    QHash<QString, QString> physical; // id -> stored column
};

struct Rec
{
    // Uppercased wherever it is set, because Records::find, names and ids all assume one case.
    QString id;
    // Set in stored() from the sys_userorder threshold. Archiving turns it off in the model.
    bool collection = false;
    bool deleted = false;
    bool indexed = false;
    // Besides the configured column names, this holds the pseudo keys "(电子文件数)" for the file count
    // and "[cN]" for values found in unconfigured columns.
    QHash<QString, QString> v; // column name -> stored value
    // Kept in filename order, as the query in stored() reads them, so that lists compare equal.
    QStringList files;         // file rows, sorted
};

// A level's records, each zone in its order.
struct Records
{
    // Both lists follow sys_userorder. differences() compares them position by position, so the
    // model must keep the same order, deleted records included.
    QList<Rec> arranged;
    QList<Rec> pool;
    // Looks in the arranged zone first, then in the pool, ignoring case. It returns a pointer into
    // the list, or nullptr when neither zone holds the id.
    Rec* find(const QString& id)
    {
        for (QList<Rec>* list : {&arranged, &pool}) {
            for (Rec& r : *list) {
                if (r.id.compare(id, Qt::CaseInsensitive) == 0)
                    return &r;
            }
        }
        return nullptr;
    }
};

struct Store
{
    Records files;                    // level 2
    Records boxes;                    // level 1
    // Relative to files/<category>/, so the model lists the bare stored names, such as
    // "Z109-2016-Y-BGS-0005_0001.pdf".
    QStringList disk;                 // paths under the category's folder, sorted
    // Keyed by the uppercased aid. The value is the single line catalogueFields() makes, so model
    // and index compare as plain strings.
    QMap<QString, QString> documents; // index documents of the category: record id -> catalogue fields
};

// A read-only connection of its own beside the program's. When opening fails, db stays null and
// every rows() call warns and returns no rows.
class Sql
{
public:
    explicit Sql(const QString& file)
    {
        // SQLite may hand back a handle even when opening fails, so it is closed before db is
        // cleared.
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        } else {
            // Lets a read wait up to 5000 ms while the program's own connection holds a lock,
            // instead of failing at once with SQLITE_BUSY.
            sqlite3_busy_timeout(db, 5000);
        }
    }
    // sqlite3_close on a null handle does nothing, so a failed open needs no special case here.
    ~Sql() { sqlite3_close(db); }
    // Rows of column name -> text.
    QList<QHash<QString, QString>> rows(const QString& sql, const QStringList& bound = {})
    {
        QList<QHash<QString, QString>> out;
        sqlite3_stmt* st = nullptr;
        // A failed open or a bad statement gives an empty list. A comparison then reports the
        // whole level as missing rather than crashing.
        if (!db || sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            qWarning() << "query failed:" << sql << (db ? sqlite3_errmsg(db) : "");
            return out;
        }
        // The UTF-8 buffers must outlive the statement, because SQLITE_STATIC tells SQLite not to
        // copy them. Parameters bind in order as ?1, ?2 and so on.
        QList<QByteArray> keep;
        for (int i = 0; i < bound.size(); ++i) {
            keep.append(bound.at(i).toUtf8());
            sqlite3_bind_text(st, i + 1, keep.last().constData(), keep.last().size(), SQLITE_STATIC);
        }
        // Stops at the first result that is not a row, so an error ends the read as if the rows
        // ran out.
        while (sqlite3_step(st) == SQLITE_ROW) {
            QHash<QString, QString> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // A NULL column has no text, so it becomes a null QString, which compares equal to
                // the empty values the model keeps.
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row.insert(QString::fromUtf8(sqlite3_column_name(st, c)), text ? QString::fromUtf8(text) : QString());
            }
            out.append(row);
        }
        sqlite3_finalize(st);
        return out;
    }
    sqlite3* db = nullptr;
};

// The catalogue fields an index document keeps beside its text, as one line.
const QStringList catalogueRoles{QStringLiteral("DH"),   QStringLiteral("ND"),  QStringLiteral("BGQX"),
                                 QStringLiteral("JQWT"), QStringLiteral("ZTM"), QStringLiteral("ZRZ"),
                                 QStringLiteral("RQ")};

// Always lists the seven roles in the same order, an absent role as "KEY=", joined by "|".
// Documents compare field by field through one string, such as "DH=...|ND=2016|BGQX=永久|...".
QString catalogueFields(const QVariantMap& fields)
{
    QStringList out;
    for (const QString& role : catalogueRoles)
        out << role + QLatin1Char('=') + fields.value(role).toString();
    return out.join(QLatin1Char('|'));
}

// The boxing dialog's query for the office's files of 2016, kept forever.
void queryOfficeFiles(QDialog* boxing)
{
    boxing->findChild<QLineEdit*>(QStringLiteral("nd_lineEdit"))->setText(QStringLiteral("2016"));
    auto* period = boxing->findChild<QComboBox*>(QStringLiteral("bgqx_comboBox"));
    // The period list is chosen by its shown name, not by its stored code.
    period->setCurrentIndex(period->findText(QStringLiteral("永久")));
    auto* node = boxing->findChild<QComboBox*>(QStringLiteral("jgwt_comboBox"));
    // The organisation list is set only when the dialog shows it. A hidden list leaves the query
    // without that condition.
    if (!node->isHidden())
        node->setCurrentIndex(node->findText(QStringLiteral("办公室")));
    // Clicking OK runs the query, so the dialog's tables hold only records that match.
    boxing->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
}

// ---------------------------------------------------------------------------
// The differences between two stores, in words.

QStringList differences(const Store& expected, const Store& stored, const QHash<QString, QString>& names)
{
    // Every line names what is stored and what the model expected. names turns record ids back
    // into the test's names, such as "c1".
    QStringList out;
    // names is keyed by uppercased id. An id the test never named is shown as it is.
    auto label = [&names](const QString& id) { return names.value(id.toUpper(), id); };
    auto compareLevel = [&](const char* levelName, const Records& e, const Records& s) {
        // Zone 0 is the arranged zone and zone 1 the pool, each compared on its own.
        for (int zone = 0; zone < 2; ++zone) {
            const QList<Rec>& el = zone ? e.pool : e.arranged;
            const QList<Rec>& sl = zone ? s.pool : s.arranged;
            const QString where = QStringLiteral("%1 %2").arg(
                QString::fromUtf8(levelName), zone ? QStringLiteral("收集库") : QStringLiteral("整理库"));
            QStringList eo;
            QStringList so;
            for (const Rec& r : el)
                eo << (r.deleted ? QStringLiteral("(删)") : QString()) + label(r.id);
            for (const Rec& r : sl)
                so << (r.deleted ? QStringLiteral("(删)") : QString()) + label(r.id);
            // When the order differs, positions no longer pair the same records, so the per-column
            // comparison of that zone is skipped.
            if (eo != so) {
                out << QStringLiteral("%1 records in order: stored [%2] expected [%3]")
                           .arg(where, so.join(QLatin1Char(',')), eo.join(QLatin1Char(',')));
                continue;
            }
            for (int i = 0; i < el.size(); ++i) {
                const Rec& a = el.at(i);
                const Rec& b = sl.at(i);
                // The union of both key sets is used. A key missing on one side reads as empty, so
                // a missing key and an empty value count as equal.
                QStringList keys = a.v.keys() + b.v.keys();
                keys.removeDuplicates();
                keys.sort();
                for (const QString& k : qAsConst(keys)) {
                    if (a.v.value(k) != b.v.value(k))
                        out << QStringLiteral("%1 record %2 column %3: stored \"%4\" expected \"%5\"")
                                   .arg(where, label(a.id), k, b.v.value(k), a.v.value(k));
                }
                if (a.files != b.files)
                    out << QStringLiteral("%1 record %2 file rows: stored [%3] expected [%4]")
                               .arg(where, label(a.id), b.files.join(QLatin1Char(',')), a.files.join(QLatin1Char(',')));
                if (a.indexed != b.indexed)
                    out << QStringLiteral("%1 record %2 index flag: stored %3 expected %4")
                               .arg(where, label(a.id), QString::number(int(b.indexed)),
                                    QString::number(int(a.indexed)));
            }
        }
    };
    compareLevel("文件", expected.files, stored.files);
    compareLevel("盒", expected.boxes, stored.boxes);
    if (expected.disk != stored.disk)
        out << QStringLiteral("files on disk: stored [%1] expected [%2]")
                   .arg(stored.disk.join(QLatin1Char(',')), expected.disk.join(QLatin1Char(',')));
    // QMap iterates by key, so both lists come out in id order and a missing or extra document
    // shows as a list difference.
    QStringList ed;
    QStringList sd;
    for (auto it = expected.documents.cbegin(); it != expected.documents.cend(); ++it)
        ed << label(it.key());
    for (auto it = stored.documents.cbegin(); it != stored.documents.cend(); ++it)
        sd << label(it.key());
    if (ed != sd)
        out << QStringLiteral("index documents: stored [%1] expected [%2]").arg(sd.join(','), ed.join(','));
    // Values are compared only where both sides hold the document, because a missing key was
    // already reported above.
    for (auto it = expected.documents.cbegin(); it != expected.documents.cend(); ++it) {
        if (stored.documents.contains(it.key()) && stored.documents.value(it.key()) != it.value())
            out << QStringLiteral("index document of %1: stored %2 expected %3")
                       .arg(label(it.key()), stored.documents.value(it.key()), it.value());
    }
    return out;
}

// Answers the modal windows of the pages: dialogs (run through the exec seam
// or shown modally), message boxes, questions, file and number inputs.
class Desk
{
public:
    using Play = std::function<int(QDialog*)>;

    // Installs every hook the pages go through. Each hook records what was asked and answers at
    // once, so no modal window blocks the test.
    Desk()
    {
        // A dialog run through the exec seam is answered by play(). Its return value becomes the
        // dialog's result.
        DesktopHooks::execHook = [this](QDialog* dialog) { return play(dialog); };
        DesktopHooks::messageHook = [this](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
            // Each message is recorded as "title|text". A question offering Yes gets Yes, anything
            // else gets Ok, so every confirmation is accepted.
            boxes << title + QLatin1Char('|') + text;
            return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        };
        // Each ask is recorded the same way and always answered yes.
        DesktopHooks::askHook = [this](const QString& title, const QString& text) {
            boxes << title + QLatin1Char('|') + text;
            return true;
        };
        // The save, open and folder hooks share one queue and take paths in the order the steps
        // queued them. An empty queue answers with an empty string, as a cancelled file dialog
        // would.
        auto path = [this](QWidget*, const QString&, const QString&, const QString&) {
            return paths.isEmpty() ? QString() : paths.dequeue();
        };
        DesktopHooks::saveFileNameHook = path;
        DesktopHooks::openFileNameHook = path;
        DesktopHooks::existingDirectoryHook = [this](QWidget*, const QString&, const QString&) {
            return paths.isEmpty() ? QString() : paths.dequeue();
        };
        DesktopHooks::openFileNamesHook = [this](QWidget*, const QString&, const QString&, const QString&) {
            // Multiple selection is answered with a one-path list, or an empty list when nothing
            // is queued.
            return paths.isEmpty() ? QStringList() : QStringList{paths.dequeue()};
        };
        // ok reports whether a number was queued. With an empty queue the page sees a cancelled
        // input and 0.
        DesktopHooks::getIntHook = [this](QWidget*, const QString&, const QString&, int, int, int, int, bool* ok) {
            *ok = !numbers.isEmpty();
            return numbers.isEmpty() ? 0 : numbers.dequeue();
        };
        // Printing goes on without a dialog, straight to whatever the printer was set up with.
        DesktopHooks::printDialogHook = [](QPrinter*, QWidget*) { return true; };
        DesktopHooks::openUrlHook = [](const QUrl&) { return true; };
        // Records the id of the record a page asked to open, in the order opened.
        // searchesFindAndOpen reads it back from the end.
        DesktopHooks::showRecordHook = [this](QWidget*, UserDataForUI*, VeskArchiveLevelData* data, int row) {
            opened << data->records.value(row).sysId;
        };
        DesktopHooks::showFilesHook = [](QWidget*, const QString&, const QString&, const QStringList&) {};
        // Every 5 ms poll() looks for windows that bypassed the hooks.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this]() { poll(); });
        timer.start();
    }
    // Restores the hooks, so nothing calls into this object once it is gone.
    ~Desk() { DesktopHooks::reset(); }

    // The next dialog of that class is answered by play (its result code).
    void expect(const char* className, Play p) { plays.append({QLatin1String(className), p}); }

    // What was expected and not seen, and what was seen and not expected;
    // forgets both.
    QString finish()
    {
        // An empty result means every expected window was shown and nothing else was. The ANSWERED
        // macro relies on that.
        QStringList out = unexpected;
        for (const auto& p : plays)
            out << QStringLiteral("not shown: ") + p.first;
        plays.clear();
        unexpected.clear();
        return out.join(QLatin1Char('/'));
    }

    // Messages in the order they appeared. Steps compare the exact list and clear it afterwards.
    QStringList boxes;
    QStringList unexpected;
    QStringList opened;
    // Filled only by poll(). collectionArchive requires it to stay empty for the collection page's
    // dialogs.
    QStringList polled; // "class|title" of dialogs run outside the exec seam
    // One queue for every file and folder hook, taken in order, so a step must queue paths in the
    // order the page asks for them.
    QQueue<QString> paths;
    QQueue<int> numbers;

private:
    // The first expectation whose class name matches exactly answers the dialog. An unmatched
    // dialog is noted in unexpected and rejected.
    int play(QDialog* dialog)
    {
        const QString cls = QLatin1String(dialog->metaObject()->className());
        for (int i = 0; i < plays.size(); ++i) {
            if (plays.at(i).first == cls) {
                // The expectation is removed before it runs. A dialog of the same class opened
                // from inside it, such as the editing form opened from the showing form, then
                // takes the next expectation.
                const Play p = plays.takeAt(i).second;
                return p(dialog);
            }
        }
        unexpected << cls + QLatin1Char('|') + dialog->windowTitle();
        return QDialog::Rejected;
    }

    // Windows a page opened with a plain exec().
    void poll()
    {
        // Message boxes are answered with Yes, else Ok, else closed with 0. Other dialogs are
        // played like exec'd ones.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (!w->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                QAbstractButton* b
                    = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok);
                if (b)
                    b->click();
                else
                    box->done(0);
                continue;
            }
            auto* dialog = qobject_cast<QDialog*>(w);
            // Progress dialogs are left running. A dialog already being played, or one grab() has
            // shown with the "grabbed" property, is skipped so it is not answered twice.
            if (!dialog || qobject_cast<QProgressDialog*>(w) || handling.contains(dialog)
                || dialog->property("grabbed").toBool())
                continue;
            // While a modal window is active, only that window is played, so a dialog under it
            // waits its turn.
            if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != dialog)
                continue;
            // handling stops the next tick from playing the same dialog while its single shot is
            // still pending.
            handling.append(dialog);
            polled << QLatin1String(dialog->metaObject()->className()) + QLatin1Char('|') + dialog->windowTitle();
            // The dialog may be deleted before the single shot fires, so it is held through a
            // QPointer and the shot does nothing once it is gone.
            QPointer<QDialog> guarded(dialog);
            // Played from a timer of its own, so that a window it opens is polled.
            QTimer::singleShot(0, [this, guarded]() {
                if (!guarded)
                    return;
                const int result = play(guarded);
                // If the play left the dialog open, it is closed with the play's result, as exec()
                // would have returned it.
                if (guarded && guarded->isVisible())
                    guarded->done(result);
                handling.removeAll(guarded.data());
            });
        }
    }

    // Expectations in the order they were queued, each paired with its class name.
    QList<QPair<QString, Play>> plays;
    QList<QDialog*> handling;
    QTimer timer;
};

} // namespace

class TestFirstHour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // QtTest runs these slots in declaration order. Each one uses records named, the model built
    // and the page left by the ones before it.
    void settingsMakeUnitAndCategory();
    void collectionAddThroughTheForm();
    void collectionImportSheet();
    void collectionEditRoutes_data();
    void collectionEditRoutes();
    void collectionFilter();
    void collectionArchive();
    void arrangementAddWithFile();
    void arrangementRenumber();
    void arrangementUploadAndAttach();
    void arrangementFullTextIndex();
    void arrangementBoxing();
    void arrangementMoveRecords();
    void arrangementExportAndReimport();
    void reportPrintedToPdf();
    void searchesFindAndOpen();
    void backupChangeRestore();
    void arrangementInsertInALargeLevel();
    void arrangementIndexFollowsTheCatalogue();

private:
    // The store, read over a connection of its own.
    Store stored();
    // Compares the whole store with the model; on a difference the model then
    // takes the stored values, so that one fault does not hide the next.
    void checkStore(const QString& step);

    // The model of the store's writes.
    Rec* rec(const QString& name);
    // Turns an option's shown name into its code for the column. A value that is not a shown name
    // is returned unchanged, so an existing code passes through.
    QString code(const QString& column, const QString& value) const;
    // collectionCopy stops after the numbering, without filling or combining. keepGivenNumber
    // keeps a number given among the changed values instead of computing one.
    void writeFile(Rec& r, const QMap<QString, QString>& changed, bool collectionCopy, bool keepGivenNumber);
    void writeBox(Rec& r, const QMap<QString, QString>& changed);
    // zone is the arranged list that nextNumber searches for earlier records of the same group.
    void derive(Rec& r, const Rules& rules, const QList<Rec>& zone, const QStringList& changed, bool collectionCopy,
                bool keepGivenNumber);
    QString nextNumber(const Rec& r, const Rules& rules, const QList<Rec>& zone) const;
    // The catalogue fields of the record's index document: its values, options by name.
    QString document(const Rec& r) const;
    void renumber(const QStringList& names);
    // A file-level record only: boxes are built in arrangementBoxing from boxLevel's columns.
    Rec newRec(const QString& id, bool collection) const;
    // Inserts a record through the entry form before the record named before
    // (selected on the arrangement tab) and models it: the new record named
    // newName, then its numbering group renumbered from it on, index
    // documents included.
    void insertBefore(DazlAndDalyContentPanel* panel, const QString& before, const QString& newName,
                      const QMap<QString, QString>& typed);

    // Pages.
    void show(const QString& module);
    DasjContentPanel* collection();
    DazlAndDalyContentPanel* arrangement(int tab = 1);
    void chooseCategory(QWidget* page);
    void select(QTableView* view, VeskArchiveLevelData* data, const QStringList& names);
    // Saves a picture only when VESK_GRAB_DIR is set. Otherwise it returns at once.
    void grab(QWidget* w, const QString& name);
    // The panel's filter: titles holding word.
    void filterTitles(QWidget* panel, const QString& word);
    QString value(const VeskArchiveLevelData* data, int row, const QString& column) const;
    QString idOf(const QString& name) const { return ids.value(name); }
    void name(const QString& id, const QString& title);

    // The running main window, its data directory and a temporary folder. All page and store
    // access goes through it.
    WindowFixture fx;
    // Reset in cleanupTestCase, so the hooks are restored while the window still exists.
    QScopedPointer<Desk> desk;
    // Read from sys_archives_category in the first slot. Tree lookups and index queries use it
    // afterwards.
    QString categoryId;
    QString tableName;
    Level fileLevel;
    Level boxLevel;
    // What the store should hold after the last step. checkStore replaces it with the stored state
    // after a difference.
    Store model;
    // Both maps use uppercased ids and are filled only by name().
    QHash<QString, QString> ids;   // test name -> record id
    QHash<QString, QString> names; // record id -> test name
    QString sourceDir;
};

// ---------------------------------------------------------------------------
// Store and model

Store TestFirstHour::stored()
{
    // Reads the database, the category's file folder and the index, with no help from the
    // program's classes.
    Store s;
    Sql sql(fx.dataDir + QStringLiteral("db/adb.db"));
    auto readLevel = [&](const Level& level, Records& out) {
        // Both zones come from one query ordered by sys_userorder, so each zone keeps the order
        // the pages show.
        const auto rows = sql.rows(QStringLiteral("select * from [%1] order by sys_userorder").arg(level.table));
        for (const auto& row : rows) {
            Rec r;
            r.id = row.value(QStringLiteral("sys_id")).toUpper();
            // Rows whose sys_userorder is 1000000000 or more are read as pool records, the rest as
            // arranged.
            r.collection = row.value(QStringLiteral("sys_userorder")).toLongLong() >= 1000000000;
            r.deleted = row.value(QStringLiteral("sys_isdel")).toInt() != 0;
            r.indexed = row.value(QStringLiteral("sys_fullsearchindex")).toInt() != 0;
            for (const QString& id : level.ids)
                r.v.insert(level.nameOf.value(id), row.value(level.physical.value(id)));
            // A value column the level does not configure stays empty.
            for (auto it = row.cbegin(); it != row.cend(); ++it) {
                // Any value in a column named with a "c" prefix that the level does not configure
                // is kept as "[cN]". A stray write into an unused column then shows as a
                // difference.
                if (it.key().startsWith(QLatin1Char('c')) && !level.physical.values().contains(it.key())
                    && !it.value().isEmpty())
                    r.v.insert(QStringLiteral("[") + it.key() + QLatin1Char(']'), it.value());
            }
            r.v.insert(QStringLiteral("(电子文件数)"), row.value(QStringLiteral("sys_filenumber")));
            (r.collection ? out.pool : out.arranged).append(r);
        }
    };
    readLevel(fileLevel, s.files);
    readLevel(boxLevel, s.boxes);
    // File rows are attached to file-level records by archiveid. Rows whose id matches no record
    // are dropped.
    for (const auto& row :
         sql.rows(QStringLiteral("select archiveid, filename from [%1_files] order by filename").arg(tableName))) {
        if (Rec* r = s.files.find(row.value(QStringLiteral("archiveid"))))
            r->files.append(row.value(QStringLiteral("filename")));
    }
    const QString folder = fx.dataDir + QStringLiteral("files/") + categoryName + QLatin1Char('/');
    // Subfolders are walked too, and paths are stored relative to the category's folder so they
    // match the model's bare names.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        s.disk.append(it.next().mid(folder.size()));
    s.disk.sort();
    Sql index(FullSearchText::indexFolder(fx.dataDir) + FullSearchText::indexFileName());
    // With no index file yet, the store has no documents, which matches an empty model before the
    // first indexing.
    if (index.db) {
        // Only documents of this category are read. Each document's JSON fields are reduced to the
        // fixed catalogue line.
        for (const auto& row : index.rows(QStringLiteral("select aid, fields from doc where catid=?1"), {categoryId}))
            s.documents.insert(
                row.value(QStringLiteral("aid")).toUpper(),
                catalogueFields(
                    QJsonDocument::fromJson(row.value(QStringLiteral("fields")).toUtf8()).object().toVariantMap()));
    }
    return s;
}

void TestFirstHour::checkStore(const QString& step)
{
    const Store now = stored();
    const QStringList diffs = differences(model, now, names);
    if (!diffs.isEmpty())
        model = now;
    // At most six differences are printed, to keep the failure readable.
    QVERIFY2(diffs.isEmpty(), qPrintable(step + QStringLiteral(": ") + diffs.mid(0, 6).join(QStringLiteral("\n  "))));
}

Rec TestFirstHour::newRec(const QString& id, bool collection) const
{
    // Every configured file column starts empty and the file count starts at "0", as in a freshly
    // written row.
    Rec r;
    r.id = id.toUpper();
    r.collection = collection;
    for (const QString& column : fileLevel.ids)
        r.v.insert(fileLevel.nameOf.value(column), QString());
    r.v.insert(QStringLiteral("(电子文件数)"), QStringLiteral("0"));
    return r;
}

QString TestFirstHour::document(const Rec& r) const
{
    // Paired by position with catalogueRoles: 档号 with DH, 年度 with ND, and so on through 日期 with
    // RQ.
    const QStringList columns{QStringLiteral("档号"),       QStringLiteral("年度"), QStringLiteral("保管期限"),
                              QStringLiteral("机构(问题)"), QStringLiteral("题名"), QStringLiteral("责任者"),
                              QStringLiteral("日期")};
    QVariantMap fields;
    for (int i = 0; i < columns.size(); ++i) {
        QString value = r.v.value(columns.at(i));
        // A stored code is turned back into its shown name, so "Y" under 保管期限 becomes "永久", as the
        // index keeps it.
        const QHash<QString, QString> options = optionCodes.value(columns.at(i));
        for (auto it = options.cbegin(); it != options.cend(); ++it) {
            if (it.value() == value)
                value = it.key();
        }
        fields.insert(catalogueRoles.at(i), value);
    }
    return catalogueFields(fields);
}

Rec* TestFirstHour::rec(const QString& name)
{
    // Looks among files first, then boxes. A name never given through name() finds nothing.
    Rec* r = model.files.find(ids.value(name));
    if (!r)
        r = model.boxes.find(ids.value(name));
    return r;
}

QString TestFirstHour::code(const QString& column, const QString& value) const
{
    return optionCodes.value(column).value(value, value);
}

// One more than the largest number among the earlier current records of the
// arranged zone with the same condition values; 1 for a record of the pool.
QString TestFirstHour::nextNumber(const Rec& r, const Rules& rules, const QList<Rec>& zone) const
{
    // Every pool record gets "1", whatever the other pool records hold.
    if (r.collection)
        return QStringLiteral("1");
    qint64 largest = 0;
    bool any = false;
    // Only records before r count. The walk stops at r itself, so a record is numbered from what
    // precedes it in the zone's order.
    for (const Rec& other : zone) {
        if (other.id == r.id)
            break;
        if (other.deleted)
            continue;
        bool same = true;
        for (const QString& c : rules.numberedWithin)
            same = same && other.v.value(c).compare(r.v.value(c), Qt::CaseInsensitive) == 0;
        if (!same)
            continue;
        // The largest value wins, not the last. With earlier group members numbered 1 and 3, the
        // result is "4". With none, it is "1".
        largest = any ? qMax(largest, other.v.value(rules.numbered).toLongLong())
                      : other.v.value(rules.numbered).toLongLong();
        any = true;
    }
    return QString::number(any ? largest + 1 : 1);
}

void TestFirstHour::derive(Rec& r, const Rules& rules, const QList<Rec>& zone, const QStringList& changed,
                           bool collectionCopy, bool keepGivenNumber)
{
    // A changed condition column starts a new number, unless keepGivenNumber is set and a number
    // was given among the changes.
    bool conditionChanged = false;
    for (const QString& c : rules.numberedWithin)
        conditionChanged = conditionChanged || changed.contains(c);
    // Archiving c1 writes 全宗号, 年度 and 保管期限 without keepGivenNumber, so 件号 becomes the next number
    // of its group, "1" for the first.
    if (conditionChanged && !(keepGivenNumber && changed.contains(rules.numbered)))
        r.v[rules.numbered] = nextNumber(r, rules, zone);
    if (collectionCopy)
        return; // the collection page's copy of the level fills and combines nothing
    // Filling applies to every fill column on each write, changed or not, so "1" becomes "0001".
    for (const auto& fill : rules.zeroFills)
        r.v[fill.first] = padded(r.v.value(fill.first), fill.second);
    bool partChanged = false;
    for (const QString& p : rules.parts)
        partChanged = partChanged || changed.contains(p);
    // The combined number is rebuilt only when one of its parts was written. Example: Z109, 2016,
    // Y, BGS and 0001 give "Z109-2016-Y-BGS-0001".
    if (!rules.combined.isEmpty() && partChanged) {
        QString text;
        for (int i = 0; i < rules.parts.size(); ++i)
            text += (i ? QStringLiteral("-") : QString()) + r.v.value(rules.parts.at(i));
        r.v[rules.combined] = text;
    }
}

void TestFirstHour::writeFile(Rec& r, const QMap<QString, QString>& changed, bool collectionCopy, bool keepGivenNumber)
{
    QStringList written;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // A given all-zero number and a given combined value are dropped: the store computes them.
        if ((it.key() == fileRules.numbered && allZeros(it.value())) || it.key() == fileRules.combined)
            continue;
        // Option names are stored as codes, so "办公室" under 机构(问题) is written as "BGS".
        r.v[it.key()] = code(it.key(), it.value());
        written << it.key();
    }
    // File numbers are always searched in the model's arranged file zone.
    derive(r, fileRules, model.files.arranged, written, collectionCopy, keepGivenNumber);
}

void TestFirstHour::writeBox(Rec& r, const QMap<QString, QString>& changed)
{
    QStringList written;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // A box number of all zeros is dropped, so the next number is computed instead.
        if (it.key() == boxRules.numbered && allZeros(it.value()))
            continue;
        r.v[it.key()] = code(it.key(), it.value());
        written << it.key();
    }
    // A given box number is kept: addBox("2") stores "002" rather than the next free number.
    derive(r, boxRules, model.boxes.arranged, written, false, true);
}

// Renumbering of records in their order: numbers first, then zero filling,
// then the combined archive number. Each number is one more than the largest
// of the earlier current records of its group, as nextNumber() finds it, kept
// per group while the zone is walked once.
void TestFirstHour::renumber(const QStringList& which)
{
    // Compared by test name, so only records named in which are renumbered.
    const QSet<QString> renumbered(which.cbegin(), which.cend());
    QHash<QString, qint64> largest;
    for (Rec& r : model.files.arranged) {
        // The group key joins the lowercased condition values with a unit separator, so values
        // cannot run into one another.
        QStringList group;
        for (const QString& c : fileRules.numberedWithin)
            group << r.v.value(c).toLower();
        const QString key = group.join(QLatin1Char('\x1f'));
        const auto found = largest.constFind(key);
        // A renumbered record takes one more than the largest number seen so far in its group.
        // Other current records still raise that largest. For example, office records in the order
        // i5, c1, i1, i4, a1 become 1 to 5.
        if (renumbered.contains(names.value(r.id)))
            r.v[fileRules.numbered] = QString::number(found == largest.constEnd() ? 1 : found.value() + 1);
        // A deleted record may be renumbered, but its number never counts for the records after
        // it.
        if (r.deleted)
            continue;
        const qint64 number = r.v.value(fileRules.numbered).toLongLong();
        largest.insert(key, found == largest.constEnd() ? number : qMax(found.value(), number));
    }
    // Passing all parts as changed rebuilds the archive number. The number just set survives
    // because 件号 is one of the parts and keepGivenNumber is true.
    for (Rec& r : model.files.arranged) {
        if (renumbered.contains(names.value(r.id)))
            derive(r, fileRules, model.files.arranged, fileRules.parts, false, true);
    }
}

void TestFirstHour::name(const QString& id, const QString& title)
{
    // Both directions are stored uppercase, which label(), rec() and select() rely on.
    ids.insert(title, id.toUpper());
    names.insert(id.toUpper(), title);
}

// ---------------------------------------------------------------------------
// Pages

void TestFirstHour::show(const QString& module)
{
    // The module key, such as "dasj|", picks the page. Processing events lets the page replace the
    // previous module widget first.
    fx.window->menuAction(module);
    QCoreApplication::processEvents();
}

void TestFirstHour::chooseCategory(QWidget* page)
{
    // Fails the step when the category is missing from the business tree model.
    const QModelIndex found
        = CategoryCopies::treeIndex(fx.window->context()->business->getCategoryTreeViewModel(), categoryId);
    QVERIFY2(found.isValid(), "the new category is in the tree");
    // The page's click slot is called by name with the tree index, as a user click on the category
    // would.
    QMetaObject::invokeMethod(page, "on_m_archiveCategroy_treeView_clicked", Q_ARG(QModelIndex, found));
    QCoreApplication::processEvents();
}

DasjContentPanel* TestFirstHour::collection()
{
    // Null when the current module is not the collection page. Steps verify that before use.
    auto* page = qobject_cast<DASJ_Widget*>(fx.window->context()->moduleWidget);
    return page ? page->panel() : nullptr;
}

DazlAndDalyContentPanel* TestFirstHour::arrangement(int tab)
{
    auto* page = qobject_cast<DAZLandLY_Widget*>(fx.window->context()->moduleWidget);
    if (!page || !page->contentPanel)
        return nullptr;
    // The tab widget's index is set before returning, so callers see the chosen tab's data, the
    // arrangement tab by default.
    page->contentPanel->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
    return page->contentPanel;
}

void TestFirstHour::select(QTableView* view, VeskArchiveLevelData* data, const QStringList& which)
{
    QItemSelection selection;
    auto* proxy = qobject_cast<QAbstractProxyModel*>(view->model());
    // Rows are matched by test name. A proxy maps them to the rows the view shows, so sorting or
    // filtering in the view does not shift the selection.
    for (int row = 0; row < data->records.size(); ++row) {
        if (!which.contains(names.value(data->records.at(row).sysId.toUpper())))
            continue;
        const QModelIndex source = proxy ? proxy->sourceModel()->index(row, 0) : view->model()->index(row, 0);
        const int shown = proxy ? proxy->mapFromSource(source).row() : row;
        selection.select(view->model()->index(shown, 0), view->model()->index(shown, view->model()->columnCount() - 1));
    }
    // ClearAndSelect replaces any earlier selection. Names not on the loaded page are left out
    // without notice.
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QString TestFirstHour::value(const VeskArchiveLevelData* data, int row, const QString& column) const
{
    // A loaded record holds every column of its level in the level's getColumns() order.
    const QString id = fileLevel.idOf.value(column);
    const QList<BuSysArchiveColumnData> columns = data->categoryLevel->getColumns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).sysId == id)
            return data->records.at(row).values.value(i);
    }
    // A visible placeholder makes a comparison fail with the missing column named, instead of
    // matching an empty value.
    return QStringLiteral("<no column %1>").arg(column);
}

void TestFirstHour::filterTitles(QWidget* panel, const QString& word)
{
    // The expectation is queued before the click, because the dialog runs inside the click.
    desk->expect("InputFilterDialog", [word](QDialog* d) {
        auto* filter = qobject_cast<InputFilterDialog*>(d);
        // The first condition row is pointed at 题名 by its shown text. The operator is chosen by
        // item data "like", and the word is typed into the value.
        for (int i = 0; i < filter->columnBox(0)->count(); ++i) {
            if (filter->columnBox(0)->itemText(i) == QStringLiteral("题名"))
                filter->columnBox(0)->setCurrentIndex(i);
        }
        filter->operatorBox(0)->setCurrentIndex(filter->operatorBox(0)->findData(QStringLiteral("like")));
        filter->valueEdit(0)->setText(word);
        filter->on_ok_pushButton_clicked();
        return d->result();
    });
    // The page reloads its list inside this click, so callers read the filtered records right
    // after it.
    panel->findChild<QToolButton*>(QStringLiteral("filter_toolButton"))->click();
}

void TestFirstHour::grab(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("VESK_GRAB_DIR");
    if (folder.isEmpty())
        return;
    QCoreApplication::processEvents();
    // A dialog is drawn centred on a 1366 x 768 canvas, with its top clamped to the canvas. The
    // main window is saved as it is.
    if (w->isWindow() && w != fx.window.data()) {
        // A dialog as it opens, centred on a 1366 x 768 screen.
        const bool shown = w->isVisible();
        if (!shown) {
            // The "grabbed" property makes Desk::poll skip the window. WA_DontShowOnScreen lays it
            // out without showing it on the screen.
            w->setProperty("grabbed", true);
            w->setAttribute(Qt::WA_DontShowOnScreen);
            w->show();
            QCoreApplication::processEvents();
        }
        QImage screen(QSize(1366, 768), QImage::Format_RGB32);
        screen.fill(QColor(60, 90, 120));
        QPainter painter(&screen);
        painter.drawPixmap((screen.width() - w->width()) / 2, qMax(0, (screen.height() - w->height()) / 2), w->grab());
        painter.end();
        screen.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        // A window shown only for the picture is hidden again and released for polling.
        if (!shown) {
            w->hide();
            w->setProperty("grabbed", false);
        }
        return;
    }
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// ---------------------------------------------------------------------------
// The walk

void TestFirstHour::initTestCase()
{
    // Debug output of the default category is turned off.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QVERIFY(fx.start());
    QVERIFY(fx.loginAs(QStringLiteral("admin"), adminPassword()));
    fx.window->showNormal();
    // The window size matches the 1366 x 768 canvas grab() uses for dialogs.
    fx.window->resize(1366, 768);
    // The shared last-folder memory of file dialogs is cleared, so no earlier path leaks into the
    // hooks.
    MainWindow::m_currentQFileDialogDir.clear();
    // Hooks are installed only after login, once the fixture has started the window.
    desk.reset(new Desk);
    // Files the steps create, such as sheets and PDFs, are written here, apart from the data
    // directory.
    sourceDir = fx.tmp.path() + QStringLiteral("/source/");
    QDir().mkpath(sourceDir);
}

void TestFirstHour::init()
{
    // A step that failed half-way leaves nothing for the next.
    desk->finish();
    desk->boxes.clear();
    desk->paths.clear();
    desk->numbers.clear();
}

void TestFirstHour::cleanupTestCase()
{
    // Leaves the pages before the desk goes, so no page is still waiting on a hook.
    show(QStringLiteral("logg|"));
    desk.reset();
}

void TestFirstHour::settingsMakeUnitAndCategory()
{
    show(QStringLiteral("xtsz|"));
    auto* page = qobject_cast<XTSZ_Widget*>(fx.window->context()->moduleWidget);
    QVERIFY(page);
    auto* tree = page->findChild<QTreeView*>(QStringLiteral("m_archiveCategroy_treeView"));
    auto* panel = page->findChild<XtszContentPanel*>();
    // Searches the whole tree breadth-first for the first item with that text and emits the view's
    // clicked signal for it. It returns false when nothing matches.
    auto click = [&](const QString& text) {
        QAbstractItemModel* m = tree->model();
        QList<QModelIndex> pending{QModelIndex()};
        while (!pending.isEmpty()) {
            const QModelIndex at = pending.takeFirst();
            for (int r = 0; r < m->rowCount(at); ++r) {
                const QModelIndex child = m->index(r, 0, at);
                if (child.data().toString() == text) {
                    emit tree->clicked(child);
                    return true;
                }
                pending.append(child);
            }
        }
        return false;
    };
    QVERIFY(click(QStringLiteral("我的档案")));
    // The unit gets its name and its code, the fonds number.
    desk->expect("XTSZ_UnitDialog", [](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("name_lineEdit"))->setText(unitName);
        d->findChild<QLineEdit*>(QStringLiteral("code_lineEdit"))->setText(fonds);
        d->findChild<QPushButton*>(QStringLiteral("save_pushButton"))->click();
        return d->result();
    });
    panel->findChild<QAbstractButton*>(QStringLiteral("adduint_toolButton"))->click();
    QVERIFY(click(unitName));
    desk->expect("Xtsz_NewCategoryDialog", [](QDialog* d) {
        auto* templates = d->findChild<QComboBox*>(QStringLiteral("template_comboBox"));
        // The template is chosen by item data, then the item named "文书档案(按件)" is chosen, as a
        // child or as a top-level item.
        templates->setCurrentIndex(templates->findData(boxTemplate));
        d->findChild<QComboBox*>(QStringLiteral("copytemplate_comboBox"))->setCurrentIndex(1); // 标准模板
        auto* list = d->findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = list->topLevelItem(i);
            for (int c = 0; c < top->childCount(); ++c) {
                if (top->child(c)->text(0) == QStringLiteral("文书档案(按件)"))
                    list->setCurrentItem(top->child(c));
            }
            if (top->text(0) == QStringLiteral("文书档案(按件)"))
                list->setCurrentItem(top);
        }
        d->findChild<QLineEdit*>(QStringLiteral("name_lineEdit"))->setText(categoryName);
        d->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
        return d->result();
    });
    panel->findChild<QAbstractButton*>(QStringLiteral("addCategory_toolButton"))->click();
    ANSWERED();
    // Creating the unit and the category must raise no message at all.
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    QVERIFY(click(categoryName));
    grab(fx.window.data(), QStringLiteral("settings"));

    // The new category, read from the configuration tables.
    Sql sql(fx.dataDir + QStringLiteral("db/adb.db"));
    // The category is found by its name under the new unit, among rows whose isdel is 0.
    const auto category
        = sql.rows(QStringLiteral("select c.sys_id, c.tablename from sys_archives_category c join sys_company u on "
                                  "u.sys_id=c.companyid where c.name=?1 and u.name=?2 and c.isdel=0"),
                   {categoryName, unitName});
    QCOMPARE(category.size(), 1);
    categoryId = category.first().value(QStringLiteral("sys_id"));
    tableName = category.first().value(QStringLiteral("tablename"));
    // Level 1 holds boxes and level 2 files, in tables named after the category's table with that
    // suffix.
    for (int n : {1, 2}) {
        Level& level = n == 1 ? boxLevel : fileLevel;
        level.table = tableName + QStringLiteral("_%1").arg(n);
        const auto columns = sql.rows(QStringLiteral("select sys_id, name, realcolumnname from sys_archives_column "
                                                     "where archiveid=?1 and level=?2 order by rowid"),
                                      {categoryId, QString::number(n)});
        for (const auto& c : columns) {
            const QString id = c.value(QStringLiteral("sys_id"));
            level.ids << id;
            level.idOf.insert(c.value(QStringLiteral("name")), id);
            level.nameOf.insert(id, c.value(QStringLiteral("name")));
            level.physical.insert(id, c.value(QStringLiteral("realcolumnname")).toLower());
        }
    }
    // The template's column counts: 14 file columns and 7 box columns. Every later model step
    // depends on these columns.
    QCOMPARE(fileLevel.ids.size(), 14);
    QCOMPARE(boxLevel.ids.size(), 7);
    // A fresh category is expected to have no records, no files and no index documents.
    checkStore(QStringLiteral("新建门类"));
}

void TestFirstHour::collectionAddThroughTheForm()
{
    show(QStringLiteral("dasj|"));
    chooseCategory(fx.window->context()->moduleWidget);
    DasjContentPanel* panel = collection();
    QVERIFY(panel);
    // Two records in one go (continuous entry): a notice of the office, and
    // minutes that belong to no organisation.
    const QList<QMap<QString, QString>> typed{
        {{QStringLiteral("机构(问题)"), QStringLiteral("办公室")},
         {QStringLiteral("题名"), QStringLiteral("关于开展档案检查的通知")},
         {QStringLiteral("责任者"), QStringLiteral("Z1")},
         {QStringLiteral("文号"), QStringLiteral("W1")},
         {QStringLiteral("日期"), QStringLiteral("20160105")},
         {QStringLiteral("密级"), QStringLiteral("内部")},
         {QStringLiteral("页数"), QStringLiteral("3")},
         {QStringLiteral("备注"), QStringLiteral("B1")}},
        {{QStringLiteral("题名"), QStringLiteral("会议纪要")},
         {QStringLiteral("责任者"), QStringLiteral("办公室")},
         {QStringLiteral("日期"), QStringLiteral("20160301")},
         {QStringLiteral("页数"), QStringLiteral("4")},
         {QStringLiteral("备注"), QStringLiteral("纪要")}},
    };
    // Lists any field that still holds a value after a save. Continuous entry must start each
    // record blank.
    QStringList keptAfterSave;
    desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(d);
        // Both records go through one form: fields set, then saved, then the next record typed
        // into the same form.
        for (const QMap<QString, QString>& record : typed) {
            for (auto it = record.cbegin(); it != record.cend(); ++it) {
                ArchiveInputModifyShowItemPanel* editor = form->fieldEditor(fileLevel.idOf.value(it.key()));
                // A missing editor rejects the form, and the expected record count then fails.
                if (!editor)
                    return int(QDialog::Rejected);
                editor->setValue(it.value());
            }
            grab(form, QStringLiteral("entryform-collection"));
            form->on_save_pushButton_clicked();
            // Ready for the next record: nothing of the last one stays.
            for (ArchiveInputModifyShowItemPanel* editor : form->fieldEditors()) {
                if (!editor->value.isEmpty())
                    keptAfterSave << fileLevel.nameOf.value(editor->columnId) + QLatin1Char('=') + editor->value;
            }
        }
        return int(QDialog::Accepted);
    });
    panel->findChild<QToolButton*>(QStringLiteral("add_toolButton"))->click();
    ANSWERED();
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    QVERIFY2(keptAfterSave.isEmpty(), qPrintable(keptAfterSave.join('/')));
    DasjContentPanelTabData* tab = panel->currentTab();
    // The pool loads in entry order, so row 0 is named c1 and row 1 m1.
    QCOMPARE(tab->levelData->records.size(), 2);
    for (int i = 0; i < typed.size(); ++i) {
        const QString who = i ? QStringLiteral("m1") : QStringLiteral("c1");
        name(tab->levelData->records.at(i).sysId, who);
        model.files.pool.append(newRec(ids.value(who), true));
        QMap<QString, QString> written = typed.at(i);
        written.insert(QStringLiteral("全宗号"), fonds); // the form adds the unit's fonds number
        // As a pool record, c1 gets 件号 "1" from nextNumber, unpadded, and an empty 档号, because a
        // collection copy neither fills nor combines.
        writeFile(model.files.pool.last(), written, true, true);
    }
    checkStore(QStringLiteral("收集:添加"));
    const QString total = panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text();
    QCOMPARE(total, QStringLiteral("共2条"));
    grab(fx.window.data(), QStringLiteral("collection"));
}

void TestFirstHour::collectionImportSheet()
{
    DasjContentPanel* panel = collection();
    QVERIFY(panel);
    const QStringList header{QStringLiteral("题名"), QStringLiteral("责任者"),     QStringLiteral("文号"),
                             QStringLiteral("日期"), QStringLiteral("机构(问题)"), QStringLiteral("页数"),
                             QStringLiteral("备注")};
    const QList<QStringList> rows{
        {"年度工作要点", "办公室", "办发1号", "20160110", "办公室", "5", ""},
        {"人事任免的通知", "人事科", "人发2号", "20160212", "人事科", "2", ""},
        {"人员培训计划", "人事科", "人发3号", "20160301", "人事科", "4", "计划"},
        {"财务报表", "财务科", "财发3号", "20160405", "办公室", "9", ""},
        {"档案工作通知", "办公室", "办发5号", "20160506", "办公室", "1", ""},
    };
    ImportSheetKit::Sheet sheet;
    sheet.append(QVariantList(header.cbegin(), header.cend()));
    for (const QStringList& row : rows)
        sheet.append(QVariantList(row.cbegin(), row.cend()));
    const QString file = sourceDir + QStringLiteral("收集.xlsx");
    // The sheet is written through the libreoffice tool. The step fails if it could not be
    // written.
    QVERIFY(ImportSheetKit::writeSheet(QStringLiteral("libreoffice"), file, sheet));
    // The import takes its file from the path queue.
    desk->paths << file;
    desk->expect("ImportArchiveItemsMatchDialog", [](QDialog* d) {
        // Every header has a column of its own name.
        QMetaObject::invokeMethod(d, "on_ok_pushButton_clicked");
        return d->result();
    });
    panel->findChild<QToolButton*>(QStringLiteral("importWPS_toolButton"))->click();
    ANSWERED();
    // Exactly one message, the count of imported rows.
    QCOMPARE(desk->boxes, QStringList{QStringLiteral("提示|导入记录：5条")});
    desk->boxes.clear();

    // The pool in order: the form's records, then the sheet's rows.
    const QList<VeskArchiveLevelRecordData>& loaded = panel->currentTab()->levelData->records;
    // Rows 0 and 1 are still c1 and m1, so the sheet's rows start at row 2, named i1 to i5.
    QCOMPARE(loaded.size(), 7);
    for (int i = 0; i < rows.size(); ++i) {
        const QString id = loaded.at(i + 2).sysId;
        QCOMPARE(value(panel->currentTab()->levelData, i + 2, QStringLiteral("题名")), rows.at(i).at(0));
        name(id, QStringLiteral("i%1").arg(i + 1));
        // No fonds number and no item number for imported rows: only the sheet's values are set,
        // and every other column stays empty.
        Rec r = newRec(id, true);
        for (int c = 0; c < header.size(); ++c)
            r.v[header.at(c)] = code(header.at(c), rows.at(i).at(c)); // an import writes what it is given
        model.files.pool.append(r);
    }
    checkStore(QStringLiteral("收集:导入"));
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text(), QStringLiteral("共7条"));
}

void TestFirstHour::collectionEditRoutes_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    // Example: the "查看→下一条→编辑" row shows i2, steps to i3, and edits i3's 备注.
    QTest::addColumn<QString>("second"); // the record stepped to ("" for none)
    QTest::addColumn<QString>("secondText");
    QTest::newRow("编辑") << "edit"
                          << "c1"
                          << "题名"
                          << "关于开展档案检查工作的通知"
                          << ""
                          << "";
    QTest::newRow("查看→编辑") << "show-edit"
                               << "i1"
                               << "文号"
                               << "办发1号改"
                               << ""
                               << "";
    QTest::newRow("查看→下一条→编辑") << "show-next-edit"
                                      << "i2"
                                      << "备注"
                                      << "补记"
                                      << "i3"
                                      << "";
    QTest::newRow("编辑→下一条→保存") << "edit-next-save"
                                      << "i4"
                                      << "题名"
                                      << "财务报表(年度)"
                                      << "i5"
                                      << "档案工作通知(一)";
}

void TestFirstHour::collectionEditRoutes()
{
    QFETCH(QString, route);
    QFETCH(QString, record);
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QString, second);
    QFETCH(QString, secondText);
    DasjContentPanel* panel = collection();
    QVERIFY(panel);
    DasjContentPanelTabData* tab = panel->currentTab();
    select(tab->tableView, tab->levelData, {record});
    // What each form showed, by column name: it must be the record's own values.
    QStringList shownWrong;
    // Each editor's stored value is turned back into an option name before comparing. A visible
    // list is read through its current text, any other editor through its value.
    auto checkShown = [&](ArchiveInputModifyShowDialog* form, const QString& who) {
        const Rec* r = model.files.find(ids.value(who));
        for (ArchiveInputModifyShowItemPanel* editor : form->fieldEditors()) {
            const QString columnName = fileLevel.nameOf.value(editor->columnId);
            QString expected = r->v.value(columnName);
            const QHash<QString, QString> options = optionCodes.value(columnName);
            for (auto it = options.cbegin(); it != options.cend(); ++it) {
                if (it.value() == expected)
                    expected = it.key();
            }
            // An option field shows the option's name in its list.
            const auto* list = editor->findChild<QComboBox*>();
            const QString shown = list && list->isVisibleTo(editor) ? list->currentText() : editor->value;
            if (shown != expected)
                shownWrong << QStringLiteral("%1 %2: shown \"%3\" stored \"%4\"").arg(who, columnName, shown, expected);
        }
    };
    // Checks what the form shows, then changes one field and saves, all in the same form.
    auto change = [&](ArchiveInputModifyShowDialog* form, const QString& who, const QString& col, const QString& to) {
        checkShown(form, who);
        form->fieldEditor(fileLevel.idOf.value(col))->setValue(to);
        form->on_save_pushButton_clicked();
    };
    // The record saved first: the stepped-to record for the "show" route that steps, otherwise the
    // selected one. For "edit-next-save" that is i4, with i5 saved after it.
    const QString target = second.isEmpty() || route == QLatin1String("edit-next-save") ? record : second;
    if (route == QLatin1String("edit")) {
        desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
            change(qobject_cast<ArchiveInputModifyShowDialog*>(d), record, column, text);
            return int(QDialog::Accepted);
        });
        panel->findChild<QToolButton*>(QStringLiteral("edit_toolButton"))->click();
    } else if (route.startsWith(QLatin1String("show"))) {
        desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
            auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(d);
            checkShown(form, record);
            if (!second.isEmpty()) {
                // Stepping must refill the form with the next record's values, checked again
                // before editing.
                form->on_next_pushButton_clicked();
                checkShown(form, second);
            }
            // The edit button opens a second form, which the second expectation answers.
            form->on_edit_pushButton_clicked();
            return int(QDialog::Accepted);
        });
        desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
            change(qobject_cast<ArchiveInputModifyShowDialog*>(d), target, column, text);
            return int(QDialog::Accepted);
        });
        panel->findChild<QToolButton*>(QStringLiteral("show_toolButton"))->click();
    } else {
        desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
            auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(d);
            change(form, record, column, text);
            form->on_next_pushButton_clicked();
            change(form, second, column, secondText);
            return int(QDialog::Accepted);
        });
        panel->findChild<QToolButton*>(QStringLiteral("edit_toolButton"))->click();
    }
    ANSWERED();
    QVERIFY2(shownWrong.isEmpty(), qPrintable(shownWrong.mid(0, 4).join('\n')));
    // A form filled from the wrong columns may refuse to save (an empty required title).
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    desk->boxes.clear();

    // A save writes every field of the form; only the changed one differs.
    auto edited = [&](const QString& who, const QString& to) {
        Rec* r = model.files.find(ids.value(who));
        QMap<QString, QString> fields;
        // The eight fields the form writes are taken from the model as stored, codes included.
        // code() leaves a code as it is.
        for (const QString& c :
             {QStringLiteral("机构(问题)"), QStringLiteral("题名"), QStringLiteral("责任者"), QStringLiteral("文号"),
              QStringLiteral("日期"), QStringLiteral("密级"), QStringLiteral("页数"), QStringLiteral("备注")})
            fields.insert(c, r->v.value(c));
        fields.insert(column, to);
        fields.insert(QStringLiteral("全宗号"), fonds); // the form adds the unit's fonds number
        // A collection-page save recomputes 件号 without keeping it. A pool record therefore stores
        // "1", even an imported one that had none before.
        writeFile(*r, fields, true, false);
    };
    edited(target, text);
    if (route == QLatin1String("edit-next-save"))
        edited(second, secondText);
    checkStore(QStringLiteral("收集:") + QString::fromUtf8(QTest::currentDataTag()));
}

void TestFirstHour::collectionFilter()
{
    DasjContentPanel* panel = collection();
    QVERIFY(panel);
    DasjContentPanelTabData* tab = panel->currentTab();
    filterTitles(panel, QStringLiteral("通知"));
    ANSWERED();
    QStringList shown;
    // Filtered rows come in the pool's order, so the model's pool order must match exactly.
    for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records))
        shown << names.value(r.sysId.toUpper());
    QStringList expected;
    // Titles changed in the editing steps count too. c1's new title still holds "通知".
    for (const Rec& r : qAsConst(model.files.pool)) {
        if (r.v.value(QStringLiteral("题名")).contains(QStringLiteral("通知")))
            expected << names.value(r.id);
    }
    QCOMPARE(shown, expected);
    panel->findChild<QToolButton*>(QStringLiteral("cancelfilter_toolButton"))->click();
    // Cancelling the filter reloads the whole pool.
    QCOMPARE(tab->levelData->records.size(), model.files.pool.size());
    // Filtering must write nothing.
    checkStore(QStringLiteral("收集:筛选"));
}

void TestFirstHour::collectionArchive()
{
    DasjContentPanel* panel = collection();
    QVERIFY(panel);
    DasjContentPanelTabData* tab = panel->currentTab();
    auto archive = [&](const QStringList& which) {
        select(tab->tableView, tab->levelData, which);
        desk->expect("DasjMoveToArchiveDialog", [](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("nd_lineEdit"))->setText(QStringLiteral("2016"));
            auto* period = d->findChild<QComboBox*>(QStringLiteral("bgqx_comboBox"));
            period->setCurrentIndex(period->findText(QStringLiteral("永久")));
            d->findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
            return d->result();
        });
        panel->findChild<QToolButton*>(QStringLiteral("enterArchives_toolButton"))->click();
        ANSWERED();
        // The success message counts the records archived.
        QCOMPARE(desk->boxes, QStringList{QStringLiteral("提示|成功归档[%1]件").arg(which.size())});
        desk->boxes.clear();
        // Each record gets the fonds number, year and period and goes to the end of the arranged zone.
        for (int i = 0; i < model.files.pool.size();) {
            if (!which.contains(names.value(model.files.pool.at(i).id))) {
                ++i;
                continue;
            }
            Rec r = model.files.pool.takeAt(i);
            r.collection = false;
            model.files.arranged.append(r);
            // Archiving recomputes the number from the arranged zone and fills and combines, since
            // the arranged level does both.
            writeFile(model.files.arranged.last(),
                      {{QStringLiteral("全宗号"), fonds},
                       {QStringLiteral("年度"), QStringLiteral("2016")},
                       {QStringLiteral("保管期限"), QStringLiteral("永久")}},
                      false, false);
        }
    };
    archive({QStringLiteral("c1")});
    checkStore(QStringLiteral("收集:归档一件"));
    archive({QStringLiteral("m1"), QStringLiteral("i1"), QStringLiteral("i2"), QStringLiteral("i3"),
             QStringLiteral("i4"), QStringLiteral("i5")});
    checkStore(QStringLiteral("收集:归档多件"));
    // All seven records have left the pool.
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("totalrecordslabel"))->text(), QStringLiteral("共0条"));
    const QString label = panel->findChild<QLabel*>(QStringLiteral("selectedrecordslabel"))->text();
    QCOMPARE(label, QStringLiteral("已选择0条"));
    // The page's form, filter and archiving dialogs ran through the exec seam.
    const QStringList outside = desk->polled;
    desk->polled.clear();
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join('/')));
}

void TestFirstHour::arrangementAddWithFile()
{
    show(QStringLiteral("dazl|"));
    chooseCategory(fx.window->context()->moduleWidget);
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The arrangement tab opens on every record archived so far.
    QCOMPARE(tab->levelData->records.size(), model.files.arranged.size());
    grab(fx.window.data(), QStringLiteral("arrangement"));

    // A scanned notice as a PDF with text.
    const QString pdf = sourceDir + QStringLiteral("扫描件.pdf");
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 24));
        painter.drawText(QRect(200, 200, 8000, 1000), QStringLiteral("扫描件通知正文"));
    }
    const QMap<QString, QString> typed{{QStringLiteral("年度"), QStringLiteral("2016")},
                                       {QStringLiteral("保管期限"), QStringLiteral("永久")},
                                       {QStringLiteral("机构(问题)"), QStringLiteral("办公室")},
                                       {QStringLiteral("题名"), QStringLiteral("扫描件通知")},
                                       {QStringLiteral("责任者"), QStringLiteral("办公室")}};
    // The form's add-file button takes this path from the queue.
    desk->paths << pdf;
    QStringList outside;
    desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(d);
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            form->fieldEditor(fileLevel.idOf.value(it.key()))->setValue(it.value());
        form->on_files_add_pushButton_clicked();
        grab(form, QStringLiteral("entryform-arrangement"));
        // As it opens on the screen: its save and clear buttons inside the screen's free area.
        form->setProperty("grabbed", true);
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->show();
        QCoreApplication::processEvents();
        // Measured in global coordinates against the screen's available area, with the form laid
        // out offscreen.
        const QRect area = form->screen()->availableGeometry();
        for (const char* name : {"save_pushButton", "new_pushButton"}) {
            const QWidget* b = form->findChild<QWidget*>(QLatin1String(name));
            const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (!area.contains(at))
                outside << QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                               .arg(QLatin1String(name))
                               .arg(at.x())
                               .arg(at.y())
                               .arg(at.width())
                               .arg(at.height())
                               .arg(area.width())
                               .arg(area.height());
        }
        form->hide();
        form->setProperty("grabbed", false);
        // The form is saved after the measuring, so a button found outside still leaves a stored
        // record to compare.
        form->on_save_pushButton_clicked();
        return int(QDialog::Accepted);
    });
    panel->findChild<QToolButton*>(QStringLiteral("add_toolButton"))->click();
    ANSWERED();
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join('/')));
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    QCOMPARE(tab->levelData->records.size(), model.files.arranged.size() + 1);
    // The new record is the last row loaded.
    name(tab->levelData->records.last().sysId, QStringLiteral("a1"));

    Rec r = newRec(ids.value(QStringLiteral("a1")), false);
    model.files.arranged.append(r);
    QMap<QString, QString> written = typed;
    written.insert(QStringLiteral("全宗号"), fonds);
    // No number is given, so it takes the next in the office group after 0001 to 0004: 件号 0005 and
    // 档号 "Z109-2016-Y-BGS-0005".
    writeFile(model.files.arranged.last(), written, false, true);
    Rec& a1 = model.files.arranged.last();
    // The attached file is stored under the archive number with "_0001" and the original suffix.
    const QString stored = a1.v.value(QStringLiteral("档号")) + QStringLiteral("_0001.pdf");
    a1.files = QStringList{stored};
    a1.v[QStringLiteral("(电子文件数)")] = QStringLiteral("1");
    model.disk << stored;
    model.disk.sort();
    checkStore(QStringLiteral("整理:添加带电子文件"));
    // The stored copy must be byte for byte the source PDF.
    QCOMPARE(ShellTestKit::readFile(fx.dataDir + QStringLiteral("files/") + categoryName + QLatin1Char('/') + stored),
             ShellTestKit::readFile(pdf));
}

void TestFirstHour::arrangementRenumber()
{
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The minutes have no organisation: the form's archive number, made again
    // when a part of it is typed, is the one the store keeps.
    select(tab->tableView, tab->levelData, {QStringLiteral("m1")});
    QString preview;
    desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(d);
        form->fieldEditor(fileLevel.idOf.value(QStringLiteral("年度")))->setValue(QStringLiteral("2016"));
        // Read right after 年度 is typed, before saving, so it is the form's own preview of the
        // archive number.
        preview = form->fieldEditor(fileLevel.idOf.value(QStringLiteral("档号")))->value;
        form->on_save_pushButton_clicked();
        return int(QDialog::Accepted);
    });
    panel->findChild<QToolButton*>(QStringLiteral("edit_toolButton"))->click();
    ANSWERED();
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    {
        // Every field of the form is written again: nothing changes.
        Rec* minutes = rec(QStringLiteral("m1"));
        QMap<QString, QString> fields;
        // Every column goes back in, including 档号 and 件号. writeFile drops the combined value, and
        // derive recomputes the number, which for m1, alone in its group with no organisation,
        // comes out the same.
        for (const QString& column : qAsConst(fileLevel.ids))
            fields.insert(fileLevel.nameOf.value(column), minutes->v.value(fileLevel.nameOf.value(column)));
        writeFile(*minutes, fields, false, false);
        checkStore(QStringLiteral("整理:编辑"));
        // The preview must equal what the store rebuilt.
        QCOMPARE(preview, minutes->v.value(QStringLiteral("档号")));
    }

    QStringList all;
    for (const Rec& r : qAsConst(model.files.arranged))
        all << names.value(r.id);
    // Renumbering, zero filling and combining each run over every arranged record.
    for (const char* button : {"makeZiZhengNie_toolButton", "makeFillZero_toolButton", "makeCombine_toolButton"}) {
        select(tab->tableView, tab->levelData, all);
        panel->findChild<QToolButton*>(QLatin1String(button))->click();
        // Each button raises exactly two messages, the last starting with "成功|".
        QCOMPARE(desk->boxes.size(), 2);
        QVERIFY2(desk->boxes.last().startsWith(QStringLiteral("成功|")), qPrintable(desk->boxes.join('/')));
        desk->boxes.clear();
        // The numbers were consistent: renumbering in order finds the same ones.
        renumber(all);
        checkStore(QStringLiteral("整理:") + QLatin1String(button));
    }
}

void TestFirstHour::arrangementUploadAndAttach()
{
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // Scanned texts named by archive number, in a folder of their own.
    const QString upload = sourceDir + QStringLiteral("上传/");
    const QMap<QString, QByteArray> texts{{QStringLiteral("i1"), QByteArray("年度工作要点全文：档案检查安排")},
                                          {QStringLiteral("i2"), QByteArray("人事任免全文：任命通知")}};
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        // The file names copy the archive numbers as they are now, such as "...-0002_0001.txt" for
        // i1, so attaching can match them.
        const QString stored = rec(it.key())->v.value(QStringLiteral("档号")) + QStringLiteral("_0001.txt");
        QVERIFY(ShellTestKit::writeFile(upload + stored, it.value()));
    }
    // The upload asks for a folder, taken from the path queue.
    desk->paths << upload;
    panel->findChild<QToolButton*>(QStringLiteral("uploadFiles_toolButton"))->click();
    QCOMPARE(desk->boxes, QStringList{QStringLiteral("提示|共拷贝电子文件：2件")});
    desk->boxes.clear();
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        model.disk << rec(it.key())->v.value(QStringLiteral("档号")) + QStringLiteral("_0001.txt");
    model.disk.sort();
    checkStore(QStringLiteral("整理:上传"));

    select(tab->tableView, tab->levelData, texts.keys());
    panel->findChild<QToolButton*>(QStringLiteral("attachFiles_toolButton"))->click();
    // Attaching links two records with one file each.
    QCOMPARE(desk->boxes, QStringList{QStringLiteral("成功|挂接目录[2]条，共计电子文件[2]件")});
    desk->boxes.clear();
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        Rec* r = rec(it.key());
        // Attaching records the file row and the count. The files on disk stay as uploaded.
        r->files = QStringList{r->v.value(QStringLiteral("档号")) + QStringLiteral("_0001.txt")};
        r->v[QStringLiteral("(电子文件数)")] = QStringLiteral("1");
    }
    checkStore(QStringLiteral("整理:批量挂接"));
    // The reload after attaching leaves no stale selection behind.
    const QString label = panel->findChild<QLabel*>(QStringLiteral("selectedrecordslabel"))->text();
    const QString selected = QStringLiteral("已选择%1条").arg(tab->selectedRows().size());
    // The label must show the size of the selection the tab holds after reloading.
    QCOMPARE(label, selected);
    // Indexing is offered only with records to index.
    const bool offered = panel->findChild<QToolButton*>(QStringLiteral("makefullsearchIndex_toolButton"))->isEnabled();
    QCOMPARE(offered, !tab->selectedRows().isEmpty());
}

void TestFirstHour::arrangementFullTextIndex()
{
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    QStringList all;
    for (const Rec& r : qAsConst(model.files.arranged))
        all << names.value(r.id);
    // Every arranged record is selected, but only a1, i1 and i2 have files, and the message counts
    // 3.
    select(tab->tableView, tab->levelData, all);
    panel->findChild<QToolButton*>(QStringLiteral("makefullsearchIndex_toolButton"))->click();
    // Indexing finishes after the click returns, so the step waits up to eventWaitMs for its two
    // messages.
    QTRY_COMPARE_WITH_TIMEOUT(desk->boxes.size(), 2, ShellTestKit::eventWaitMs);
    QCOMPARE(desk->boxes.last(), QStringLiteral("提示|建立全文索引:3条"));
    desk->boxes.clear();
    for (const QString& who : {QStringLiteral("a1"), QStringLiteral("i1"), QStringLiteral("i2")}) {
        rec(who)->indexed = true;
        // Each document holds the record's catalogue values as document() renders them, options by
        // name.
        model.documents.insert(ids.value(who), document(*rec(who)));
    }
    checkStore(QStringLiteral("整理:全文索引"));
}

void TestFirstHour::arrangementBoxing()
{
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    // The number asked for when a new box is made.
    desk->numbers << 1;
    QStringList quick;
    QString step;
    // step names the stage reached, so a stop is reported with where it happened. Each stage
    // checks its table first and rejects the dialog if the rows are missing.
    desk->expect("MakeInBoxDialog", [&](QDialog* d) {
        auto* dialog = qobject_cast<MakeInBoxDialog*>(d);
        // The dialog's tables show only the office's files of 2016 kept forever.
        queryOfficeFiles(d);
        grab(d, QStringLiteral("boxing"));
        auto* empty = d->findChild<QTableView*>(QStringLiteral("hehaoEmpty_tableView"));
        auto* boxes = d->findChild<QTableView*>(QStringLiteral("heHao_tableView"));
        auto* inBox = d->findChild<QTableView*>(QStringLiteral("hehaoInBox_tableView"));
        // The title column is found by header text, so the tables' column order does not matter.
        auto titleColumn = [](QTableView* t) {
            for (int c = 0; c < t->model()->columnCount(); ++c) {
                if (t->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("题名"))
                    return c;
            }
            return -1;
        };
        // Selects every row whose title is in titles and returns how many ranges were selected,
        // one per matching row.
        auto rowsOf = [&](QTableView* t, const QStringList& titles) {
            QItemSelection selection;
            for (int r = 0; r < t->model()->rowCount(); ++r) {
                if (titles.contains(t->model()->index(r, titleColumn(t)).data().toString()))
                    selection.select(t->model()->index(r, 0), t->model()->index(r, t->model()->columnCount() - 1));
            }
            t->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
            return selection.size();
        };
        // 新建: box 1.
        step = QStringLiteral("新建");
        d->findChild<QToolButton*>(QStringLiteral("newBox_toolButton"))->click();
        if (boxes->model()->rowCount() != 1)
            return int(QDialog::Rejected);
        boxes->selectRow(0);
        // The click slot is called directly, so the dialog loads box 1's contents.
        dialog->on_heHao_tableView_clicked(boxes->model()->index(0, 0));
        // 移入: the first notice and the work plan.
        step = QStringLiteral("移入");
        if (rowsOf(empty, {rec(QStringLiteral("c1"))->v.value(QStringLiteral("题名")),
                           rec(QStringLiteral("i1"))->v.value(QStringLiteral("题名"))})
            != 2)
            return int(QDialog::Rejected);
        d->findChild<QToolButton*>(QStringLiteral("moveInBox_toolButton"))->click();
        // 移出: the work plan again.
        step = QStringLiteral("移出");
        if (rowsOf(inBox, {rec(QStringLiteral("i1"))->v.value(QStringLiteral("题名"))}) != 1)
            return int(QDialog::Rejected);
        // The work plan leaves the box again, so only the first notice stays in box 1.
        d->findChild<QToolButton*>(QStringLiteral("moveOutBox_toolButton"))->click();
        // 快速组盒: the first two files without a box into box 2.
        step = QStringLiteral("快速组盒");
        if (empty->model()->rowCount() < 2)
            return int(QDialog::Rejected);
        // The first two rows without a box are recorded by title for the model before the quick
        // boxing changes the table.
        for (int r = 0; r < 2; ++r)
            quick << empty->model()->index(r, titleColumn(empty)).data().toString();
        d->findChild<QLineEdit*>(QStringLiteral("startRow_lineEdit"))->setText(QStringLiteral("1"));
        d->findChild<QLineEdit*>(QStringLiteral("endRow_lineEdit"))->setText(QStringLiteral("2"));
        d->findChild<QLineEdit*>(QStringLiteral("makebox_lineEdit"))->setText(QStringLiteral("2"));
        d->findChild<QToolButton*>(QStringLiteral("makbox_toolButton"))->click();
        step.clear();
        // Every change was saved as it was made, so the dialog is closed without anything left to
        // save.
        d->reject();
        return int(QDialog::Rejected);
    });
    panel->findChild<QToolButton*>(QStringLiteral("makeInBox_toolButton"))->click();
    ANSWERED();
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    desk->boxes.clear();
    // Any unused number is dropped.
    desk->numbers.clear();

    // Two boxes of the office's files of 2016, forever.
    auto addBox = [&](const QString& number) {
        Rec box;
        for (const QString& column : boxLevel.ids)
            box.v.insert(boxLevel.nameOf.value(column), QString());
        box.v.insert(QStringLiteral("(电子文件数)"), QStringLiteral("0"));
        model.boxes.arranged.append(box);
        // Both boxes get the same group values and keep their given numbers, so box 1 is stored as
        // "001" and box 2 as "002".
        writeBox(model.boxes.arranged.last(), {{QStringLiteral("全宗号"), fonds},
                                               {QStringLiteral("年度"), QStringLiteral("2016")},
                                               {QStringLiteral("保管期限"), QStringLiteral("永久")},
                                               {QStringLiteral("机构(问题)"), QStringLiteral("办公室")},
                                               {QStringLiteral("盒号"), number}});
    };
    auto boxFile = [&](const QString& title, const QString& number) {
        for (Rec& r : model.files.arranged) {
            if (r.v.value(QStringLiteral("题名")) == title)
                r.v[QStringLiteral("盒号")] = number.isEmpty() ? number : padded(number, 3);
        }
    };
    const bool done = step.isEmpty();
    if (!done)
        qWarning() << "boxing stopped at" << step;
    // The model is updated whether or not the dialog reached the end. A stop is reported only
    // after the box ids are named.
    addBox(QStringLiteral("1"));
    boxFile(rec(QStringLiteral("c1"))->v.value(QStringLiteral("题名")), QStringLiteral("1"));
    boxFile(rec(QStringLiteral("i1"))->v.value(QStringLiteral("题名")), QString());
    addBox(QStringLiteral("2"));
    for (const QString& title : qAsConst(quick))
        boxFile(title, QStringLiteral("2"));
    // The boxes' ids come from the store.
    const Store now = stored();
    // The model's boxes have no ids until now: they are taken from the stored boxes by position
    // and named box1, box2.
    for (int i = 0; i < model.boxes.arranged.size() && i < now.boxes.arranged.size(); ++i) {
        model.boxes.arranged[i].id = now.boxes.arranged.at(i).id;
        name(now.boxes.arranged.at(i).id, QStringLiteral("box%1").arg(i + 1));
    }
    QVERIFY2(done, qPrintable(QStringLiteral("boxing stopped at ") + step));
    checkStore(QStringLiteral("整理:组盒"));
}

void TestFirstHour::arrangementMoveRecords()
{
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The last notice of the office moved to the row of the first notice.
    int targetRow = -1;
    for (int row = 0; row < tab->levelData->records.size(); ++row) {
        if (names.value(tab->levelData->records.at(row).sysId.toUpper()) == QLatin1String("c1"))
            targetRow = row;
    }
    QVERIFY(targetRow >= 0);
    select(tab->tableView, tab->levelData, {QStringLiteral("i5")});
    // The target row is given 1-based through the number input.
    desk->numbers << targetRow + 1;
    panel->findChild<QToolButton*>(QStringLiteral("adjustOrder_toolButton"))->click();
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    // Moved up, it takes the target's place in the zone's order; its group is
    // renumbered in the new order.
    int from = -1;
    int to = -1;
    for (int i = 0; i < model.files.arranged.size(); ++i) {
        const QString who = names.value(model.files.arranged.at(i).id);
        if (who == QLatin1String("i5"))
            from = i;
        if (who == QLatin1String("c1"))
            to = i;
    }
    // i5 must come after c1 and move up.
    QVERIFY(from > to && to >= 0);
    // The model moves i5 to c1's place: i5, c1, m1, i1, and so on.
    model.files.arranged.move(from, to);
    QStringList group;
    for (const Rec& r : qAsConst(model.files.arranged)) {
        // The group is picked by the stored code of the office, not by its name.
        if (r.v.value(QStringLiteral("机构(问题)")) == QStringLiteral("BGS"))
            group << names.value(r.id);
    }
    // In the new order, i5 becomes 0001, c1 0002, i1 0003, i4 0004 and a1 0005. File rows keep the
    // names they were attached under.
    renumber(group);
    for (const QString& who : qAsConst(group)) {
        // Only records that already have a document get it rebuilt with their new archive numbers.
        // No document is added.
        if (model.documents.contains(ids.value(who)))
            model.documents[ids.value(who)] = document(*rec(who));
    }
    // Renumbering brings the index documents' catalogue values up to date.
    checkStore(QStringLiteral("整理:调整顺序"));
}

void TestFirstHour::arrangementExportAndReimport()
{
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The financial report alone: filtered, exported, deleted and imported again.
    filterTitles(panel, QStringLiteral("财务"));
    // Only the financial report's title holds "财务".
    QCOMPARE(tab->levelData->records.size(), 1);
    const QString sheet = sourceDir + QStringLiteral("导出.xlsx");
    // The export takes its file from the queue, and the re-import below takes the same path again.
    desk->paths << sheet;
    panel->findChild<QToolButton*>(QStringLiteral("exportWPS_toolButton"))->click();
    QCOMPARE(desk->boxes, QStringList{QStringLiteral("提示|导出档案目录：1条")});
    desk->boxes.clear();
    checkStore(QStringLiteral("整理:导出"));

    select(tab->tableView, tab->levelData, {QStringLiteral("i4")});
    panel->findChild<QToolButton*>(QStringLiteral("delete_toolButton"))->click();
    // The delete question is cleared unchecked.
    desk->boxes.clear();
    // A copy taken before the delete, used below as the re-imported record's values.
    Rec report = *rec(QStringLiteral("i4"));
    // The record stays in place in the model's order, marked deleted, as stored() reads it.
    rec(QStringLiteral("i4"))->deleted = true;
    checkStore(QStringLiteral("整理:删除"));

    // The filter is cancelled first, so the import sees the whole catalogue.
    panel->findChild<QToolButton*>(QStringLiteral("cancelfilter_toolButton"))->click();
    desk->paths << sheet;
    desk->expect("ImportArchiveItemsMatchDialog", [](QDialog* d) {
        QMetaObject::invokeMethod(d, "on_ok_pushButton_clicked");
        return d->result();
    });
    panel->findChild<QToolButton*>(QStringLiteral("importWPS_toolButton"))->click();
    ANSWERED();
    QCOMPARE(desk->boxes, QStringList{QStringLiteral("提示|导入档案目录：1条")});
    desk->boxes.clear();
    // Back at the end of the zone with every value it had, as a new record without files.
    const Store now = stored();
    QVERIFY(!now.files.arranged.isEmpty());
    // The re-imported record is the last of the arranged zone.
    const QString id = now.files.arranged.last().id;
    name(id, QStringLiteral("i4'"));
    report.id = id;
    report.indexed = false;
    // It keeps every value it had, 件号, 档号 and 盒号 included, but no file rows, no file count and no
    // index flag.
    report.files.clear();
    report.v[QStringLiteral("(电子文件数)")] = QStringLiteral("0");
    model.files.arranged.append(report);
    checkStore(QStringLiteral("整理:重新导入"));
}

void TestFirstHour::reportPrintedToPdf()
{
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    panel->refresh(true, 1);
    const QString pdf = sourceDir + QStringLiteral("目录.pdf");
    desk->expect("ReportSelectDialog", [](QDialog* d) {
        d->findChild<QRadioButton*>(QStringLiteral("all_radioButton"))->click();
        d->findChild<QPushButton*>(QStringLiteral("Ok_pushButton"))->click();
        return d->result();
    });
    desk->expect("ReportDialog", [&](QDialog* d) {
        // The report dialog's paint slot draws straight into a PDF printer, and the dialog is then
        // rejected without showing.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        qobject_cast<ReportDialog*>(d)->on_previewdlg_paintRequested(&printer);
        return int(QDialog::Rejected);
    });
    // Only c1 is selected, but "all" is chosen in the selection dialog, so the report covers the
    // whole list.
    select(tab->tableView, tab->levelData, {QStringLiteral("c1")});
    panel->findChild<QToolButton*>(QStringLiteral("print_toolButton"))->click();
    ANSWERED();
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    PdfDocument paper;
    QVERIFY(paper.load(pdf));
    QString text;
    for (int p = 0; p < paper.pageCount(); ++p)
        text += paper.pageText(p);
    // Whitespace is removed from the extracted text, so line breaks inside a printed cell do not
    // break a match.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    // Every current record with its archive number and title, in the list's order.
    int at = 0;
    for (const VeskArchiveLevelRecordData& record : qAsConst(tab->levelData->records)) {
        const Rec* r = model.files.find(record.sysId);
        QVERIFY(r && !r->deleted);
        const QString number = r->v.value(QStringLiteral("档号"));
        // Each archive number is searched from the previous one's position on, so the numbers must
        // appear in the list's order. Titles only need to appear somewhere.
        const int found = text.indexOf(number, at);
        QVERIFY2(found >= 0, qPrintable(number + QStringLiteral(" printed in order")));
        QString title = r->v.value(QStringLiteral("题名"));
        title.remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY2(text.contains(title), qPrintable(title));
        at = found;
    }
    checkStore(QStringLiteral("报表"));
}

void TestFirstHour::searchesFindAndOpen()
{
    VeskCategoryTreeViewModel* tree = fx.window->context()->business->getCategoryTreeViewModel();
    // Makes the category tree checkable and ticks this category, so the searches cover it.
    auto tick = [&]() {
        tree->setCheckable(true);
        tree->setData(CategoryCopies::treeIndex(tree, categoryId), Qt::Checked, Qt::CheckStateRole);
    };
    // Catalogue search: the current arranged records whose title holds the word.
    show(QStringLiteral("dajs|"));
    auto* catalogue = qobject_cast<DAJS_Widget*>(fx.window->context()->moduleWidget);
    QVERIFY(catalogue);
    tick();
    catalogue->contentPanel->findChild<QLineEdit*>(QStringLiteral("key_lineEdit"))->setText(QStringLiteral("通知"));
    catalogue->contentPanel->on_search_toolButton_clicked();
    QStringList found;
    for (int row = 0; row < catalogue->contentPanel->model.rowCount(); ++row) {
        int levelRow = -1;
        // Maps each result row to its level data and the record's row there.
        VeskArchiveLevelData* data = catalogue->contentPanel->model.getleveldata(row, levelRow, nullptr);
        found << names.value(data->records.at(levelRow).sysId.toUpper());
    }
    // Both lists are sorted, so only the set of hits matters, not their order.
    found.sort();
    QStringList expected;
    for (const Rec& r : qAsConst(model.files.arranged)) {
        // Deleted records must not be found, and pool records are not expected.
        if (!r.deleted && r.v.value(QStringLiteral("题名")).contains(QStringLiteral("通知")))
            expected << names.value(r.id);
    }
    expected.sort();
    QCOMPARE(found, expected);
    grab(fx.window.data(), QStringLiteral("catalogue-search"));
    // Double-clicking the first hit opens one record through the hook, and it must be one of the
    // expected hits.
    catalogue->contentPanel->on_tableView_doubleClicked(catalogue->contentPanel->model.index(0, 2));
    QCOMPARE(desk->opened.size(), 1);
    QVERIFY(expected.contains(names.value(desk->opened.last().toUpper())));

    // Full-text search: the attached text of the work plan.
    show(QStringLiteral("dajsfull|"));
    auto* fullText = qobject_cast<DAJSFULL_Widget*>(fx.window->context()->moduleWidget);
    QVERIFY(fullText);
    tick();
    fullText->contentPanel->findChild<QLineEdit*>(QStringLiteral("key_lineEdit"))
        ->setText(QStringLiteral("档案检查安排"));
    fullText->contentPanel->on_search_toolButton_clicked();
    const DajsFullContentModel& hits = fullText->contentPanel->model;
    QCOMPARE(hits.rowCount(), 1);
    QCOMPARE(hits.getRecord(0).recordId.toUpper(), ids.value(QStringLiteral("i1")));
    grab(fx.window.data(), QStringLiteral("fulltext-search"));
    // The hit shows the record's archive number as it is now.
    const QString shown = hits.index(0, 2).data().toString();
    // After the move the work plan is 0003, while its file keeps the 0002 name. The hit must show
    // the current archive number.
    QCOMPARE(shown, rec(QStringLiteral("i1"))->v.value(QStringLiteral("档号")));
    fullText->contentPanel->on_tableView_doubleClicked(hits.index(0, 6));
    QCOMPARE(desk->opened.size(), 2);
    QCOMPARE(desk->opened.last().toUpper(), ids.value(QStringLiteral("i1")));
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    checkStore(QStringLiteral("检索"));
}

void TestFirstHour::backupChangeRestore()
{
    show(QStringLiteral("xtsz|"));
    auto* page = qobject_cast<XTSZ_Widget*>(fx.window->context()->moduleWidget);
    QVERIFY(page);
    auto* panel = page->findChild<XtszContentPanel*>();
    const QString folder = fx.tmp.path() + QStringLiteral("/一键备份");
    // The backup asks for a folder, and the same folder is queued again for the restore.
    desk->paths << folder;
    panel->findChild<QAbstractButton*>(QStringLiteral("oneKeyBackup_toolButton"))->click();
    // The backup raises one message, starting with "提示|备份成功".
    QCOMPARE(desk->boxes.size(), 1);
    QVERIFY2(desk->boxes.first().startsWith(QStringLiteral("提示|备份成功")), qPrintable(desk->boxes.first()));
    desk->boxes.clear();
    checkStore(QStringLiteral("一键备份"));
    // A copy of the model as backed up, put back once the restore succeeds.
    const Store backedUp = model;

    // A change: the scanned notice is deleted on the arrangement page.
    show(QStringLiteral("dazl|"));
    chooseCategory(fx.window->context()->moduleWidget);
    DazlAndDalyContentPanel* arranging = arrangement();
    QVERIFY(arranging);
    select(arranging->currentTab()->tableView, arranging->currentTab()->levelData, {QStringLiteral("a1")});
    arranging->findChild<QToolButton*>(QStringLiteral("delete_toolButton"))->click();
    desk->boxes.clear();
    rec(QStringLiteral("a1"))->deleted = true;
    // Deleting takes the record out of the index: its flag clears and its document goes.
    rec(QStringLiteral("a1"))->indexed = false;
    model.documents.remove(ids.value(QStringLiteral("a1")));
    checkStore(QStringLiteral("备份后删除"));

    show(QStringLiteral("xtsz|"));
    page = qobject_cast<XTSZ_Widget*>(fx.window->context()->moduleWidget);
    panel = page->findChild<XtszContentPanel*>();
    desk->paths << folder;
    // Restoring may show more than one message, and only the last must report success.
    panel->findChild<QAbstractButton*>(QStringLiteral("oneKeyRestore_toolButton"))->click();
    QVERIFY2(!desk->boxes.isEmpty() && desk->boxes.last().startsWith(QStringLiteral("提示|还原成功")),
             qPrintable(desk->boxes.join('/')));
    desk->boxes.clear();
    // Everything is expected back as it was: a1 current and indexed with its document.
    model = backedUp;
    checkStore(QStringLiteral("一键还原"));
}

// A catalogue larger than one page: a record beyond the page shown is indexed,
// and a record inserted before the first of its group on the page renumbers
// the whole group, the index document of the far record included.
void TestFirstHour::arrangementInsertInALargeLevel()
{
    Business* business = fx.window->context()->business;
    // The file level (level 2) of this category in the business data. Seeding writes through it.
    BuVeskArchiveCategoryLevelData* files = CategoryLookup::level(business->archiveData, categoryId, 2);
    QVERIFY(files);
    // A handed-over catalogue of 5,001 numbered items of the business office, 2017.
    const int count = 5001;
    QList<QStringList> rows;
    for (int i = 1; i <= count; ++i) {
        const QString number = padded(QString::number(i), 4);
        // Each row carries its own item number and archive number, e.g. i = 12 gives 件号 "0012" and
        // "Z109-2017-Y-YWK-0012".
        rows.append({fonds, QStringLiteral("2017"), QStringLiteral("永久"), QStringLiteral("业务科"), number,
                     QStringLiteral("%1-2017-Y-YWK-%2").arg(fonds, number), QStringLiteral("批次文件%1").arg(i)});
    }
    QVERIFY(RecordSeeding::importRows(business, files,
                                      {QStringLiteral("全宗号"), QStringLiteral("年度"), QStringLiteral("保管期限"),
                                       QStringLiteral("机构(问题)"), QStringLiteral("件号"), QStringLiteral("档号"),
                                       QStringLiteral("题名")},
                                      rows));
    const Store now = stored();
    // The seeded rows are added after every existing arranged record.
    QCOMPARE(now.files.arranged.size(), model.files.arranged.size() + count);
    for (int i = 1; i <= count; ++i) {
        // The last count records of the zone are the seeded ones, named b1 to b5001 in order.
        const Rec& r = now.files.arranged.at(now.files.arranged.size() - count - 1 + i);
        name(r.id, QStringLiteral("b%1").arg(i));
        QCOMPARE(r.v.value(QStringLiteral("档号")),
                 QStringLiteral("%1-2017-Y-YWK-%2").arg(fonds, padded(QString::number(i), 4)));
        model.files.arranged.append(r);
    }
    // The last of them indexed, as an earlier run over its files left it.
    Rec* last = rec(QStringLiteral("b%1").arg(count));
    {
        // The document for the last record is written into the index directly, with CATID and AID
        // first, then the catalogue roles, then its text.
        FullSearchText index(MainWindow::m_appPath, fx.dataDir);
        QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID")};
        QStringList values{categoryId, last->id};
        for (const QString& field : document(*last).split(QLatin1Char('|'))) {
            fields << field.section(QLatin1Char('='), 0, 0);
            // Each "KEY=value" of the catalogue line is split at its first "=", so a value holding
            // "=" stays whole.
            values << field.section(QLatin1Char('='), 1);
        }
        QVERIFY(index.beginIndexWrite());
        QVERIFY(index.indexWrite(fields << QStringLiteral("TEXT"), values << QStringLiteral("批次末件的扫描全文")));
        QVERIFY(index.endIndexWrite(true));
    }
    // The record's index flag is set through the business layer, and an empty string means no
    // error.
    QCOMPARE(BuArchiveCategoryLevel(business->session(), files).updateFullSearchIndex({last->id}, true), QString());
    last->indexed = true;
    model.documents.insert(last->id, document(*last));
    checkStore(QStringLiteral("整理:大量目录"));

    show(QStringLiteral("dazl|"));
    chooseCategory(fx.window->context()->moduleWidget);
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    // The catalogue spans more than one page, and only the first page is loaded.
    QVERIFY(tab->totalCount > tab->pageSize);
    QCOMPARE(tab->levelData->records.size(), tab->pageSize);
    for (const VeskArchiveLevelRecordData& r : qAsConst(tab->levelData->records))
        QVERIFY(r.sysId.toUpper() != last->id);
    insertBefore(panel, QStringLiteral("b1"), QStringLiteral("b0"),
                 {{QStringLiteral("年度"), QStringLiteral("2017")},
                  {QStringLiteral("保管期限"), QStringLiteral("永久")},
                  {QStringLiteral("机构(问题)"), QStringLiteral("业务科")},
                  {QStringLiteral("题名"), QStringLiteral("补入批次之前的文件")}});
    // From the new record on, the group shifts up by one, so b5001 becomes 5002:
    // "Z109-2017-Y-YWK-5002".
    QCOMPARE(last->v.value(QStringLiteral("档号")), QStringLiteral("%1-2017-Y-YWK-%2").arg(fonds).arg(count + 1));
    checkStore(QStringLiteral("整理:大量目录中插入"));
}

void TestFirstHour::insertBefore(DazlAndDalyContentPanel* panel, const QString& before, const QString& newName,
                                 const QMap<QString, QString>& typed)
{
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    select(tab->tableView, tab->levelData, {before});
    // Inserting needs exactly one selected row.
    QCOMPARE(tab->selectedRows().size(), 1);
    // After the insert, the new record is read from the selected row's position in the reloaded
    // list.
    const int row = tab->selectedRows().first();
    desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(d);
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            form->fieldEditor(fileLevel.idOf.value(it.key()))->setValue(it.value());
        form->on_save_pushButton_clicked();
        return int(QDialog::Accepted);
    });
    panel->findChild<QToolButton*>(QStringLiteral("insert_toolButton"))->click();
    ANSWERED();
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    name(tab->levelData->records.at(row).sysId, newName);

    int at = -1;
    for (int i = 0; i < model.files.arranged.size() && at < 0; ++i) {
        if (names.value(model.files.arranged.at(i).id) == before)
            at = i;
    }
    QVERIFY(at >= 0);
    // The model puts the new record just before the chosen one.
    model.files.arranged.insert(at, newRec(ids.value(newName), false));
    QMap<QString, QString> written = typed;
    written.insert(QStringLiteral("全宗号"), fonds);
    // No number is given, so the new record takes the next number from the records before it: "1"
    // when it comes first in its group, as b0 does.
    writeFile(model.files.arranged[at], written, false, true);
    const Rec inserted = model.files.arranged.at(at);
    QStringList group;
    // Only current records from the insert point on that match the new record's stored group
    // values exactly are renumbered.
    for (int i = at; i < model.files.arranged.size(); ++i) {
        bool same = !model.files.arranged.at(i).deleted;
        for (const QString& c : numberingGroup)
            same = same && model.files.arranged.at(i).v.value(c) == inserted.v.value(c);
        if (same)
            group << names.value(model.files.arranged.at(i).id);
    }
    // If the record it was inserted before is not in the group, the typed values put the new
    // record in another group.
    QVERIFY(group.contains(before));
    // Renumbering walks the whole zone, so records of the group before the insert point still
    // raise the largest number.
    renumber(group);
    for (const QString& who : qAsConst(group)) {
        if (model.documents.contains(ids.value(who)))
            model.documents[ids.value(who)] = document(*rec(who));
    }
}

// Indexed records through more work: indexed again, the files of one edited
// in the form, a record inserted before another, a box renumbered, two of
// them and the inserted one deleted. After each step the index and the store
// are compared record by record: a document for each current flagged record,
// holding its values, and no other.
void TestFirstHour::arrangementIndexFollowsTheCatalogue()
{
    show(QStringLiteral("dazl|"));
    chooseCategory(fx.window->context()->moduleWidget);
    DazlAndDalyContentPanel* panel = arrangement();
    QVERIFY(panel);
    DazlAndDalyContentPanelTabData* tab = panel->currentTab();
    auto click = [&](const char* name) { panel->findChild<QToolButton*>(QLatin1String(name))->click(); };
    // Turns a stored code back into its shown name for typing into the form. An unknown code is
    // returned as it is.
    auto nameOf = [](const QString& column, const QString& code) {
        const QHash<QString, QString> options = optionCodes.value(column);
        for (auto it = options.cbegin(); it != options.cend(); ++it) {
            if (it.value() == code)
                return it.key();
        }
        return code;
    };

    // After the restore, the three records with files are indexed again.
    const QStringList indexed{QStringLiteral("a1"), QStringLiteral("i1"), QStringLiteral("i2")};
    select(tab->tableView, tab->levelData, indexed);
    click("makefullsearchIndex_toolButton");
    QTRY_COMPARE_WITH_TIMEOUT(desk->boxes.size(), 2, ShellTestKit::eventWaitMs);
    QCOMPARE(desk->boxes.last(), QStringLiteral("提示|建立全文索引:3条"));
    desk->boxes.clear();
    for (const QString& who : indexed) {
        rec(who)->indexed = true;
        model.documents.insert(ids.value(who), document(*rec(who)));
    }
    checkStore(QStringLiteral("索引:全文索引"));

    // A second file for the staff notice: named after its archive number, the
    // first one again under the number it has now; its document goes.
    const QString extra = sourceDir + QStringLiteral("补充说明.txt");
    QVERIFY(ShellTestKit::writeFile(extra, QByteArray("任命通知的补充说明")));
    desk->paths << extra;
    select(tab->tableView, tab->levelData, {QStringLiteral("i2")});
    desk->expect("ArchiveInputModifyShowDialog", [&](QDialog* d) {
        auto* form = qobject_cast<ArchiveInputModifyShowDialog*>(d);
        form->on_files_add_pushButton_clicked();
        form->on_save_pushButton_clicked();
        return int(QDialog::Accepted);
    });
    click("edit_toolButton");
    ANSWERED();
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    {
        Rec* staff = rec(QStringLiteral("i2"));
        // The current archive number, so after the earlier renumbering the old file is renamed
        // under it.
        const QString prefix = staff->v.value(QStringLiteral("档号")) + QLatin1Char('_');
        QCOMPARE(staff->files.size(), 1);
        // The old file leaves the disk list, and both files come back under the current number as
        // _0001 and _0002.
        model.disk.removeAll(staff->files.first());
        staff->files = QStringList{prefix + QStringLiteral("0001.txt"), prefix + QStringLiteral("0002.txt")};
        model.disk << staff->files;
        model.disk.sort();
        staff->v[QStringLiteral("(电子文件数)")] = QStringLiteral("2");
        // Changing a record's files takes it out of the index: its flag clears and its document
        // goes.
        staff->indexed = false;
        model.documents.remove(staff->id);
    }
    checkStore(QStringLiteral("索引:编辑电子文件"));

    // An insert before the work plan renumbers it and the rest of its group,
    // their documents with them.
    const Rec* plan = rec(QStringLiteral("i1"));
    // The new record gets the work plan's year, period and organisation, turned back into names,
    // so it joins the work plan's group and comes before it.
    insertBefore(
        panel, QStringLiteral("i1"), QStringLiteral("x1"),
        {{QStringLiteral("年度"), plan->v.value(QStringLiteral("年度"))},
         {QStringLiteral("保管期限"), nameOf(QStringLiteral("保管期限"), plan->v.value(QStringLiteral("保管期限")))},
         {QStringLiteral("机构(问题)"), nameOf(QStringLiteral("机构(问题)"), plan->v.value(QStringLiteral("机构(问题)")))},
         {QStringLiteral("题名"), QStringLiteral("补在工作要点之前的文件")}});
    checkStore(QStringLiteral("索引:插入"));

    // Box 2 becomes box 3, with the box numbers of its files.
    desk->numbers << 3;
    QString boxed;
    desk->expect("MakeInBoxDialog", [&](QDialog* d) {
        auto* dialog = qobject_cast<MakeInBoxDialog*>(d);
        queryOfficeFiles(d);
        auto* boxes = d->findChild<QTableView*>(QStringLiteral("heHao_tableView"));
        for (int r = 0; r < boxes->model()->rowCount(); ++r) {
            // Box 2 is found by the number shown in the first column, so "002" matches.
            if (boxes->model()->index(r, 0).data().toString().toInt() == 2) {
                boxes->selectRow(r);
                dialog->on_heHao_tableView_clicked(boxes->model()->index(r, 0));
                d->findChild<QToolButton*>(QStringLiteral("editBox_toolButton"))->click();
                boxed = QStringLiteral("renumbered");
            }
        }
        d->reject();
        return int(QDialog::Rejected);
    });
    click("makeInBox_toolButton");
    ANSWERED();
    QVERIFY2(desk->boxes.isEmpty(), qPrintable(desk->boxes.join('/')));
    QCOMPARE(boxed, QStringLiteral("renumbered"));
    desk->numbers.clear();
    // Box 2 and every current file numbered "002" become "003". Deleted files keep their old
    // number.
    rec(QStringLiteral("box2"))->v[QStringLiteral("盒号")] = QStringLiteral("003");
    for (Rec& r : model.files.arranged) {
        if (!r.deleted && r.v.value(QStringLiteral("盒号")) == QLatin1String("002"))
            r.v[QStringLiteral("盒号")] = QStringLiteral("003");
    }
    checkStore(QStringLiteral("索引:修改盒号"));

    // The work plan deleted alone, the scanned notice and the inserted record
    // together: their documents go, indexed or not.
    tab = arrangement()->currentTab();
    select(tab->tableView, tab->levelData, {QStringLiteral("i1")});
    click("delete_toolButton");
    // A single delete only asks for confirmation and raises no other message.
    QCOMPARE(desk->boxes, QStringList{QStringLiteral("提示|是否删除？")});
    desk->boxes.clear();
    select(tab->tableView, tab->levelData, {QStringLiteral("a1"), QStringLiteral("x1")});
    click("batchdelete_toolButton");
    // The batch delete finishes after the click returns. The step waits for its two messages, the
    // last reporting two records.
    QTRY_COMPARE_WITH_TIMEOUT(desk->boxes.size(), 2, ShellTestKit::eventWaitMs);
    QCOMPARE(desk->boxes.last(), QStringLiteral("成功|删除记录[2]条"));
    desk->boxes.clear();
    for (const QString& who : {QStringLiteral("i1"), QStringLiteral("a1"), QStringLiteral("x1")}) {
        // All three are deleted and unindexed with their documents gone, whether they had a
        // document or not.
        rec(who)->deleted = true;
        rec(who)->indexed = false;
        model.documents.remove(ids.value(who));
    }
    checkStore(QStringLiteral("索引:删除"));
}

// Runs the slots in order within one application object, so the window, hooks and model carry
// across them.
QTEST_MAIN(TestFirstHour)
#include "tst_firsthour.moc"
