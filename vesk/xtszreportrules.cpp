/*
 * Checks a report's settings and a chosen template, returning the message of the first check that
 * fails, or "" when all pass. checkReport runs its own checks in a fixed order, then checks each
 * item's row and column through checkItemRow and checkItemColumn. It stops at the first item that
 * fails.
 */
#include "xtszreportrules.h"

#include <QFileInfo>
#include <QRegularExpression>

QString XtszReportRules::checkReport(const BuSysArchiveReportData& report)
{
    // A row or column count of 0 counts as unfilled, so only negative counts reach the two checks
    // below.
    if (report.name.isEmpty() || report.xlsFile.isEmpty() || report.pageRow == 0 || report.pageCol == 0)
        return QStringLiteral("数据未填写完整");
    if (report.pageRow < 1)
        return QStringLiteral("每页行数不能小于1");
    if (report.pageCol < 1)
        return QStringLiteral("每页列数不能小于1");
    if (report.type == 2 && report.repeatRow < 1)
        return QStringLiteral("重复行数不能小于1");
    for (const BuSysArchiveReportItemData& item : report.items) {
        // An empty row or column cell is not checked, and the column is checked only when the row
        // passed.
        QString error = item.row.isEmpty() ? QString() : checkItemRow(item.row, report.pageRow);
        if (error.isEmpty() && !item.col.isEmpty())
            error = checkItemColumn(item.col);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

QString XtszReportRules::checkItemRow(const QString& row, int pageRow)
{
    // At most nine digits, so toInt cannot overflow, and a sign or space fails. For example, with
    // pageRow 10, "07" gives 7 and passes, while "0" gives 0 and fails.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    const bool whole = digits.match(row).hasMatch();
    const int value = whole ? row.toInt() : 0;
    if (!whole || value < 1 || value > pageRow)
        return QStringLiteral("所在行[") + row + QStringLiteral("]必须是1到每页行数之间的整数");
    return QString();
}

QString XtszReportRules::checkItemColumn(const QString& column)
{
    // One to three capital letters: "a" or "AAAA" fails.
    static const QRegularExpression letters(QStringLiteral("^[A-Z]{1,3}$"));
    if (!letters.match(column).hasMatch())
        return QStringLiteral("所在列[") + column + QStringLiteral("]必须是大写字母的列名，如A、B、AA");
    return QString();
}

QString XtszReportRules::checkTemplate(const QString& chosen, const QString& folder, QString& fileName)
{
    // Cleared first, so every error return leaves fileName empty.
    fileName.clear();
    const QFileInfo source(chosen);
    if (!source.exists())
        return QStringLiteral("文件不存在-") + chosen;
    if (!chosen.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return QStringLiteral("文件不是xlsx类型-") + chosen;
    if (!source.isFile())
        return QStringLiteral("不是文件-") + chosen;
    // The folder of the path, without its file name, compared with the template
    // folder as canonical paths: however either is written, through a link or with
    // "." and "..", the same folder passes and a subfolder does not.
    const QString home = QFileInfo(folder).canonicalFilePath();
    // An empty canonical path means the folder does not exist, and then every template is refused.
    if (home.isEmpty() || QFileInfo(source.absolutePath()).canonicalFilePath() != home)
        return QStringLiteral("模板必须在指定文件夹内。\n指定文件夹:") + folder;
    fileName = source.fileName();
    return QString();
}
