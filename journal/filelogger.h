#ifndef FILELOGGER_H
#define FILELOGGER_H

#include <QObject>
#include <QString>

// The operation log.
//
// The program makes one logger with the log folder at start-up; every logger made
// later with the default constructor writes into that folder. Each write() appends
// one whole line, from any thread:
//     yyyy-MM-dd hh:mm:ss <TAB> user <TAB> action <TAB> detail
// in UTF-8 to the month's file "yyyyMM.log" in the folder; when that file passes
// the size limit the month goes on in "yyyyMM.log.1", "yyyyMM.log.2", ...
// Control characters, tabs and backslashes in the three texts are written as
// escapes (\n, \t, \\, \u0085 ...), so no text can start a line of its own.
// A text longer than its field's bound (maxUserLength for user and action,
// maxDetailLength for detail) is cut there and marked with its full length, so
// that no text, whoever supplied it, makes a line large.
// Lines written before the folder is known are kept and written once it is; when
// the program ends without a folder (or too many lines wait), they go to the
// fallback folder instead, so that no line is lost.
class FileLogger : public QObject
{
    Q_OBJECT

public:
    explicit FileLogger(const QString& logDir, QObject* parent = nullptr);
    explicit FileLogger(QObject* parent = nullptr);
    ~FileLogger() override;

    void write(const QString& user, const QString& action, const QString& detail);

    // The folder every logger writes into ("" until the first logger with a folder).
    static QString logDirectory();
    // The folder for the lines written before a folder is known, used when none
    // follows (the program passes the log folder of its configuration directory).
    static void setFallbackDirectory(const QString& dir);
    // Writes the waiting lines into the fallback folder; nothing when a folder is
    // known or no fallback is set. The program calls it when it ends before a
    // folder was set.
    static void writePending();
    // Size after which a month goes on in the next numbered file (default 10 MiB).
    static void setMaxFileSize(qint64 bytes);
    static qint64 maxFileSize();
    // A text as it appears in a line.
    static QString escape(const QString& text);
    // The text cut to at most maxLength characters, with the mark of the cut.
    static QString bounded(const QString& text, int maxLength);

    static const int maxUserLength = 256;
    static const int maxDetailLength = 4096;
};

#endif // FILELOGGER_H
