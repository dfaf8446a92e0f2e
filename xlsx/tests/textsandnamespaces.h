#ifndef TEXTSANDNAMESPACES_H
#define TEXTSANDNAMESPACES_H

// Sheets whose texts hold comments and processing instructions, and sheets
// and shared strings with elements of another namespace among their own,
// each spelled with the spreadsheet namespace as the default one and bound
// to the prefix "x:": what every reader (the import's, the report view's)
// must read of them, as the XML says it.

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <private/qzipwriter_p.h>

namespace TextsAndNamespaces {

struct Form
{
    QByteArray name;
    // The sheet's rows and the shared strings' items, spelled with the
    // marks that spelled() fills in.
    QByteArray rows;
    QByteArray strings;
    // The cells of rows 2 on that hold a text, as "A2=text;B2=text".
    QString cells;
    // Whether openpyxl reads the same (it takes a text of another
    // namespace inside a string for the string's own).
    bool asOpenpyxl;
};

// The rows and strings of every form, row 1 a header of their columns.
inline QList<Form> forms()
{
    const QByteArray header = "<%Prow r=\"1\"><%Pc r=\"A1\" t=\"inlineStr\"><%Pis><%Pt>甲</%Pt></%Pis></%Pc>"
                              "<%Pc r=\"B1\" t=\"inlineStr\"><%Pis><%Pt>乙</%Pt></%Pis></%Pc>"
                              "<%Pc r=\"C1\" t=\"inlineStr\"><%Pis><%Pt>丙</%Pt></%Pis></%Pc>"
                              "<%Pc r=\"D1\" t=\"inlineStr\"><%Pis><%Pt>丁</%Pt></%Pis></%Pc></%Prow>";
    QList<Form> all;
    const auto add = [&](const QByteArray& name, const QByteArray& rows, const QByteArray& strings,
                         const QString& cells, bool asOpenpyxl = true) {
        all.append(Form{name, header + rows, strings, cells, asOpenpyxl});
    };
    // White space after a comment in each kind of text (a text of a comment
    // and white space, runs ending so), which is the text's own.
    add("comments in shared strings",
        "<%Prow r=\"2\"><%Pc r=\"A2\" t=\"s\"><%Pv>0</%Pv></%Pc><%Pc r=\"B2\" t=\"s\"><%Pv>1</%Pv></%Pc>"
        "<%Pc r=\"C2\" t=\"s\"><%Pv>2</%Pv></%Pc></%Prow>",
        "<%Psi><%Pt xml:space=\"preserve\">abc<!--c-->   </%Pt></%Psi><%Psi><%Pt><!--c-->  </%Pt></%Psi>"
        "<%Psi><%Pr><%PrPr><%Pb/></%PrPr><%Pt xml:space=\"preserve\">档<!--注释--> </%Pt></%Pr>"
        "<%Pr><%Pt>案<!--c--><!--d-->  </%Pt></%Pr></%Psi>",
        QStringLiteral("A2=abc   ;B2=  ;C2=档 案  "));
    add("comments in inline strings",
        "<%Prow r=\"2\"><%Pc r=\"A2\" t=\"inlineStr\"><%Pis><%Pt xml:space=\"preserve\">abc<!--c-->   </%Pt>"
        "</%Pis></%Pc><%Pc r=\"B2\" t=\"inlineStr\"><%Pis><%Pt><!--c-->  </%Pt></%Pis></%Pc>"
        "<%Pc r=\"C2\" t=\"inlineStr\"><%Pis><%Pr><%PrPr><%Pb/></%PrPr><%Pt xml:space=\"preserve\">档<!--注释--> "
        "</%Pt></%Pr><%Pr><%Pt>案<!--c--><!--d-->  </%Pt></%Pr></%Pis></%Pc></%Prow>",
        QByteArray(), QStringLiteral("A2=abc   ;B2=  ;C2=档 案  "));
    add("comments in formula results",
        "<%Prow r=\"2\"><%Pc r=\"A2\" t=\"str\"><%Pv>abc<!--c-->   </%Pv></%Pc><%Pc r=\"B2\" t=\"str\"><%Pv><!--c-->  "
        "</%Pv></%Pc><%Pc r=\"C2\" t=\"str\"><%Pv>档<!--c--><!--d--> </%Pv></%Pc></%Prow>",
        QByteArray(), QStringLiteral("A2=abc   ;B2=  ;C2=档 "));
    // Characters and references after a comment, in every kind of text.
    add("comments between the characters of texts",
        "<%Prow r=\"2\"><%Pc r=\"A2\" t=\"s\"><%Pv>0</%Pv></%Pc><%Pc r=\"B2\" t=\"inlineStr\"><%Pis><%Pr><%Pt>"
        "<!--c--> 案<!--d-->&lt;<!--e-->b</%Pt></%Pr></%Pis></%Pc><%Pc r=\"C2\"><%Pv>1<!--c-->2</%Pv></%Pc>"
        "<%Pc r=\"D2\" t=\"str\"><%Pv>档<!--c-->&amp; 案</%Pv></%Pc></%Prow>",
        "<%Psi><%Pt>a<!--c-->&amp;<!--d--><!--e--> b</%Pt></%Psi>", QStringLiteral("A2=a& b;B2= 案<b;C2=12;D2=档& 案"));
    add("processing instructions in texts",
        "<%Prow r=\"2\"><%Pc r=\"A2\" t=\"s\"><%Pv>0</%Pv></%Pc><%Pc r=\"B2\" t=\"inlineStr\"><%Pis><%Pt><?i a?>  "
        "</%Pt></%Pis></%Pc><%Pc r=\"C2\" t=\"str\"><%Pv>abc<?i?>   </%Pv></%Pc><%Pc r=\"D2\" t=\"inlineStr\">"
        "<%Pis><%Pr><%Pt>档<?i?> </%Pt></%Pr></%Pis></%Pc></%Prow>",
        "<%Psi><%Pt xml:space=\"preserve\">abc<?i b?>   </%Pt></%Psi>",
        QStringLiteral("A2=abc   ;B2=  ;C2=abc   ;D2=档 "));
    // A shared string of another namespace names no index: those after it
    // keep theirs; nor does one that binds the prefix or the default
    // namespace anew.
    add("shared strings of another namespace",
        "<%Prow r=\"2\"><%Pc r=\"A2\" t=\"s\"><%Pv>0</%Pv></%Pc><%Pc r=\"B2\" t=\"s\"><%Pv>1</%Pv></%Pc>"
        "<%Pc r=\"C2\" t=\"s\"><%Pv>2</%Pv></%Pc></%Prow>",
        "<%Psi><%Pt>零</%Pt></%Psi><y:si><y:t>外</y:t></y:si><%Psi><%Pt>一</%Pt></%Psi>"
        "<%Psi %R><%Pt>外</%Pt></%Psi><%Psi %K><%Pt>二</%Pt></%Psi>",
        QStringLiteral("A2=零;B2=一;C2=二"));
    add("texts of another namespace in strings",
        "<%Prow r=\"2\"><%Pc r=\"A2\" t=\"s\"><%Pv>0</%Pv></%Pc><%Pc r=\"B2\" t=\"inlineStr\"><%Pis><%Pt>内</%Pt>"
        "<y:t>外</y:t><%Pt %R>外</%Pt><y:r><y:t>外</y:t></y:r></%Pis></%Pc><%Pc r=\"C2\" t=\"inlineStr\"><%Pis>"
        "<%Pr><y:rPr><%Pb/></y:rPr><%Pt>内</%Pt><y:t>外</y:t></%Pr></%Pis></%Pc></%Prow>",
        "<%Psi><%Pt>内</%Pt><y:t>外</y:t><%Pr><%Pt>容</%Pt><y:t>外</y:t></%Pr><%Pr %R><%Pt>外</%Pt></%Pr></%Psi>",
        QStringLiteral("A2=内容;B2=内;C2=内"), false);
    // Cells, values and rows of another namespace are none of the sheet's,
    // whether named by another prefix or by the prefix or default namespace
    // bound anew; binding another prefix changes nothing of them.
    add("cells and rows of another namespace",
        "<%Prow r=\"2\"><%Pc r=\"A2\"><%Pv>1</%Pv><y:v>9</y:v></%Pc><y:c r=\"B2\"><y:v>9</y:v></y:c>"
        "<%Pc r=\"B2\" %R><%Pv>9</%Pv></%Pc><%Pc r=\"C2\" t=\"inlineStr\"><%Pis><%Pt>内</%Pt></%Pis><y:is><y:t>外"
        "</y:t></y:is></%Pc><%Pc r=\"D2\" %K><%Pv>4</%Pv></%Pc></%Prow>"
        "<y:row r=\"3\"><y:c r=\"A3\"><y:v>9</y:v></y:c></y:row><%Prow r=\"4\" %R><%Pc r=\"A4\"><%Pv>9</%Pv></%Pc>"
        "</%Prow>",
        QByteArray(), QStringLiteral("A2=1;C2=内;D2=4"));
    return all;
}

inline const QByteArray mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// XML spelled with the spreadsheet namespace as the default one or bound to
// "x:": %P is its prefix, %R a declaration that binds that prefix (or the
// default namespace) to another namespace, %K one that binds the other
// spelling's (which the elements here do not use).
inline QByteArray spelled(QByteArray xml, bool prefixed)
{
    xml.replace("%P", prefixed ? "x:" : "");
    xml.replace("%R", prefixed ? "xmlns:x=\"urn:other\"" : "xmlns=\"urn:other\"");
    xml.replace("%K", prefixed ? "xmlns=\"urn:other\"" : "xmlns:x=\"urn:other\"");
    return xml;
}

// The document element's start tag of name, in the spelling, declaring the
// prefix y of the other namespace too.
inline QByteArray rootTag(const QByteArray& name, bool prefixed)
{
    return "<" + QByteArray(prefixed ? "x:" : "") + name + (prefixed ? " xmlns:x=\"" : " xmlns=\"") + mainNamespace
           + "\" xmlns:y=\"urn:other\">";
}

// The workbook of the form in the spelling: its sheet, and its shared
// strings when it has any.
inline QByteArray workbook(const Form& form, bool prefixed)
{
    const QByteArray p = prefixed ? "x:" : "";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray type = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    QByteArray types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                       "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/xl/workbook.xml\" ContentType=\""
                       + type + "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\""
                       + type + "worksheet+xml\"/>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\""
                      + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    QList<QPair<QString, QByteArray>> parts;
    if (!form.strings.isEmpty()) {
        types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + type + "sharedStrings+xml\"/>";
        rels += "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.append({QStringLiteral("xl/sharedStrings.xml"),
                      rootTag("sst", prefixed) + spelled(form.strings, prefixed) + "</" + p + "sst>"});
    }
    parts.prepend({QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "</Relationships>"});
    parts.prepend({QStringLiteral("xl/workbook.xml"),
                   "<workbook xmlns=\"" + mainNamespace + "\" xmlns:r=\"" + rel
                       + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
    parts.prepend({QStringLiteral("_rels/.rels"),
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\""
                       + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    parts.prepend({QStringLiteral("[Content_Types].xml"), types + "</Types>"});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), rootTag("worksheet", prefixed) + "<" + p + "sheetData>"
                                                                  + spelled(form.rows, prefixed) + "</" + p
                                                                  + "sheetData></" + p + "worksheet>"});
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter zip(&buffer);
    for (const auto& part : qAsConst(parts))
        zip.addFile(part.first, part.second);
    zip.close();
    return buffer.data();
}

// What openpyxl reads of the workbook at path: the cells of rows 2 on that
// hold a text, as Form::cells has them; "failed" when it could not read it.
inline QString openpyxlCells(const QString& path)
{
    const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "sheet = openpyxl.load_workbook(sys.argv[1]).active\n"
        "cells = ['%s=%s' % (c.coordinate, c.value) for row in sheet.iter_rows(min_row=2) for c in row\n"
        "         if c.value is not None and str(c.value) != '']\n"
        "sys.stdout.buffer.write(';'.join(cells).encode('utf-8'))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput());
}

} // namespace TextsAndNamespaces

#endif // TEXTSANDNAMESPACES_H
