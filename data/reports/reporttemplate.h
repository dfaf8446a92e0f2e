#ifndef REPORTTEMPLATE_H
#define REPORTTEMPLATE_H

#include <QList>
#include <QString>

// One printed archive form: a merged title row, a heading row and 20 bordered
// rows that the report filling writes records into, one page of 22 rows.
class ReportTemplate
{
public:
    struct Column
    {
        QString heading;
        double width;     // in character units
        bool leftAligned; // long texts such as titles read from the left
    };

    static constexpr int TitleRow = 1;
    static constexpr int HeadingRow = 2;
    static constexpr int FirstDataRow = 3;
    static constexpr int DataRows = 20;
    static constexpr int PageRows = 22;

    QString fileName;
    QString title;
    bool landscape = true;
    double titleHeight = 36;
    double headingHeight = 28;
    double dataHeight = 22;
    QList<Column> columns;

    // The forms of the standard categories, as their report rows name them.
    static QList<ReportTemplate> standardTemplates();

    // Writes the form as an .xlsx file; false with the reason in error.
    bool write(const QString& path, QString* error) const;
};

#endif
