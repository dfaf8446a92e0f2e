#ifndef LOGG_WIDGET_H
#define LOGG_WIDGET_H

#include <QDate>
#include <QWidget>

QT_BEGIN_NAMESPACE
class Ui_Logg_Widget;
QT_END_NAMESPACE

// The log viewer page: shows the lines of a chosen month's operation log.
class Logg_Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Logg_Widget(QWidget* parent = nullptr);
    ~Logg_Widget() override;

    QString init();
    void switchMenuType();

    // The month's log file under a data directory ending with "/".
    static QString monthFile(const QString& dataPath, const QDate& month);

    // The text the view shows.
    QString text() const;

private slots:
    void on_logg_search_clicked();

private:
    void appendLine(const QString& line);

    Ui_Logg_Widget* ui;
};

#endif // LOGG_WIDGET_H
