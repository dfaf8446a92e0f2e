#ifndef FULLSEARCHTEXT_H
#define FULLSEARCHTEXT_H

#include <functional>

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
// used by one thread at a time; any number of objects on any threads and in
// any programs may use the same index at once. Writers (a batch from
// beginIndexWrite to endIndexWrite, removeIndex, updateFields) take the
// index's write lock, one at a time across every program on the data
// directory; searches neither wait for a writer nor see its open batch. No
// call throws: failures give false or an empty result, and lastError() the
// reason.
class FullSearchText
{
public:
    // appPath: the program directory; dataPath: the data directory (a missing
    // trailing "/" is added). Nothing is opened yet.
    FullSearchText(const QString& appPath, const QString& dataPath);
    // Discards a batch that was begun and not ended, lets the write lock go.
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
    // changed after indexing (a renumbering). Documents that already hold the
    // values are not written. Outside a batch the change is committed at once.
    // True when the documents now hold the values, also when the index has no
    // document of a record.
    bool updateFields(const QStringList& aids, const QStringList& fields, const QList<QStringList>& values);

    // Opens a write batch, creating the index when it is missing; waits a
    // few seconds for the write lock when another writer holds it.
    bool beginIndexWrite();
    // Adds one document (field i holds value i) to the open batch, replacing
    // any document with the same "AID". False without an open batch, when the
    // lists differ in length, when "AID" is missing or empty, or when the
    // document cannot be stored (a value past the database's limits, a full
    // disk): the former document of the record then stays as it was, and so
    // does the rest of the batch, unless the database gave up the whole batch
    // (then every later write and the commit fail).
    bool indexWrite(const QStringList& fields, const QStringList& values);
    // The same with the text given apart in UTF-8 (fields and values without
    // "TEXT"), the form the index keeps it in: a long text is written
    // without a copy or a conversion of its own.
    bool indexWrite(const QStringList& fields, const QStringList& values, const QByteArray& utf8Text);
    // Ends the open batch: commit true makes its documents durable and
    // searchable, false discards them. True when the batch ended as asked;
    // false when no batch was open, or when the commit failed or the database
    // gave up the batch (nothing of the batch is then kept).
    bool endIndexWrite(bool commit);

    // The index's write lock, shared by every program on the data directory
    // and every object of this one: held by this object until
    // releaseWriter() or its end, so that several batches and the caller's
    // own steps between them follow each other with no other writer in
    // between. Waits at most waitMs for it (0: not at all); then the
    // database's own lock is waited for at most databaseWaitMs (waitMs when
    // negative). A killed holder loses it at once. False when it is not held:
    // writerBusy() tells that another writer holds it.
    bool holdWriter(int waitMs, int databaseWaitMs = -1);
    void releaseWriter();
    // The last call that failed did so because another writer held the index.
    bool writerBusy() const;
    // The reason of the last failed call, for the user; "" when none failed.
    QString lastError() const;
    // The text that tells that another program holds the index.
    static QString busyText();

    // Searches of this object leave out the documents of these records.
    void hideDocuments(const QStringList& aids);
    // Whether the index database is there (it is made by the first batch).
    bool exists() const;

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
    // shownFolder: the folder's path as the user knows it, named in the error
    // (targetFolder when empty: it may be a handle's path); *cause: the
    // system's error number of a failure (EIO when the system gave none), 0
    // on success.
    static QString backupIndex(const QString& dataPath, const QString& targetFolder, bool* copied,
                               const QString& shownFolder = QString(), int* cause = nullptr);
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

    // Opens every database of the index (sqlite3_open_v2's arguments and
    // result): set by the program to open through the database's folder, so
    // that no depth of the data directory or a backup folder stops it; when
    // empty, sqlite3_open_v2 by the path.
    static int (*databaseOpener)(const QString& file, sqlite3** db, int flags);
    // For tests: called with each connection an object opens, after its own
    // settings (to lower the database's limits, for example).
    static void (*connectionHook)(sqlite3* db);

private:
    bool open(bool create);
    bool lockWriter(int waitMs);
    void unlockWriter();
    bool exec(const char* sql);
    bool fail(const QString& reason);
    bool failDatabase();
    struct Document
    {
        QString aid;
        QString catid;
        QString stored;     // the fields but the text
        QString body;       // the text,
        QByteArray bodyUtf8; // or in UTF-8 when utf8
        bool utf8 = false;
    };
    bool documentOf(const QStringList& fields, const QStringList& values, Document* document);
    bool insertDocument(const Document& document, bool* touched);
    bool writeDocument(const Document& document);
    bool closeChunk();
    // Runs change, which writes with this object's connection, as one whole:
    // inside a batch as a part of it (a failure undoes the part alone), else
    // in a transaction of its own. False, with the reason noted, when it
    // failed.
    bool changeAtOnce(const std::function<bool()>& change);
    bool hideInSearch();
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
    int m_lockFd = -1;      // the index folder, flock'ed while the write lock is held
    int m_writerLocks = 0;  // the calls and holds of this object that hold it
    bool m_holding = false; // holdWriter() counts as one of them
    int m_waitMs = 0;       // how long the holder waits for the database's lock
    bool m_busy = false;
    QString m_error;
    bool m_chunkOpen = false; // the batch's documents since its savepoint
    QList<Document> m_chunk;
    qint64 m_chunkCharacters = 0;
    QStringList m_hidden;
};

#endif // FULLSEARCHTEXT_H
