#ifndef BUINDEXFOLLOW_H
#define BUINDEXFOLLOW_H

#include <QList>
#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "progresscallback.h"

class FullSearchText;

// The full-text index follows the store. A change of the store that alters
// what records' index documents must hold (their catalogue values, their
// files, their being there at all) notes those records in the store, in the
// change's own transaction. Once the change is stored the notes are
// completed: each noted record's document is made to agree with the record
// as the store holds it then (current and flagged: its catalogue values
// rewritten where they differ; else removed), and exactly the notes completed
// are deleted. A kill at any moment, or another program holding the index,
// leaves notes that the next completion completes: after the next change, at
// login, before an index run and before a full-text search. Searches made
// meanwhile show what the store holds (see search()).
namespace BuIndexFollow {

// The catalogue fields of a document, in role order: archive number, year,
// retention period, organisation, title, author, date.
const QStringList& fields();
// The positions in a record's values of the level's columns of those roles
// (-1 where the level has none); the last column of a role wins.
QList<int> positions(const BuVeskArchiveCategoryLevelData* level);

// Inside the caller's open transaction: notes every record of ids, whose
// files (or whose being there) the change alters. "" or the reason.
QString noteFiles(const BuVeskArchiveCategoryLevelData* level, const QStringList& ids);
// Inside the caller's open transaction: notes the records of ids that are
// flagged as indexed, whose catalogue values the change may alter; reads
// nothing of the others. "" or the reason.
QString noteValues(const BuVeskArchiveCategoryLevelData* level, const QStringList& ids);

// "" when the settings of level's category as this program holds them are
// those the store holds now, else the refusal of a write made with them: the
// settings changed ("档案设置已被其他程序修改，请重新打开") or the category was
// removed ("档案门类已被删除，请重新打开"). Run it inside the transaction
// of the writes it guards.
QString checkSettings(const BuVeskArchiveCategoryLevelData* level);
// Inside the transaction of a settings save, once it is stored there: notes
// the current flagged records of each level whose documents the change
// alters, from the category's settings before the save and after it (both as
// the store holds them): every one of a level whose column of a catalogue
// field is another now (removed, replaced, given to another column, of
// another kind) or none, and those holding a stored value whose shown name
// changed (an option renamed, a list bound or unbound, a list column shown or
// hidden). Set-based, one statement per level or column. "" or the reason.
QString noteSettingsChange(const BuVeskArchiveCategoryData* before, const BuVeskArchiveCategoryData* after);

struct Completion
{
    QString error;     // "" when every note read was completed
    bool busy = false; // another writer held the index: nothing was done
    int completed = 0; // notes completed (and deleted)
};

// Completes the notes, all of them, without waiting: when another writer
// holds the index, the notes stay for the next completion. The documents are
// made with the settings the store holds (read afresh, whatever the user may
// see), never with the caller's tree: notes of a level whose settings another
// program changes meanwhile stay for the next completion; those of a table
// that is gone are completed by removing the documents, and those of a table
// of no category stay.
Completion complete(const BuVeskArchiveData& tree, const QString& dataPath);
// The same for a caller that holds the index's write lock through index
// (holdWriter), with no batch open. The notes are completed a few thousand at
// a time; after each such step callback (when given) is called with the
// notes completed so far, outside any transaction, and false stops there
// (the rest stays for the next completion).
Completion complete(const BuVeskArchiveData& tree, FullSearchText& index, ProgressCallback callback = nullptr,
                    void* context = nullptr);

// The start of an index run: takes the index's write lock through index,
// waiting a few seconds for another writer (callback, when given, is called
// meanwhile, so that a window paints), completes the notes and gives the
// mark after which notes of changed files are told to finishRun. "" or the
// reason the run cannot begin.
QString beginRun(const BuVeskArchiveData& tree, FullSearchText& index, qint64& mark,
                 ProgressCallback callback = nullptr, void* context = nullptr);
// The end of an index run of records of level, whose batch index holds open
// (with the write lock): written are the records whose documents the batch
// wrote, dropped those whose documents it removed. Notes them all, commits
// the batch, flags the written records that are current and whose files no
// other program changed since mark (they are given in flagged) and unflags
// the dropped ones, then completes the notes, which puts the records'
// current catalogue values into the new documents. A kill between any two
// steps leaves notes that make the next completion agree. The notes and the
// flags are written only while level's settings are those the store holds
// (checkSettings()): else the batch is rolled back, or, when the settings
// changed after its commit, no flag is written and the documents of records
// left unflagged go. "" or the reason (the batch is then rolled back when it
// was not committed). callback and context are the completions' (see
// complete()).
QString finishRun(const BuVeskArchiveData& tree, const BuVeskArchiveCategoryLevelData* level, FullSearchText& index,
                  const QStringList& written, const QStringList& dropped, qint64 mark, QStringList& flagged,
                  ProgressCallback callback = nullptr, void* context = nullptr);

// FullSearchText::search for a program holding tree: completes the notes
// first when it can; notes it cannot complete (another program writes the
// index) are honoured as the store holds their records: documents of
// records no longer current and flagged are left out, and the catalogue
// fields of the others come from the store.
QList<QStringList> search(const BuVeskArchiveData& tree, const QString& appPath, const QString& dataPath,
                          const QString& keyword, const QStringList& resultFields, const QStringList& secondFields,
                          const QString& textField, const QStringList& categoryIds, bool withText, QString* words,
                          int start, int count, int* total);

// For tests: called by name at each step between the writes of the store
// and of the index ("change stored", "completion committed", "run noted",
// "run committed", "run flagged").
extern void (*stepHook)(const char* step);
void step(const char* name);

} // namespace BuIndexFollow

#endif // BUINDEXFOLLOW_H
