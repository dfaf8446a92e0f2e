#ifndef CATALOGUEWORKBOOKS_H
#define CATALOGUEWORKBOOKS_H

// The workbooks of catalogues the spreadsheet benchmarks and the report
// view's catalogue tests read, as a Python script writes them:
//     python3 -c <openpyxlScript> KIND PATH ROWS COLUMNS

namespace CatalogueWorkbooks {

// A workbook of a header row and rows rows x columns columns, made by
// openpyxl in write-only mode (which writes every text inline, each
// character past ASCII as a reference "&#NNNNN;"): distinct short texts
// ("档案<row>-<col>"), short catalogue texts ("档案<row>-<col> 第<k>卷"),
// Chinese titles of lo to hi characters ("titles<lo>-<hi>"), distinct
// titles of n characters, Chinese ending in the row and column numbers
// ("numbered<n>", which LibreOffice saves as runs of two fonts), numbers, dates
// and texts mixed, or mixed with two last columns of texts of 2-30 KB as
// written ("references"). Two kinds are written as XML part by part instead: a third
// of the cells inline rich text of three runs ("rich"), and a catalogue of
// repeated codes in a small shared-string table, numbers, dates and short
// inline texts ("limit"), and rows of a code, a number and six formulas
// with their results, plain or shared down each column ("formulas",
// "sharedformulas"). "isodates" writes eight columns of dates and times as
// ISO text cells (openpyxl's iso_dates). A kind after "x-" ("x-titles20-40")
// is that workbook with its sheet bound to the prefix "x:" afterwards, as
// .NET writers save it; after "w-" ("w-titles20-20"), the same rows written
// by XlsxWriter (shared strings) instead. A path ending in .csv gets the rows as CSV.
inline const char openpyxlScript[] = R"py(import sys, csv, datetime, random, zipfile, os, re
from openpyxl import Workbook
kind, path, rows, cols = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rebound = kind.startswith("x-")
if rebound: kind = kind[2:]
byXlsxWriter = kind.startswith("w-")
if byXlsxWriter: kind = kind[2:]
base = datetime.date(2000, 1, 1)
rng = random.Random(7)
common = ("的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定"
          "行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些"
          "然前外天政四日那社义事平形相全表间样与关各重新线内数正心反明看原又么利比或但质气第向道命此变条只没结解问意建月公无"
          "系军很情者最立代想已通并提直题程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见"
          "计别手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济"
          "阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华")
def mixed(r, c):
    k = c % 4
    if k == 0: return r * 31 + c
    if k == 1: return base + datetime.timedelta(days=(r * 7 + c) % 9000)
    if k == 2: return "文书档案第%d号-%d" % (r, c)
    return round(r * 1.25 + c / 8.0, 3)
def text(lo, hi):
    return "".join(rng.choices(common, k=rng.randint(lo, hi)))
def value(r, c):
    if kind == "distinct": return "档案%d-%d" % (r, c)
    if kind == "catalogue": return "档案%d-%d 第%d卷" % (r, c, (r + c) % 30 + 1)
    if kind.startswith("titles"):
        lo, hi = kind[6:].split("-")
        return text(int(lo), int(hi))
    if kind.startswith("numbered"):
        return text(int(kind[8:]) - 9, int(kind[8:]) - 9) + "%06d-%02d" % (r, c)
    if kind == "references":
        return text(256, 3840) if c > cols - 2 else mixed(r, c)
    return mixed(r, c)
header = ["列%d" % c for c in range(1, cols + 1)]
if path.endswith(".csv"):
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        out.writerow(header)
        for r in range(1, rows + 1):
            out.writerow([v.isoformat() if isinstance(v, datetime.date) else v
                          for v in (value(r, c) for c in range(1, cols + 1))])
    sys.exit(0)
if kind in ("rich", "limit", "formulas", "sharedformulas", "prefixed"):
    # The package written part by part, the sheet as XML of its own.
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    doc = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    letters = [""]
    for c in range(1, cols + 1):
        name, n = "", c
        while n:
            n, m = divmod(n - 1, 26)
            name = chr(65 + m) + name
        letters.append(name)
    codes = ["Z001", "永久", "30年", "10年", "办公室", "人事处", "财务处", "档案馆", "内部", "公开", "秘密"]
    codes += ["责任者%d" % i for i in range(50)] + ["备注%d" % i for i in range(100)]
    def inline(ref, t):
        return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, t)
    def shared(ref, i):
        return '<c r="%s" t="s"><v>%d</v></c>' % (ref, i)
    def number(ref, v, style=0):
        return '<c r="%s"%s><v>%s</v></c>' % (ref, ' s="1"' if style else "", v)
    # A code, a number and six formulas of the row with their results, plain
    # or shared down each column from the first row of data.
    formulas = ["B%d*2", "C%d+1", "B%d/4", "ROUND(E%d,1)", "C%d+D%d", "IF(B%d>100,1,0)"]
    def results(b):
        return [2 * b, 2 * b + 1, b / 4, round(b / 4, 1), 4 * b + 1, 1 if b > 100 else 0]
    def formula(ref, r, c):
        b = r * 3 + 1
        if c == 1: return inline(ref, "Z001-%07d" % r)
        if c == 2: return number(ref, b)
        k = c - 3
        text = formulas[k].replace("%d", str(r))
        value = results(b)[k]
        if kind == "sharedformulas":
            if r == 2:
                f = '<f t="shared" ref="%s2:%s%d" si="%d">%s</f>' % (letters[c], letters[c], rows + 1, k, text)
            else:
                f = '<f t="shared" si="%d"/>' % k
        else:
            f = "<f>%s</f>" % text
        return '<c r="%s">%s<v>%s</v></c>' % (ref, f, value)
    def cell(r, c):
        ref = letters[c] + str(r)
        if kind.endswith("formulas"):
            return formula(ref, r, c)
        if kind == "rich":
            if (r + c) % 3 == 0:
                return ('<c r="%s" t="inlineStr"><is><r><rPr><b/><sz val="11"/><rFont val="宋体"/><charset val="134"/>'
                        '</rPr><t>档案</t></r><r><rPr><sz val="11"/><rFont val="Arial"/></rPr><t>%d-%d</t></r>'
                        '<r><rPr><i/><sz val="11"/><rFont val="宋体"/></rPr><t> 第%d卷</t></r></is></c>'
                        % (ref, r, c, (r + c) % 30 + 1))
            return number(ref, r * 31 + c) if c % 2 else inline(ref, "文书档案第%d号-%d" % (r, c))
        k = c % 10
        if k == 1: return shared(ref, 0)
        if k == 2: return number(ref, 2000 + r % 25)
        if k == 3: return shared(ref, 1 + r % 3)
        if k == 4: return shared(ref, 4 + r % 4)
        if k == 5: return number(ref, r)
        if k == 6: return inline(ref, "Z001-%d-Y-%06d" % (2000 + r % 25, r))
        if k == 7: return inline(ref, "关于第%d号文件的请示" % r)
        if k == 8: return shared(ref, 11 + r % 50)
        if k == 9: return number(ref, 36526 + (r * 7 + c) % 9000, 1)
        return shared(ref, 61 + r % 100) if c % 20 else shared(ref, 8 + r % 3)
    # "prefixed": the catalogue of "limit" with the sheet and the shared
    # strings bound to the prefix "x:", as some writers give them.
    import re
    tag = re.compile(r"<(/?)(?=[a-z])")
    def spelled(xml):
        if kind != "prefixed": return xml
        return tag.sub(r"<\1x:", xml).replace('xmlns="%s"' % main, 'xmlns:x="%s"' % main)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
                   'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
                   'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sworksheet+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="%sstyles+xml"/>'
                   '<Override PartName="/xl/sharedStrings.xml" ContentType="%ssharedStrings+xml"/></Types>'
                   % (doc, doc, doc, doc))
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % rel)
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
                   '<sheet name="目录" sheetId="1" r:id="rId1"/></sheets></workbook>' % (main, rel))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="rId1" Type="%s/worksheet" '
                   'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/>'
                   '<Relationship Id="rId3" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
                   % (rel, rel, rel))
        z.writestr("xl/styles.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s"><fonts count="1"><font><sz val="11"/>'
                   '<name val="宋体"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill>'
                   '</fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" '
                   'fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="2"><xf numFmtId="0" fontId="0" '
                   'fillId="0" borderId="0"/><xf numFmtId="14" fontId="0" fillId="0" borderId="0" '
                   'applyNumberFormat="1"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" '
                   'builtinId="0"/></cellStyles></styleSheet>' % main)
        z.writestr("xl/sharedStrings.xml",
                   spelled('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>'
                           % (main, len(codes), len(codes), "".join("<si><t>%s</t></si>" % t for t in codes))))
        with z.open("xl/worksheets/sheet1.xml", "w") as sheet:
            chunk = ['<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><dimension ref="A1:%s%d"/>'
                     '<sheetData><row r="1">' % (main, letters[cols], rows + 1)]
            chunk += [inline(letters[c] + "1", h) for c, h in zip(range(1, cols + 1), header)] + ["</row>"]
            for r in range(2, rows + 2):
                chunk.append('<row r="%d">%s</row>' % (r, "".join(cell(r, c) for c in range(1, cols + 1))))
                if r % 2000 == 0:
                    sheet.write(spelled("".join(chunk)).encode())
                    chunk = []
            sheet.write(spelled("".join(chunk) + "</sheetData></worksheet>").encode())
    sys.exit(0)
