// manualbook SOURCE_DIR OUT_DIR: renders the manual's chapters (SOURCE_DIR/*.md, in the order of
// their names) to OUT_DIR/index.html with its pictures beside it, a page per window in
// OUT_DIR/help/ (each anchor <a id="Frm_..."> of the text) that the program's F1 opens, and
// OUT_DIR/manual.pdf for printing. Exits 1, saying why, when a chapter or a picture is missing.
#include <cmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

#include "platform/version.h"

namespace {

const QString kTitle = QStringLiteral("Tavresk数据采集 使用说明");

[[noreturn]] void Fail(const QString& why) {
    std::fprintf(stderr, "manualbook: %s\n", why.toLocal8Bit().constData());
    std::exit(1);
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        Fail(QStringLiteral("cannot write %1").arg(path));
}

QString Render(const QByteArray& markdown) {
    char* html = cmark_markdown_to_html(markdown.constData(), std::size_t(markdown.size()),
                                        CMARK_OPT_UNSAFE);
    const QString out = QString::fromUtf8(html);
    std::free(html);
    return out;
}

// Numbers the chapters (h1) and their sections (h2) as anchors and lists the chapters.
QString WithContents(QString body) {
    static const QRegularExpression heading(QStringLiteral("<h([12])>(.*?)</h\\1>"));
    QString contents = QStringLiteral("<nav><h2>目录</h2><ul>\n");
    QString out;
    qsizetype at = 0;
    int chapter = 0, section = 0;
    for (auto it = heading.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += body.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        QString id;
        if (m.captured(1) == QLatin1String("1")) {
            id = QStringLiteral("c%1").arg(++chapter);
            section = 0;
            contents += QStringLiteral("<li><a href=\"#%1\">%2</a></li>\n").arg(id, m.captured(2));
        } else {
            id = QStringLiteral("c%1-%2").arg(chapter).arg(++section);
        }
        out += QStringLiteral("<h%1 id=\"%2\">%3</h%1>").arg(m.captured(1), id, m.captured(2));
    }
    out += body.mid(at);
    return contents + QStringLiteral("</ul></nav>\n") + out;
}

QString Page(const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<title>%1</title>\n<style>\n"
               "body { font-family: \"Microsoft YaHei\", \"WenQuanYi Micro Hei\", \"SimSun\", "
               "sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.7; "
               "color: #222; }\n"
               "h1 { border-bottom: 2px solid #1f6fb2; padding-bottom: .2em; margin-top: 2em; }\n"
               "img { max-width: 100%%; border: 1px solid #bbb; display: block; margin: .5em 0; }\n"
               "nav ul { list-style: none; padding-left: 1em; }\n"
               "</style>\n</head>\n<body>\n<p>%1　版本 %2</p>\n%3</body>\n</html>\n")
        .arg(kTitle, QString::fromLatin1(kAppVersion), body);
}

// Every picture the text shows, copied beside the page; the PDF gets their widths bounded to
// the page's.
QString CopyPictures(const QString& html, const QDir& source, const QDir& out, int pageWidth,
                     QTextDocument* doc) {
    static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
    QString bounded = html;
    out.mkpath(QStringLiteral("images"));
    QStringList seen;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const QString rel = it.next().captured(1);
        if (seen.contains(rel)) continue;
        seen << rel;
        const QString from = source.filePath(rel);
        if (!QFileInfo::exists(from)) Fail(QStringLiteral("the picture %1 is missing").arg(from));
        const QString to = out.filePath(rel);
        QFile::remove(to);
        if (!QFile::copy(from, to)) Fail(QStringLiteral("cannot copy %1").arg(from));
        const QImage image(from);
        if (image.isNull()) Fail(QStringLiteral("the picture %1 is no PNG").arg(from));
        doc->addResource(QTextDocument::ImageResource, QUrl(rel), image);
        const int width = image.width();
        bounded.replace(
            QStringLiteral("<img src=\"%1\"").arg(rel),
            QStringLiteral("<img width=\"%1\" src=\"%2\"").arg(qMin(width, pageWidth)).arg(rel));
    }
    return bounded;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: manualbook SOURCE_DIR OUT_DIR\n");
        return 2;
    }
    const QDir source(args[1]);
    QDir out(args[2]);
    if (!out.mkpath(QStringLiteral("help"))) Fail(QStringLiteral("cannot make %1").arg(args[2]));

    QByteArray markdown;
    const QStringList chapters =
        source.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    if (chapters.isEmpty()) Fail(QStringLiteral("no chapters in %1").arg(args[1]));
    for (const QString& name : chapters) {
        QFile f(source.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) Fail(QStringLiteral("cannot read %1").arg(name));
        markdown += f.readAll() + "\n\n";
    }
    const QString body = WithContents(Render(markdown));
    // A page width of the PDF in the document's pixels; pictures wider are scaled down.
    const int pageWidth = 640;
    QTextDocument doc;
    const QString forPrint = CopyPictures(body, source, out, pageWidth, &doc);
    Write(out.filePath(QStringLiteral("index.html")), Page(body).toUtf8());

    // One small page per window: the browser is opened on a file, and a fragment after a file's
    // name is not passed on by every system.
    static const QRegularExpression anchor(QStringLiteral("<a id=\"(Frm_\\w+)\"></a>"));
    for (const QString& old : QDir(out.filePath(QStringLiteral("help"))).entryList(QDir::Files))
        QFile::remove(out.filePath(QStringLiteral("help/") + old));
    for (auto it = anchor.globalMatch(body); it.hasNext();) {
        const QString id = it.next().captured(1);
        const QString target = QStringLiteral("../index.html#") + id;
        Write(out.filePath(QStringLiteral("help/%1.html").arg(id)),
              QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                             "<meta http-equiv=\"refresh\" content=\"0; url=%1\">"
                             "<title>%2</title></head>\n<body><p><a href=\"%1\">%2</a></p></body>"
                             "</html>\n")
                  .arg(target, kTitle)
                  .toUtf8());
    }

    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSizeF(10);
    doc.setDefaultFont(font);
    doc.setHtml(
        QStringLiteral("<h1>%1</h1><p>版本 %2</p>").arg(kTitle, QString::fromLatin1(kAppVersion)) +
        forPrint);
    QPdfWriter pdf(out.filePath(QStringLiteral("manual.pdf")));
    pdf.setTitle(kTitle);
    pdf.setCreator(QStringLiteral("manualbook"));
    // Pictures are measured in screen pixels: the page is laid out at the screen's resolution.
    pdf.setResolution(96);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    doc.print(&pdf);
    return 0;
}
