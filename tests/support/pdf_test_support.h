/*
 * Gives tests a fixture that redirects the document code's process-wide settings to temporary
 * folders and then inspects finished PDF bytes from outside. The inspecting helpers write the
 * bytes to the scratch folder, run pdftotext, pdfinfo or pdffonts on that file and parse what the
 * tool prints. Those three programs must therefore be startable by name on the machine. SetUp and
 * TearDown mirror each other, because the redirected settings are static and would otherwise reach
 * the next test in the process.
 */
#pragma once

#include "core/pdf/nidora_pdf_service.h"
#include "core/templates/document_template_registry.h"
#include "core/utils/document_environment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <vector>

namespace nidora::test {

// Documents built in a sandbox: the four faces copied under a temporary asset root, a temporary
// data root (templates), a fixed clock, no remote hooks and a cold theme cache.
class PdfFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(assets.isValid() && data.isValid() && scratch.isValid());
        // A failed copy ends only copyFaces, and the lines below still run; googletest then skips
        // the test body because of the fatal failure.
        copyFaces(assets.path());
        DocumentEnvironment::setAssetRoot(assets.path());
        DocumentEnvironment::setDataRoot(data.path());
        // The lambda reads the member at each call, so a test can move the time by assigning to
        // clock. It also holds this, so TearDown has to remove it before the fixture is destroyed.
        DocumentEnvironment::setClock([this] { return clock; });
        DocumentTemplateRegistry::remoteLoadAttachedPdf = {};
        DocumentTemplateRegistry::remoteSaveAttachedPdf = {};
        DocumentTemplateRegistry::remoteDeleteAttachedPdf = {};
        NidoraPdfService::_forgetTheme();
    }
    void TearDown() override {
        DocumentEnvironment::setAssetRoot({});
        DocumentEnvironment::setDataRoot({});
        DocumentEnvironment::setClock({});
        DocumentTemplateRegistry::remoteLoadAttachedPdf = {};
        DocumentTemplateRegistry::remoteSaveAttachedPdf = {};
        DocumentTemplateRegistry::remoteDeleteAttachedPdf = {};
        // Dropped after the roots are reset, so a theme loaded from this test's folder does not
        // serve the next one.
        NidoraPdfService::_forgetTheme();
    }

    static QString sourceDir() { return QStringLiteral(NIDORA_TEST_SOURCE_DIR); }

    // The copies get lower-case names. QFile::copy never overwrites, so root must not hold these
    // files yet. The return type has to stay void for ASSERT_TRUE to compile.
    static void copyFaces(const QString& root) {
        QDir().mkpath(root + "/assets/fonts");
        const std::pair<const char*, const char*> faces[] = {{"Roboto-Regular.ttf", "roboto-regular.ttf"},
                                                             {"Roboto-Bold.ttf", "roboto-bold.ttf"},
                                                             {"Roboto-Italic.ttf", "roboto-italic.ttf"},
                                                             {"Roboto-BoldItalic.ttf", "roboto-bolditalic.ttf"}};
        for (const auto& [from, to] : faces)
            ASSERT_TRUE(QFile::copy(sourceDir() + "/assets/fonts/" + from, root + "/assets/fonts/" + to)) << from;
    }

    // A second call with the same name replaces the file, so a returned path shows the latest
    // bytes written under that name.
    QString writePdf(const QByteArray& bytes, const QString& name = "doc.pdf") {
        const QString path = scratch.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // NIDORA_KEEP_PDF=<folder> keeps a copy of every document a test checks, to look at.
        if (const QString keep = qEnvironmentVariable("NIDORA_KEEP_PDF"); !keep.isEmpty()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const QString copy = keep + "/" + QString::fromUtf8(info ? info->name() : "doc") + "_" + name;
            // QFile::copy refuses an existing target, so the copy from an earlier run has to go
            // first.
            QFile::remove(copy);
            QFile::copy(path, copy);
        }
        return path;
    }

    // Waits at most 60 seconds. A program that does not start, runs too long or exits with another
    // code than 0 fails the test, yet whatever it printed is still returned.
    static QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The text of one page (from 1), U+00A0 read as a blank and blank runs as one.
    QString pageText(const QByteArray& bytes, int page) {
        const QString path = writePdf(bytes);
        QString t = run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), path, "-"});
        t.replace(QChar(0x00A0), QLatin1Char(' '));
        // Line breaks are not in the character class, so the text keeps its lines.
        t.replace(QRegularExpression("[ \\t]+"), " ");
        return t;
    }
    QString allText(const QByteArray& bytes) {
        const QString path = writePdf(bytes);
        QString t = run("pdftotext", {path, "-"});
        t.replace(QChar(0x00A0), QLatin1Char(' '));
        t.replace(QRegularExpression("[ \\t]+"), " ");
        return t;
    }

    // Page sizes in points as pdfinfo reports them.
    std::vector<QSizeF> pageSizes(const QByteArray& bytes) {
        const QString path = writePdf(bytes);
        static const QRegularExpression pagesRe("Pages:\\s+(\\d+)");
        // The first run only finds the page count, since pdfinfo prints one size line per page
        // only when given a page range.
        const QString pages = pagesRe.match(run("pdfinfo", {path})).captured(1);
        const QString info = run("pdfinfo", {"-f", "1", "-l", pages, path});
        std::vector<QSizeF> sizes;
        // A line such as "Page    1 size: 595.28 x 841.89 pts (A4)" gives a QSizeF of 595.28 by
        // 841.89; the rest of the line is ignored.
        static const QRegularExpression re("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts");
        auto it = re.globalMatch(info);
        while (it.hasNext()) {
            const auto m = it.next();
            sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
        }
        return sizes;
    }
    int pageCount(const QByteArray& bytes) { return int(pageSizes(bytes).size()); }

    QStringList fontLines(const QByteArray& bytes) {
        QStringList lines = run("pdffonts", {writePdf(bytes)}).split('\n', Qt::SkipEmptyParts);
        return lines.mid(2); // the two heading lines
    }

    // Allows one point of difference per side, so 595.28 passes for an expected 595.
    static void expectSize(const QSizeF& actual, const QSizeF& expected) {
        EXPECT_NEAR(actual.width(), expected.width(), 1.0);
        EXPECT_NEAR(actual.height(), expected.height(), 1.0);
    }

    QTemporaryDir assets, data, scratch;
    QDateTime clock{QDate(2025, 9, 1), QTime(10, 0), Qt::LocalTime};
};

} // namespace nidora::test
