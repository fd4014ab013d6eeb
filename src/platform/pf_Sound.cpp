/*
 * Makes three short sounds in memory and plays them through an external player process. The first
 * Play() that finds a player writes the WAV files into a temporary folder; later calls reuse them
 * and the same QProcess. A missing player, an unwritable file or a failed run leads to disable(),
 * after which Play() returns false for the rest of the object's life. Failures of the process
 * itself arrive by signal, so they can come after Play() has returned true.
 */
#include "platform/pf_Sound.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>

namespace pf {

namespace {
constexpr int kRate = 22050;

struct Tone {
    double hz;
    int ms;  // 0 Hz is a pause
};

// Each event has its own short figure of tones.
QList<Tone> figure(int n) {
    switch (n) {
        case 1: return {{330, 160}, {0, 70}, {330, 160}};    // error: two low tones
        case 2: return {{660, 110}, {0, 40}, {880, 150}};    // service alert: rising pair
        case 3: return {{1175, 90}, {0, 30}, {1175, 90}, {0, 30}, {1568, 120}};  // alert added: bright chime
        default: return {};
    }
}

// WAV numbers are little-endian whatever the byte order of the machine.
void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
}  // namespace

QByteArray EventSoundWav(int n) {
    const QList<Tone> tones = figure(n);
    if (tones.isEmpty()) return {};
    QByteArray pcm;
    for (const Tone& t : tones) {
        // A tone of 160 ms gives 22050 * 160 / 1000 = 3528 samples, with a fade of min(882, 110) =
        // 110 samples at each end. The quarter limit keeps the two fades of a very short tone from
        // meeting.
        const int count = kRate * t.ms / 1000;
        const int fade = std::min(count / 4, kRate / 200);  // 5 ms edges, no clicks
        for (int i = 0; i < count; ++i) {
            double v = 0;
            if (t.hz > 0) {
                double env = 1.0;
                if (i < fade) env = double(i) / fade;
                else if (i > count - fade) env = double(count - i) / fade;
                // The factor 0.35 keeps the peak near 11468 of 32767. A pause skips this and
                // writes zeros, so it keeps its length.
                v = 0.35 * env * std::sin(2 * M_PI * t.hz * i / kRate);
            }
            put16(pcm, quint16(qint16(std::lround(v * 32767))));
        }
    }
    QByteArray wav;
    wav.append("RIFF");
    // The size leaves out the first 8 bytes of the file: 36 bytes of header follow them, then the
    // samples. Sound 1 has 3528 + 1543 + 3528 = 8599 samples, so 17198 bytes of data and 17234
    // here.
    put32(wav, quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    put32(wav, 16);
    put16(wav, 1);  // PCM
    put16(wav, 1);  // mono
    put32(wav, kRate);
    // Bytes per second, then bytes per sample frame and bits per sample: one 16-bit channel takes
    // 2 bytes, so 44100 bytes a second.
    put32(wav, kRate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav.append("data");
    put32(wav, quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

EventSounds::EventSounds(QObject* parent) : QObject(parent) {}
EventSounds::~EventSounds() {
    // The player is stopped here, before the member dir_ is destroyed and deletes the files it
    // reads.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(500);
    }
}

bool EventSounds::Busy() const { return process_ && process_->state() != QProcess::NotRunning; }

QString EventSounds::SoundFile(int n) const {
    return dir_ ? dir_->filePath(QStringLiteral("event%1.wav").arg(n)) : QString();
}

void EventSounds::disable(const QString& reason) {
    if (unavailable_) return;
    // Set before the callback, so a handler that calls Play() gets false and cannot cause a second
    // report.
    unavailable_ = true;
    if (OnUnavailable) OnUnavailable(reason);
}

bool EventSounds::prepareFiles() {
    if (filesReady_) return true;
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        disable(QStringLiteral("no temporary folder for the sound files"));
        return false;
    }
    for (int n = 1; n <= 3; ++n) {
        QFile f(SoundFile(n));
        if (!f.open(QIODevice::WriteOnly) || f.write(EventSoundWav(n)) < 0) {
            disable(QStringLiteral("cannot write ") + f.fileName());
            return false;
        }
    }
    filesReady_ = true;
    return true;
}

bool EventSounds::Play(int n) {
    if (unavailable_ || n < 1 || n > 3) return false;
    // A sound asked for while another plays is dropped, not queued.
    if (process_ && process_->state() != QProcess::NotRunning) return false;
    QString player;
    for (const QString& p : Players) {
        player = QStandardPaths::findExecutable(p);
        if (!player.isEmpty()) break;
    }
    if (player.isEmpty()) {
        disable(QStringLiteral("no sound player (") + Players.join(QStringLiteral(", ")) + QStringLiteral(") found"));
        return false;
    }
    if (!prepareFiles()) return false;
    if (!process_) {
        process_ = new QProcess(this);
        // The player's error output is merged into what readAll() returns, so the handler below
        // can quote its first line as the reason.
        process_->setProcessChannelMode(QProcess::MergedChannels);
        connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            // Other process errors are left to the finished handler, which does not run when the
            // start itself failed.
            if (e == QProcess::FailedToStart) disable(process_->program() + QStringLiteral(": ") + process_->errorString());
        });
        connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && code == 0) return;
            // The player ran but reached no sound device.
            QString why = QString::fromLocal8Bit(process_->readAll()).trimmed().section(QLatin1Char('\n'), 0, 0);
            if (why.isEmpty()) why = QStringLiteral("exit code ") + QString::number(code);
            disable(process_->program() + QStringLiteral(": ") + why);
        });
    }
    process_->start(player, {SoundFile(n)});
    return true;
}

}  // namespace pf
