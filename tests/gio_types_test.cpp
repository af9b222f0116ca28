// The start-up race of GLib's types, run many times: the credential store's
// first lookup and the network backend started together (gio_start_race),
// with GIO's types made first as the phone makes them.  Without them made
// first, about one in 150 of these runs never ends.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace {

// A run ends within a few hundred milliseconds; one still running after this
// is deadlocked.
constexpr int kRunLimitMs = 10000;
// Without GIO's types made first, runs whose store starts up to about half a
// millisecond after the backend deadlock, some 7 in 1000 (13 of 2000 runs
// over 0 to 1 ms): these runs sweep that span.
constexpr int kRuns = 300;
constexpr int kDelayStepUs = 4;

TEST(GioTypes, storeAndNetworkBackendStartedTogetherNeverDeadlock) {
    int hung = 0;
    for (int run = 0; run < kRuns; ++run) {
        QProcess race;
        race.start(QStringLiteral(ZX_START_RACE),
                   {QStringLiteral("--types-first"), QStringLiteral("--delay-us"),
                    QString::number(run * kDelayStepUs)});
        ASSERT_TRUE(race.waitForStarted()) << race.errorString().toStdString();
        if (!race.waitForFinished(kRunLimitMs)) {
            ++hung;
            race.kill();
            race.waitForFinished();
            continue;
        }
        EXPECT_EQ(race.exitStatus(), QProcess::NormalExit) << "run " << run;
    }
    EXPECT_EQ(hung, 0) << "of " << kRuns << " runs";
}

}  // namespace
