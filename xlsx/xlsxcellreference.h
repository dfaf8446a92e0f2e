#ifndef XLSXCELLREFERENCE_H
#define XLSXCELLREFERENCE_H

#include <QString>

namespace QXlsx {

// Largest row and column of a worksheet in the file format.
constexpr int MaxRowCount = 1048576;
constexpr int MaxColumnCount = 16384;

// A cell position in A1 notation; rows and columns count from 1.
class CellReference
{
public:
    CellReference();
    CellReference(int row, int column);
    // Parses "B3" or "$B$3": one to three capital letters and a row number.
    CellReference(const QString& text);
    CellReference(const char* text);

    int row() const { return m_row; }
    int column() const { return m_column; }
    void setRow(int row) { m_row = row; }
    void setColumn(int column) { m_column = column; }
    bool isValid() const;
    // Relative A1 form, or with "$" markers when asked.
    QString toString(bool rowAbsolute = false, bool columnAbsolute = false) const;

    bool operator==(const CellReference& other) const { return m_row == other.m_row && m_column == other.m_column; }
    bool operator!=(const CellReference& other) const { return !(*this == other); }

    // Column letters of a 1-based column number; empty below 1.
    static QString columnName(int column);
    // 1-based column number of capital letters; 0 when not letters A-Z.
    static int columnNumber(const QString& letters);

private:
    void parse(const QString& text);
    int m_row = -1;
    int m_column = -1;
};

} // namespace QXlsx

#endif
