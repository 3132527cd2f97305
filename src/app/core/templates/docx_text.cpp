/*
 * Turns the bytes of a .docx into plain text in two steps: documentPart unzips word/document.xml
 * from memory, then extractTextFromDocx decodes it as UTF-8 and walks its XML events, giving one
 * line per paragraph. kMaxDocumentXmlBytes bounds both steps, first the inflated bytes and then
 * the characters produced. A failed check throws an AppError made by invalidDocx, so a caller does
 * not receive a partial text.
 */
#include "core/templates/document_template_registry.h"

#include "core/utils/app_error.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace nidora {

namespace {

AppError invalidDocx(const char* reason) {
    return AppError(QStringLiteral("Érvénytelen .docx fájl (") + QString::fromUtf8(reason) + QStringLiteral(")."));
}

// Discards instead of closing, as a read-only archive has nothing to write back; this also
// releases the source the archive took over.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The inflated word/document.xml, read no further than the cap.
QByteArray documentPart(const QByteArray& bytes) {
    // Shorter than an end-of-central-directory record: libzip would read it as an empty archive.
    if (bytes.size() < 22) throw invalidDocx("nem ZIP-archívum");
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads from bytes in place, so bytes must
    // outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw invalidDocx("nem ZIP-archívum");
    }
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        // The archive takes over the source only when opening succeeds; after a failure it is
        // still ours to free.
        zip_source_free(source);
        throw invalidDocx("nem ZIP-archívum");
    }
    const zip_int64_t index = zip_name_locate(archive.get(), "word/document.xml", 0);
    if (index < 0) throw invalidDocx("hiányzik a word/document.xml");
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Refuses a large part before inflating it. When no size is known, the check in the read loop
    // still applies.
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > zip_uint64_t(DocumentTemplateRegistry::kMaxDocumentXmlBytes))
        throw invalidDocx("a word/document.xml túl nagy");
    // Declared after the archive so that it is closed first, while the archive it reads from still
    // exists.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    if (!file) throw invalidDocx("hibás word/document.xml");
    QByteArray out;
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0) throw invalidDocx("hibás word/document.xml");
        if (n == 0) break;
        // The stored size may lie; the cap holds on what is actually inflated.
        if (out.size() + n > DocumentTemplateRegistry::kMaxDocumentXmlBytes)
            throw invalidDocx("a word/document.xml túl nagy");
        out.append(chunk, qsizetype(n));
    }
    return out;
}

} // namespace

QString DocumentTemplateRegistry::extractTextFromDocx(const QByteArray& bytes) {
    const QByteArray xml = documentPart(bytes);
    // Stateless makes a multi-byte sequence cut off at the end an error instead of input kept for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(xml);
    if (decoder.hasError()) throw invalidDocx("hibás word/document.xml");

    QXmlStreamReader reader(text);
    std::vector<QString> paragraphs; // in the order their elements open
    // Holds indices, not pointers, because paragraphs may reallocate while outer ones are still
    // open.
    std::vector<std::size_t> open;   // paragraphs being read (nested ones inside text boxes)
    int runDepth = 0, textDepth = 0;
    // A paragraph inside another (a text box) adds its text to both; deep nesting must not multiply
    // the capped part into an unbounded text.
    qint64 produced = 0;
    auto append = [&](QStringView s) {
        // Ten characters inside two nested paragraphs count as twenty, which is what the loop
        // below adds.
        produced += qint64(s.size()) * qint64(open.size());
        if (produced > DocumentTemplateRegistry::kMaxDocumentXmlBytes)
            throw invalidDocx("a word/document.xml túl nagy");
        for (std::size_t i : open) paragraphs[i] += s;
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            if (name == u"w:p") {
                open.push_back(paragraphs.size());
                paragraphs.emplace_back();
            } else if (name == u"w:r") {
                ++runDepth;
            } else if (name == u"w:t") {
                ++textDepth;
            } else if (runDepth > 0 && !open.empty()) {
                // Tabs and breaks count only inside runs: w:pPr/w:tabs/w:tab are tab-stop definitions.
                if (name == u"w:tab")
                    append(u"    ");
                else if (name == u"w:br")
                    append(u"\n");
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (name == u"w:p" && !open.empty())
                open.pop_back();
            else if (name == u"w:r" && runDepth > 0)
                --runDepth;
            else if (name == u"w:t" && textDepth > 0)
                --textDepth;
            break;
        }
        case QXmlStreamReader::Characters:
            // Skips the white space between elements and text that is not inside w:t.
            if (textDepth > 0 && !open.empty()) append(reader.text());
            break;
        default:
            break;
        }
    }
    // atEnd() is also true after a parse error, so broken XML is told from a finished document
    // only here.
    if (reader.hasError()) throw invalidDocx("hibás word/document.xml");
    QStringList lines;
    lines.reserve(qsizetype(paragraphs.size()));
    // An empty paragraph stays as an empty line. An outer "A" with a box "B" gives "AB", then "B".
    for (QString& p : paragraphs) lines << std::move(p);
    return lines.join(QLatin1Char('\n')).trimmed();
}

} // namespace nidora
