// velmora-launch-estimates [counts...]: the launch dialog's estimates against
// measured runs. For each photon count, velmc runs the default study (80 kV,
// 2.5 mm Al; 30°, FID 100, FSD 55, field 20, couch 1.5) as the reference run
// and with the track-length estimator on all cores, timed from start to end;
// the relative error of the central 1 x 1 cm's 0.1 cm bins (root mean square
// over its 50 bins) comes from the uncertainty files, for the reference run
// from an analog multi-core run of the same count (the same physics on
// independent random streams). Prints estimate, measurement and their ratio.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>

#include "frontend/run_estimate.h"

using namespace velmora;

namespace {

// Seconds of one velmc run (both Enter waits skipped) in `folder`.
double timedRun(const QString& folder, const QStringList& options) {
    QProcess velmc;
    velmc.setWorkingDirectory(folder);
    velmc.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    velmc.start(QStringLiteral(VELMORA_BIN_DIR "/velmc"), QStringList{QStringLiteral("--batch")} + options);
    velmc.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() * 1e-9;
    if (velmc.exitCode() != 0) qFatal("velmc failed: %s", velmc.readAll().constData());
    return seconds;
}

// RMS relative standard error of the total over x 19.5 ... 20.5 cm, |y| < 0.5 cm.
double centralRelativeError(const QString& uncertaintyFile) {
    QFile file(uncertaintyFile);
    if (!file.open(QIODevice::ReadOnly)) qFatal("no %s", qPrintable(uncertaintyFile));
    double sum = 0;
    int bins = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(',');
        if (fields.size() < 10 || fields[0].startsWith('#') || fields[0] == "ix") continue;
        const int ix = fields[0].toInt(), iy = fields[1].toInt();
        if (ix < 196 || ix > 205 || iy > 5) continue;
        const double relative = fields[5].toDouble() / fields[4].toDouble();
        sum += relative * relative;
        ++bins;
    }
    return std::sqrt(sum / bins);
}

void writeParameters(const QString& folder, double photons, const char* name) {
    QFile file(QDir(folder).filePath(QStringLiteral("Phantom.dat")));
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n%1\r\n%2.ddat\r\n")
                   .arg(QString::number(photons, 'E', 2), QString::fromLatin1(name))
                   .toLatin1());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<double> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atof(argv[i]));
    if (counts.empty()) counts = {1e6, 3e6, 1e7};
    QTemporaryDir study;
    for (const char* table : {"Water.mix", "Water.xfs", "Mus-XP.dat"})
        QFile::copy(QStringLiteral(VELMORA_DATA_DIR "/") + QString::fromLatin1(table), study.filePath(QString::fromLatin1(table)));
    QFile::copy(QStringLiteral(VELMORA_FIXTURE_DIR "/spectrum-80kV-2.5mmAl.dat"), study.filePath(QStringLiteral("B_TUBEX.dat")));

    const int cores = QThread::idealThreadCount();
    const double area = std::pow(20.0 * (55.0 + 1.5 / std::cos(30 * M_PI / 180)) / 100.0, 2);
    std::printf("Default study, %d cores. Time from start to end; relative error of a central 0.1 cm bin.\n\n", cores);
    std::printf("%-13s %10s | %9s %9s %6s | %8s %8s %6s\n", "run", "photons", "est. s", "meas. s", "ratio", "est. %",
                "meas. %", "ratio");
    for (const double photons : counts) {
        for (const EngineEstimator estimator : {EngineEstimator::Reference, EngineEstimator::TrackLength}) {
            const bool reference = estimator == EngineEstimator::Reference;
            const RunEstimate estimate = estimateRun(RunOptions{estimator, 0}, photons, area, cores);
            writeParameters(study.path(), photons, reference ? "reference" : "track");
            const double seconds = timedRun(
                study.path(), reference ? QStringList{}
                                        : QStringList{QStringLiteral("--estimator"), QStringLiteral("track-length")});
            QString errorFile = study.filePath(QStringLiteral("track.ddat.unc.csv"));
            if (reference) {
                // The reference run writes no errors: an analog multi-core run of the same count does.
                writeParameters(study.path(), photons, "analog");
                timedRun(study.path(), {QStringLiteral("--threads"), QStringLiteral("0")});
                errorFile = study.filePath(QStringLiteral("analog.ddat.unc.csv"));
            }
            const double error = centralRelativeError(errorFile);
            std::printf("%-13s %10.3g | %9.1f %9.1f %6.2f | %8.2f %8.2f %6.2f\n", reference ? "reference" : "track-length",
                        photons, estimate.seconds, seconds, estimate.seconds / seconds, 100 * estimate.relativeError,
                        100 * error, estimate.relativeError / error);
            std::fflush(stdout);
        }
    }
    return 0;
}
