/*
 * Checks each imported row's cell lengths and adds them to a running total kept across calls. One
 * object must therefore see every row of a single import for the total bound to hold.
 */
#include "importtextbound.h"

QString ImportTextBound::add(int position, const QStringList& row, const QList<int>& sheetColumns)
{
    for (int c = 0; c < row.size(); ++c) {
        const int length = row.at(c).size();
        if (length > MaxCellLength)
            return QStringLiteral("Excel:行[%1]列[%2]中数据超过%3个字符，请检查导入数据！")
                .arg(position + 2)
                .arg(sheetColumns.value(c, c + 1))
                .arg(MaxCellLength);
        m_total += length;
    }
    if (m_total > MaxTotalLength)
        return QStringLiteral("Excel中数据总字符数超过导入上限%1个，请检查导入数据！").arg(MaxTotalLength);
    return QString();
}
