/*
 * Routes each request of the listener by path: an exact "/webservices" goes to a per-request
 * WebServicesController, a "/getfile/" prefix streams a file the session registered earlier, and
 * every other path goes to the shared static file controller. Downloads are let through only for a
 * session whose login id is set and whose account Business::isAccountUsable accepts. The file's
 * content type comes from a suffix table that is built once on first use and only read afterwards.
 * A worker thread's end is relayed through handleThreadQuit, which releases a database connection
 * only on the thread that owns it.
 */
#include "veskhttprequesthandler.h"
#include "servicegetfile.h"

#include "portico.h"
#include "webapp/httprequest.h"
#include "webapp/httpresponse.h"
#include "webapp/httpsession.h"
#include "webapp/httpsessionstore.h"
#include "webapp/staticfilecontroller.h"
#include "webservicescontroller.h"
#include "webservicesinterface.h"

#include "business/business.h"
#include "journal/filelogger.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

// Compared whole and case-insensitively, so "/WebServices" matches but "/webservices/" does not.
const QString webServicesPath = QStringLiteral("/webservices");
// Matched as a case-insensitive prefix; the rest of the path is the download key, as typed:
// "/GETFILE/Ab3" gives the key "Ab3".
const QString downloadPrefix = QStringLiteral("/getfile/");
// Request bodies read for their command, at most: the commands' own are far smaller.
const int kindBodyLimit = 64 * 1024;
// A "cmd" longer than this is cut to its first 32 characters before it is used as a kind.
const int kindNameLimit = 32;

// Content types of downloaded files: each line a type followed by its suffixes.
// Suffixes listed under "application/x-" take that prefix and the suffix itself.
const char* const contentTypeTable[] = {
    "application/x- 001 301 906 a11 anv bmp bot c4t c90 cdr cel cgm cit cmp cmx cot csi cut dbf dbm dbx dcx dgn dib "
    "drw dwf dwg dxb dxf emf epi frm g4 gbr gcd gl2 gp4 hgl hmr hpl hrf icb ico iff igs img latex lbm ltr mac mdb mi "
    "mil nrf out pc5 pci pcl pcx pgl pic plt png ppm ppt pr prn prt ptn ras red rgb rlc rle rtf sam sat sdw slb sld "
    "smk sty tdf tg4 tga tif vda vsd vst wb1 wb2 wb3 wk3 wk4 wkq wks wmf wp6 wpd wpg wq1 wr1 wri wrk ws xls xlw xwd "
    "x_b x_t",
    "application-pkicertstore sst",
    "application-pkipko pko",
    "application-powerpoint pps",
    "application/-pkistl stl",
    "application/-project mpd mpp mpt mpx",
    "application/-wpl wpl",
    "application/fractals fif",
    "application/futuresplash spl",
    "application/hta hta",
    "application/mac-binhex40 hqx",
    "application/msword doc dot wiz",
    "application/octet-stream *",
    "application/pdf pdf",
    "application/pics-rules prf",
    "application/pkcs10 p10",
    "application/pkcs7-mime p7c p7m",
    "application/pkcs7-signature p7s",
    "application/pkix-crl crl",
    "application/postscript ai eps ps",
    "application/powerpoint pwz",
    "application/rat-file rat",
    "application/s-pkiseccat cat",
    "application/s-project mpw",
    "application/sdp sdp",
    "application/smil smi smil",
    "application/streamingmedia ssm",
    "application/vndadobeedn edn",
    "application/vndadobepdx pdx",
    "application/vndadobermf rmf",
    "application/vndadobeworkflow awf",
    "application/vndadobexdp xdp",
    "application/vndadobexfd xfd",
    "application/vndadobexfdf xfdf",
    "application/vndfdf fdf",
    "application/vndrn-realmedia rm",
    "application/vndrn-realmedia-secure rms",
    "application/vndrn-realmedia-vbr rmvb",
    "application/vndrn-realplayer rnx",
    "application/vndrn-realsystem-rjs rjs",
    "application/vndrn-realsystem-rjt rjt",
    "application/vndrn-realsystem-rmj rmj",
    "application/vndrn-realsystem-rmx rmx",
    "application/vndrn-recording rec",
    "application/vndrn-rn_music_package rmp",
    "application/vndrn-rsml rsml",
    "application/vndvisio vdx vss vsw vsx vtx",
    "application/vs-powerpoint ppa",
    "application/x-bittorrent torrent",
    "application/x-cals cal",
    "application/x-ebx etd",
    "application/x-g4 cg4 ig4",
    "application/x-hpgl hpg",
    "application/x-icq uin",
    "application/x-internet-signup ins isp",
    "application/x-iphone iii",
    "application/x-javascript js ls mocha",
    "application/x-laplayer-reg lar",
    "application/x-mmxp mxp",
    "application/x-ms-wmd wmd",
    "application/x-ms-wmz wmz",
    "application/x-msdownload dll exe",
    "application/x-netcdf cdf",
    "application/x-perl pl",
    "application/x-pkcs12 p12 pfx",
    "application/x-pkcs7-certificates p7b spc",
    "application/x-pkcs7-certreqresp p7r",
    "application/x-shockwave-flash mfp swf",
    "application/x-stuffit sit",
    "application/x-troff-man man",
    "application/x-vpeg005 vpg",
    "application/x-ws ws2",
    "application/x-x509-ca-cert cer crt der",
    "applications-powerpoint pot",
    "audio/aiff aif aifc aiff",
    "audio/basic au snd",
    "audio/mid mid midi rmi",
    "audio/mp1 mp1",
    "audio/mp2 mp2",
    "audio/mp3 mp3",
    "audio/mpegurl m3u",
    "audio/rn-mpeg mpga",
    "audio/scpls pls xpl",
    "audio/vndrn-realaudio ra",
    "audio/wav wav",
    "audio/x-la-lms lmsff",
    "audio/x-liquid-file la1",
    "audio/x-liquid-secure lavs",
    "audio/x-mei-aac acp",
    "audio/x-ms-wax wax",
    "audio/x-ms-wma wma",
    "audio/x-musicnet-download mnd",
    "audio/x-musicnet-stream mns",
    "audio/x-pn-realaudio ram rmm",
    "audio/x-pn-realaudio-plugin rpm",
    "drawing/907 907",
    "drawing/x-slk slk",
    "drawing/x-top top",
    "image/fax fax",
    "image/gif gif",
    "image/jpeg jfif jpe jpeg jpg",
    "image/pnetvue net",
    "image/tiff tiff",
    "image/vndrn-realpix rp",
    "image/vndwapwbmp wbmp",
    "java/* class java",
    "message/rfc822 eml mht mhtml nws",
    "text/asa asa",
    "text/asp asp",
    "text/css css",
    "text/h323 323",
    "text/html htm html htx jsp plg stm xhtml",
    "text/iuls uls",
    "text/plain sol sor txt",
    "text/scriptlet wsc",
    "text/vndrn-realtext rt",
    "text/vndrn-realtext3d r3t",
    "text/vndwapwml wml",
    "text/webviewhtml htt",
    "text/x-component htc",
    "text/x-ms-odc odc",
    "text/x-vcard vcf",
    "text/xml biz cml dcd dtd ent fo math mml mtx rdf spp svg tld tsd vml vxml wsdl xdr xml xq xql xquery xsd xsl xslt",
    "video/avi avi",
    "video/mp4 mp4",
    "video/mpeg mp2v mpv2",
    "video/mpeg4 m4e",
    "video/mpg mpeg mpg mpv",
    "video/vndrn-realvideo rv",
    "video/x-ivf ivf",
    "video/x-mpeg m1v m2v mpe mps",
    "video/x-mpg mpa",
    "video/x-ms-asf asf asx",
    "video/x-ms-wm wm",
    "video/x-ms-wmv wmv",
    "video/x-ms-wmx wmx",
    "video/x-ms-wvx wvx",
    "video/x-sgi-movie movie",
};

