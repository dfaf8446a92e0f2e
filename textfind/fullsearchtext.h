#ifndef FULLSEARCHTEXT_H
#define FULLSEARCHTEXT_H

#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

// The full-text index of the records' electronic files: one document per
// record, a list of named string fields. The field "AID" (record id) names the
// document, "CATID" its category, and the field "TEXT" is the indexed text;
// every field is stored and returned by search.
//
// The index is one SQLite database in the folder "fullsearchindex/" of the
// data directory, created on the first write. Each object is short-lived and
// used by one thread; any number of objects on any threads may use the same
// index at once. Writers (a batch from beginIndexWrite to endIndexWrite, and
// removeIndex) are serialised inside the process; searches neither wait for a
// writer nor see its open batch. No call throws: failures give false or an
// empty result.
class FullSearchText
{
public:
    // appPath: the program directory; dataPath: the data directory (a missing
    // trailing "/" is added). Nothing is opened yet.
    FullSearchText(const QString& appPath, const QString& dataPath);
    // Discards a batch that was begun and not ended.
    ~FullSearchText();

    FullSearchText(const FullSearchText&) = delete;
    FullSearchText& operator=(const FullSearchText&) = delete;

    // Removes every document whose field holds one of the values. Outside a
    // batch the removal is committed at once. Values without a document are
    // harmless. True when the index no longer holds such documents.
    bool removeIndex(const QString& field, const QStringList& values);

    // Replaces, in the documents of the records aids (field "AID"), the stored
    // values of the given fields by values[i] for aids[i]; "AID", "CATID" and
    // "TEXT" stay, and so does what a search finds. For catalogue values that
    // changed after indexing (a renumbering). Outside a batch the change is
    // committed at once. True when the documents now hold the values, also when
    // the index has no document of a record.
    bool updateFields(const QStringList& aids, const QStringList& fields, const QList<QStringList>& values);

    // Opens a write batch, creating the index when it is missing.
    bool beginIndexWrite();
    // Adds one document (field i holds value i) to the open batch, replacing
    // any document with the same "AID". False without an open batch, when the
    // lists differ in length or when "AID" is missing or empty.
    bool indexWrite(const QStringList& fields, const QStringList& values);
    // Ends the open batch: commit true makes its documents durable and
    // searchable, false discards them. True when the batch ended as asked;
    // false when no batch was open, or when the commit or a write of the batch
    // failed (nothing of the batch is then kept).
    bool endIndexWrite(bool commit);

    // Finds the documents of the given categories whose text holds every word
    // of the keyword. The keyword is split at white space (white space
    // between two Chinese characters or punctuation joins them); each word must
    // stand in the text as typed, ignoring letter case and full-width forms.
    // Each hit row holds the values of resultFields in that order, then the
    // value of textField when withText is true. Hits come ranked by how often
    // the words stand in the text, ties in the order in which the documents
    // were written, so pages of the same search fit together. start
    // is the first hit returned, count the number of hits (0: all). words,
    // when given, receives the words as typed, separated by single spaces;
    // total, when given, the number of all hits in those categories. An empty
    // keyword, an empty category list or a missing index give no hits and a
    // total of 0. secondFields is accepted for the callers' sake and unused.
    QList<QStringList> search(const QString& keyword, const QStringList& resultFields, const QStringList& secondFields,
                              const QString& textField, const QStringList& categoryIds, bool withText, QString* words,
                              int start, int count, int* total);

    // Writes a consistent copy of the index of dataPath into targetFolder (created
    // when missing) as one self-contained database file, through SQLite's online
    // backup: a batch being written meanwhile is neither waited for nor copied
    // half. The copy replaces an older one only once it is complete. Returns ""
    // on success, also when dataPath has no index (*copied then false), else the
    // reason for the user.
    static QString backupIndex(const QString& dataPath, const QString& targetFolder, bool* copied);
    // Replaces the content of the index of dataPath by the index kept in
    // sourceFolder, after checking it on a private copy; searches running
    // meanwhile see either the old or the new index whole. Waits a while for a
    // writer of this process to end its batch. Returns "" on success, also when
    // sourceFolder holds no index (*copied then false), else the reason for the
    // user; on failure the index is left as it was.
    static QString restoreIndex(const QString& sourceFolder, const QString& dataPath, bool* copied);
    // Checks the index kept in sourceFolder before anything is restored: ""
    // when it is an intact index of this system (its tables of the kind and
    // with the columns this index writes, not only their names), or when the
    // folder holds none (*present then false); else the reason for the user. The check runs on
    // a private copy in scratchFolder; the source is not changed. The checked
    // copy is kept for restoreIndex of the same folder on this thread, which
    // then restores it without checking again; releaseIndexBackup lets it go.
    static QString checkIndexBackup(const QString& sourceFolder, const QString& scratchFolder, bool* present);
    static void releaseIndexBackup();
    // Removes every document from the index of dataPath; "" on success, also
    // when there is no index, else the reason for the user.
    static QString clearIndex(const QString& dataPath);
    // True when the index of dataPath holds at least one document.
    static bool holdsDocuments(const QString& dataPath);
    // The name of the index database inside its folder.
    static QString indexFileName();

    // The index folder of a data directory ("fullsearchindex/" in it).
    static QString indexFolder(const QString& dataPath);
    // The words a keyword is searched for, as typed.
    static QStringList keywordWords(const QString& keyword);

private:
    bool open(bool create);
    bool lockWriter();
    void unlockWriter();
    bool exec(const char* sql);
    bool removeInTransaction(const QString& field, const QStringList& values);
    bool readHits(const QString& match, int words, const QStringList& resultFields, const QString& textField,
                  bool withText, int start, int count, QList<QStringList>& hits, int& found);

    struct Statements;
    Statements* statements();

    QString m_appPath;
    QString m_dataPath;
    sqlite3* m_db = nullptr;
    Statements* m_statements = nullptr;
    bool m_schemaReady = false;
    bool m_inBatch = false;
    bool m_batchFailed = false;
    int m_writerLocks = 0;
};

#endif // FULLSEARCHTEXT_H
