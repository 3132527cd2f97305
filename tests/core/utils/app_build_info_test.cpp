/*
 * Settles which build date is reported: a stamp that is not blank wins, then the modification time
 * of the given file, and an en dash stands in when neither can be had. The last test passes no
 * arguments and accepts only a full date and time, so the dash fails there.
 */
#include "core/utils/app_build_info.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace nidora {
namespace {

const QString kNoDate(QChar(0x2013));

TEST(AppBuildInfo, StampWinsWheneverSet) {
    EXPECT_EQ(AppBuildInfo::resolveBuildDate(QStringLiteral(" 2024. 03. 05. 17:51 "), QString()),
              QStringLiteral("2024. 03. 05. 17:51"));
    EXPECT_EQ(AppBuildInfo::resolveBuildDate(QStringLiteral("2024. 03. 05. 17:51"), QStringLiteral("/nincs/ilyen")),
              QStringLiteral("2024. 03. 05. 17:51"));
}

TEST(AppBuildInfo, WithoutStampTheFileTimeInLocalTime) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("nidora_app")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Set while the file is open, as QFile requires. The 30 seconds are cut, not rounded, giving
    // 07:01.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(7, 1, 30), Qt::LocalTime),
                                 QFileDevice::FileModificationTime));
    file.close();
    // A stamp of blanks counts as unset.
    EXPECT_EQ(AppBuildInfo::resolveBuildDate(QStringLiteral("   "), file.fileName()),
              QStringLiteral("2024. 03. 05. 07:01"));
}

TEST(AppBuildInfo, EnDashWithoutStampAndReadableFile) {
    EXPECT_EQ(AppBuildInfo::resolveBuildDate(QString(), QStringLiteral("/nincs/ilyen/nidora_app")), kNoDate);
    EXPECT_EQ(AppBuildInfo::resolveBuildDate(QString(), QString()), kNoDate);
}

TEST(AppBuildInfo, RunningProgramHasABuildDate) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}\\. [0-9]{2}\\. [0-9]{2}\\. [0-9]{2}:[0-9]{2}$"));
    EXPECT_TRUE(form.match(AppBuildInfo::resolveBuildDate()).hasMatch());
}

} // namespace
} // namespace nidora