// Turns each table line into suffix entries: "image/jpeg jfif jpe jpeg jpg" gives four keys mapped
// to "image/jpeg", and "bmp" on the "application/x-" line maps to "application/x-bmp". A suffix
// listed on two lines keeps the type of the later one, since QHash::insert replaces.
QHash<QString, QString> buildContentTypes()
{
    QHash<QString, QString> types;
    for (const char* line : contentTypeTable) {
        const QStringList words = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Index 0 is the type, so the suffix loop starts at 1.
        const QString type = words.value(0);
        const bool ownSuffix = type == QLatin1String("application/x-");
        for (int i = 1; i < words.size(); ++i)
            types.insert(words.at(i), ownSuffix ? type + words.at(i) : type);
    }
    return types;
}

} // namespace

VeskHttpRequestHandler::VeskHttpRequestHandler(Portico* server, QObject* parent)
    : qtwebapp::HttpRequestHandler(parent)
    , m_server(server)
{ }

// Lower-cases before the lookup, so "JPG" and "jpg" both give "image/jpeg"; suffixes missing from
// the table give an empty string.
QString VeskHttpRequestHandler::getContentType(const QString& suffix)
{
    // Built once, safely against several first callers, and only read afterwards.
    static const QHash<QString, QString> types = buildContentTypes();
    return types.value(suffix.toLower());
}

// The two routed paths are tested here and again in serviceOther, which may also be called on its
// own.
void VeskHttpRequestHandler::service(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response)
{
    const QString path = QString::fromUtf8(request.getPath());
    qDebug() << "path:" << path;
    if (path.compare(webServicesPath, Qt::CaseInsensitive) == 0
        || path.startsWith(downloadPrefix, Qt::CaseInsensitive)) {
        serviceOther(request, response);
        return;
    }
    // With no static file controller set up, other paths leave the response untouched.
    if (g_staticFileController)
        g_staticFileController->service(request, response);
}

