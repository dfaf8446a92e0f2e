#include "xtszreportrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

QString XtszReportRules::checkReport(const BuSysArchiveReportData& report)
{
    if (report.name.isEmpty() || report.xlsFile.isEmpty() || report.pageRow == 0 || report.pageCol == 0)
        return QStringLiteral("数据未填写完整");
    if (report.pageRow < 1)
        return QStringLiteral("每页行数不能小于1");
    if (report.pageCol < 1)
        return QStringLiteral("每页列数不能小于1");
    if (report.type == 2 && report.repeatRow < 1)
        return QStringLiteral("重复行数不能小于1");
    for (const BuSysArchiveReportItemData& item : report.items) {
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
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    const bool whole = digits.match(row).hasMatch();
    const int value = whole ? row.toInt() : 0;
    if (!whole || value < 1 || value > pageRow)
        return QStringLiteral("所在行[") + row + QStringLiteral("]必须是1到每页行数之间的整数");
    return QString();
}

QString XtszReportRules::checkItemColumn(const QString& column)
{
    static const QRegularExpression letters(QStringLiteral("^[A-Z]{1,3}$"));
    if (!letters.match(column).hasMatch())
        return QStringLiteral("所在列[") + column + QStringLiteral("]必须是大写字母的列名，如A、B、AA");
    return QString();
}

QString XtszReportRules::importTemplate(const QString& chosen, const QString& folder,
                                        const std::function<bool(const QString&)>& confirmOverwrite, QString& fileName)
{
    fileName.clear();
    const QFileInfo source(chosen);
    if (!source.exists())
        return QStringLiteral("文件不存在-") + chosen;
    if (!chosen.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return QStringLiteral("文件不是xlsx类型-") + chosen;
    if (!source.isFile())
        return QStringLiteral("不是文件-") + chosen;
    const QString name = source.fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')))
        return QStringLiteral("模板文件名不正确-") + chosen;
    if (!QDir().mkpath(folder))
        return QStringLiteral("不能创建模板文件夹-") + folder;
    const QString home = QFileInfo(folder).canonicalFilePath();
    if (home.isEmpty())
        return QStringLiteral("不能创建模板文件夹-") + folder;
    if (source.canonicalPath() == home) {
        fileName = name;
        return QString();
    }
    const QString target = home + QLatin1Char('/') + name;
    if (QFileInfo::exists(target) && !(confirmOverwrite && confirmOverwrite(name)))
        return QString();
    QFile in(chosen);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return QStringLiteral("复制模板失败-") + chosen;
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(block) != block.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (in.error() != QFileDevice::NoError || !out.commit())
        return QStringLiteral("复制模板失败-") + chosen;
    fileName = name;
    return QString();
}
