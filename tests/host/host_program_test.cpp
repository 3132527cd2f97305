/*
 * Starts the real host program as a separate process, with its application library missing or
 * broken, and checks that it ends with code 1 and a message on stderr. Each case copies the host
 * alone into a fresh folder, so that a working data folder beside the built program is not picked
 * up.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

namespace {

// The host built beside the tests (build/nidora_app); empty when it was not built.
QString hostProgram() {
    // The tests run from a folder one level below the build folder, so the host is looked for one
    // level up.
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    const QString path = dir.filePath(QStringLiteral("nidora_app"));
    return QFile::exists(path) ? path : QString();
}

// The bytes count only when writeLibrary is true; it separates a missing file from one that is
// present but unusable.
struct StartFailure {
    const char* name;
    QByteArray libraryBytes; // written as data/libapp.so; none: no data folder at all
    bool writeLibrary;
};

void PrintTo(const StartFailure& c, std::ostream* os) {
    *os << c.name;
}

class HostStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(HostStartFailure, EndsWithExitCodeOneAndAMessageOnStderr) {
    const QString program = hostProgram();
    // A build without the host skips the case instead of failing it.
    if (program.isEmpty()) GTEST_SKIP() << "nidora_app is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("nidora_app"));
    ASSERT_TRUE(QFile::copy(program, copy));
    if (GetParam().writeLibrary) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("data")));
        QFile library(dir.filePath(QStringLiteral("data/libapp.so")));
        // The file is closed at the end of this block, so its bytes are on disk before the host
        // starts.
        ASSERT_TRUE(library.open(QIODevice::WriteOnly));
        library.write(GetParam().libraryBytes);
    }

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the host run without a display; the rest of the environment is inherited.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    host.start(copy, {});
    // Also false when the program cannot be started, not only after 60 seconds.
    ASSERT_TRUE(host.waitForFinished(60000));
    // Checked apart from the code, because an exit code means nothing after a crash.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 1);
    const QString error = QString::fromUtf8(host.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("az alkalmazás könyvtára nem tölthető be"))) << error.toStdString();
}

// The broken library is 1 + 10 = 11 bytes, without the closing zero. Its literal is split because
// "E" is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(Host, HostStartFailure,
                         ::testing::Values(StartFailure{"MissingLibrary", {}, false},
                                           StartFailure{"BrokenLibrary",
                                                        QByteArray("\x7f"
                                                                   "ELF broken",
                                                                   11),
                                                        true}),
                         [](const ::testing::TestParamInfo<StartFailure>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