// Gives the request kind as the command name: a body of {"cmd":"login"} on "/webservices" gives
// "login". It gives an empty kind for any other path, for a body over 64 KiB, for a body that is
// not a JSON object, and for a "cmd" that is not a string.
QByteArray VeskHttpRequestHandler::requestKind(const QByteArray& path, const QByteArray& body) const
{
    if (body.size() > kindBodyLimit || QString::fromLatin1(path).compare(webServicesPath, Qt::CaseInsensitive) != 0)
        return QByteArray();
    const QJsonValue cmd = QJsonDocument::fromJson(body).object().value(QLatin1String("cmd"));
    return cmd.isString() ? cmd.toString().left(kindNameLimit).toUtf8() : QByteArray();
}

// Any path other than the two routed ones falls through and writes nothing.
void VeskHttpRequestHandler::serviceOther(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response)
{
    const QString path = QString::fromUtf8(request.getPath());
    if (path.startsWith(downloadPrefix, Qt::CaseInsensitive)) {
        serviceFile(request, response, path);
        return;
    }
    if (path.compare(webServicesPath, Qt::CaseInsensitive) == 0) {
        // The controller keeps no state between requests, so one is made on the stack for each
        // request.
        WebServicesController controller(m_server);
        controller.service(request, response);
    }
}

void VeskHttpRequestHandler::serviceFile(qtwebapp::HttpRequest& request, qtwebapp::HttpResponse& response,
                                         const QString& path)
{
    // With no session store there is no session to check, so nothing is written.
    if (!g_sessionStore)
        return;
    // The account is checked as for every command, by its id: the session's Business
    // is not touched, as a login in the same session may replace it meanwhile. A
    // refused download does not count as a use of the session.
    const qtwebapp::HttpSession probe = g_sessionStore->findSession(request);
    // A request with no session gets no reply content.
    if (probe.isNull())
        return;
    const QString user = probe.get(WebServicesInterface::keyLoginId).toString();
    // Both a login id and a usable account are required. Either missing ends the request.
    if (user.isEmpty() || !Business::isAccountUsable(probe.get(WebServicesInterface::keyAccount).toString()))
        return;
    // Kept in use until the last byte is sent, so the session cannot expire meanwhile.
    qtwebapp::HttpSession session = g_sessionStore->getSession(request, response, false);
    // The session in use must be the one just checked; if the lookup now yields a different
    // session, the download is refused.
    if (session != probe)
        return;
    // The key is whatever follows the prefix: "/getfile/x7" gives "x7".
    const QByteArray key = path.mid(downloadPrefix.size()).toUtf8();
    // Only keys the session registered resolve to a path; an unknown key gives an empty path.
    const QString filePath = session.getDownload(key);
    if (filePath.isEmpty()) {
        qDebug() << "not found file -" << key;
        return;
    }
    // Opened now as it was when it was registered: from its category's
    // folder, without following a link at any depth; what was swapped for a
    // link meanwhile is no file to send.
    // Not opened for want of descriptors or memory, the client is asked to
    // come back (sendFile answers so); otherwise there is no such file.
    // The file is streamed with its length; the download is logged only once every
    // byte went out. A read error drops the connection and logs nothing.
    std::function<void(bool)> finished = [user, filePath](bool completed) {
        if (completed)
            FileLogger().write(user, QStringLiteral("downloadFile"), filePath);
        else
            qDebug() << "download not completed:" << filePath;
    };
    // The descriptor comes from ServiceGetFile::servedFile and is handed straight to sendFile,
    // which reports whether the file could be opened.
    const int fd = ServiceGetFile::servedFile(filePath);
    const bool opened = response.sendFile(fd, std::move(finished));
    if (!opened) {
        qDebug() << "not found file -" << key;
        return;
    }
    // The content type is set only once the file was opened; it is taken from the text after the
    // last dot of the file name.
    const QString fileName = QFileInfo(filePath).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "gz", "README" gives "" (an empty Content-Type), ".profile" gives
    // "profile".
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
    response.setHeader(QByteArrayLiteral("Content-Type"), getContentType(suffix).toUtf8());
    response.setStatus(200);
}

// Connections are named after the decimal thread id of the thread that owns them, so only a
// handler running on that thread matches and releases the connection; every other call returns at
// once.
void VeskHttpRequestHandler::handleThreadQuit(QString sqlConnectName)
{
    const QString own = QString::number(quintptr(QThread::currentThreadId()));
    if (sqlConnectName != own)
        return;
    qDebug() << "VeskHttpRequestHandler handleThreadQuit connectName:" << sqlConnectName;
    Business::releaseThreadConnection(sqlConnectName);
}
