#ifndef PDFPAGEREADER_H
#define PDFPAGEREADER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <memory>

class QProcess;

// A PDF opened and drawn in a worker process (the program "vesk-textworker"
// with "--draw", see PdfDrawWorker) for the file viewers: the GUI thread only
// sends requests and takes the answers as the event loop brings them, so a
// file that hangs or bloats the PDF library never stops the window. The
// worker is started with the first request and kept for the next ones (a
// thousand pages at most, which keeps it far within its processor time); a
// request that takes longer than the time limit, or a worker whose resident
// memory passes the cap, costs the worker, which is killed and started again
// with the next request.
//
// open(path) is answered by opened() or refused(path, -1); render(page, size)
// by rendered() or refused(path, page). A newer request supersedes an older
// one that is not answered yet: the older one is answered never, and a worker
// still busy with it a second after it was sent is replaced, so that the
// newer one is not held by a page that is slow to draw. The worker ends with
// the program, and lets a file go when the reader closes it.
class PdfPageReader : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        // The worker program; defaults to "vesk-textworker" beside the
        // running program.
        QString program;
        // Time limit for opening a file and for drawing a page, from the
        // request to its answer; a start of the worker, until it is ready,
        // has a limit of its own, as long.
        int timeLimitMs = 10000;
        // The worker's memory cap (its address space where the build allows,
        // and its resident memory, which this side watches).
        int memoryMegabytes = 768;
    };
    // The settings of the readers made from now on.
    static Settings& settings();

    explicit PdfPageReader(QObject* parent = nullptr);
    // Kills the worker.
    ~PdfPageReader() override;
    PdfPageReader(const PdfPageReader&) = delete;
    PdfPageReader& operator=(const PdfPageReader&) = delete;

    // Opens the file, closing the one open before; any request not answered
    // yet is dropped.
    void open(const QString& path);
    // Draws a page of the open file at size pixels (see fittedSize). Nothing
    // happens without an open file or for a page it does not have.
    void render(int page, const QSize& size);
    // The size of a page's picture fitted to area: the page's size in points
    // times min(area width / page width, area height / page height),
    // truncated (three times its size without an area); empty for a page the
    // file does not have.
    QSize fittedSize(int page, const QSize& area) const;
    // Forgets the open file and drops any request not answered yet; the
    // worker closes the file and stays for the next one.
    void close();

    // The open file, its pages and their sizes in points; empty until
    // opened() and after a refused open.
    QString path() const { return m_opened ? m_path : QString(); }
    int pageCount() const { return m_pages.size(); }
    QSizeF pageSize(int page) const { return m_pages.value(page); }
    // A request is waiting for its answer.
    bool isBusy() const;
    // The worker's process id, 0 when none runs.
    qint64 workerPid() const;
    // The highest resident memory seen of this reader's workers, in kilobytes.
    qint64 workerPeakKilobytes() const { return m_peakKilobytes; }

signals:
    void opened(int pageCount);
    void rendered(int page, const QImage& picture);
    // The file cannot be opened (page -1) or the page cannot be drawn, within
    // the time limit and the memory cap.
    void refused(const QString& path, int page);

private:
    enum class Kind { None, Open, Render };
    struct Request
    {
        Kind kind = Kind::None;
        int page = -1;
        QSize size;
    };

    void pump();
    bool startWorker();
    void stopWorker(bool now = false);
    void send(Kind kind);
    void readAnswers();
    void answered(const QByteArray& answer);
    void fail();
    void workerEnded();
    // Notes the worker's resident memory; false when it passes the cap.
    bool sampleWorker();
    void watchWorker();
    void giveUpStale();

    QString m_path;
    bool m_opened = false;
    QList<QSizeF> m_pages;
    Request m_wanted;  // not sent yet
    Request m_sent;    // sent, not answered yet
    bool m_stale = false; // m_sent is superseded by m_wanted
    QString m_workerPath; // the file open in the worker
    std::unique_ptr<QProcess> m_process;
    int m_generation = 0; // of the worker, for its queued signals
    bool m_ready = false;
    int m_drawn = 0; // pages the worker has drawn
    QByteArray m_buffer;
    QTimer m_deadline;
    QTimer m_grace; // for a superseded request
    QTimer m_watch;
    QElapsedTimer m_sentAt;
    qint64 m_peakKilobytes = 0;
    const Settings m_settings;
};

#endif // PDFPAGEREADER_H