if kind == "isodates":
    # Eight columns of dates and times, which openpyxl writes as ISO text
    # cells (t="d"), among texts and numbers.
    start = datetime.datetime(2000, 1, 1, 8, 30)
    def value(r, c):
        k = c % 5
        if k == 1: return start + datetime.timedelta(days=(r * 7 + c) % 9000)
        if k == 3: return (start + datetime.timedelta(days=(r + c) % 9000, seconds=(r * 37) % 86400)).replace(microsecond=0)
        if k == 0: return "文书档案第%d号-%d" % (r, c)
        return r * 31 + c if k == 2 else round(r * 1.25 + c / 8.0, 3)
if byXlsxWriter:
    # The same rows written by XlsxWriter, which holds every text once in
    # the shared strings.
    import xlsxwriter
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    sheet.write_row(0, 0, header)
    for r in range(1, rows + 1):
        sheet.write_row(r, 0, [value(r, c) for c in range(1, cols + 1)])
    book.close()
    sys.exit(0)
wb = Workbook(write_only=True, iso_dates=kind == "isodates")
ws = wb.create_sheet()
ws.append(header)
for r in range(1, rows + 1):
    ws.append([value(r, c) for c in range(1, cols + 1)])
wb.save(path)
if rebound:
    # Every element of the sheets and the shared strings named with the
    # prefix, the namespace declared for it; read and written a piece at a
    # time, each piece ending after a tag.
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    tag = re.compile(r"<(/?)([A-Za-z_][A-Za-z0-9._-]*)(?=[\s/>])")
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(path + ".x", "w", zipfile.ZIP_DEFLATED) as out:
        for info in src.infolist():
            if not (info.filename.startswith("xl/worksheets/") or info.filename == "xl/sharedStrings.xml"):
                out.writestr(info, src.read(info.filename))
                continue
            with src.open(info) as part, out.open(info.filename, "w") as into:
                rest = ""
                while True:
                    piece = part.read(1 << 20)
                    text = rest + piece.decode("utf-8", "surrogateescape") if piece else rest
                    cut = text.rfind(">") + 1 if piece else len(text)
                    done, rest = text[:cut], text[cut:]
                    done = tag.sub(r"<\1x:\2", done).replace('xmlns="%s"' % main, 'xmlns:x="%s"' % main)
                    into.write(done.encode("utf-8", "surrogateescape"))
                    if not piece: break
    os.replace(path + ".x", path)
)py";

} // namespace CatalogueWorkbooks

#endif // CATALOGUEWORKBOOKS_H
