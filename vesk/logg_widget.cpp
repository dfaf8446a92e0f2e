/*
 * Shows a month's operation log: the search button reads the month's file and its numbered
 * continuations line by line into the text browser.
 */
#include "logg_widget.h"
#include "ui_logg_widget.h"

#include <QFile>
#include <QTextStream>

#include "mainwindow.h"
#include "userdataforui.h"

Logg_Widget::Logg_Widget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_Logg_Widget)
{
    ui->setupUi(this);
    QPalette pal = ui->textBrowser->palette();
    const QColor paper(255, 246, 243);
    // The same pale colour in every group keeps the view alike when the window is inactive or
    // disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, paper);
        pal.setColor(group, QPalette::Window, paper);
        pal.setColor(group, QPalette::Button, paper);
    }
    ui->textBrowser->setPalette(pal);
}

Logg_Widget::~Logg_Widget()
{
    UserDataForUI::attach(this, nullptr);
    delete ui;
}

QString Logg_Widget::init()
{
    VESK_USERDATA(this);
    ui->dateEdit->setDate(QDate::currentDate());
    return QString();
}

void Logg_Widget::switchMenuType() { }

QString Logg_Widget::monthFile(const QString& dataPath, const QDate& month)
{
    // dataPath must end with "/". The month becomes six digits, year then month, so "d/" gives
    // "d/log/" plus those digits plus ".log".
    return dataPath + QStringLiteral("log/") + month.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".log");
}

void Logg_Widget::appendLine(const QString& line)
{
    // As a paragraph of plain text: a line is never read as markup.
    QTextCursor cursor(ui->textBrowser->document());
    cursor.movePosition(QTextCursor::End);
    // A new paragraph is added only after existing text, so the view does not begin with an empty
    // line.
    if (!ui->textBrowser->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    ui->textBrowser->setTextCursor(cursor);
}

QString Logg_Widget::text() const
{
    return ui->textBrowser->toPlainText();
}

void Logg_Widget::on_logg_search_clicked()
{
    const QString base = monthFile(MainWindow::m_sysDataPath, ui->dateEdit->dateTime().toLocalTime().date());
    // Each query shows the chosen month alone.
    ui->textBrowser->clear();
    QString path = base;
    int next = 1;
    // Reads the base file, then base.1, base.2 and so on; the first missing name ends the search,
    // so a gap hides the later parts.
    while (QFile::exists(path)) {
        ui->textBrowser->moveCursor(QTextCursor::End);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // The log writer writes UTF-8, whatever the system's locale.
            QTextStream in(&file);
            in.setCodec("UTF-8");
            while (!in.atEnd()) {
                const QString line = in.readLine();
                // Blank lines are left out.
                if (!line.isEmpty())
                    appendLine(line);
            }
            file.close();
        }
        path = QStringLiteral("%1.%2").arg(base, QString::number(next));
        ++next;
    }
}
