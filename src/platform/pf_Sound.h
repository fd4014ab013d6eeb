#pragma once
// The program's three event sounds (1 error, 2 service alert, 3 alert added).
// Each is a short tone made by the program itself and played through the
// desktop's sound player (PulseAudio's or PipeWire's player, or ALSA's),
// started as a process with an argument vector. Where no player exists or the
// player cannot reach a sound device, the sounds stay silent and the reason is
// reported once.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QProcess;
class QTemporaryDir;

namespace pf {

// The WAV file (16-bit mono PCM) of event sound n (1..3); empty for another n.
QByteArray EventSoundWav(int n);

class EventSounds : public QObject {
    Q_OBJECT
public:
    explicit EventSounds(QObject* parent = nullptr);
    ~EventSounds() override;

    // The players tried, in order; the first one found in PATH is used.
    QStringList Players{QStringLiteral("paplay"), QStringLiteral("pw-play"), QStringLiteral("aplay")};
    // Called once, with the reason, when the sounds turn out to be unavailable.
    std::function<void(const QString& reason)> OnUnavailable;

    // Starts sound n (1..3) without waiting. Returns false when it is not
    // played: unknown sound, no player, the sounds found unavailable, or the
    // previous sound still playing.
    bool Play(int n);
    bool Unavailable() const { return unavailable_; }
    // A sound is playing.
    bool Busy() const;
    // The file of sound n handed to the player.
    QString SoundFile(int n) const;

private:
    void disable(const QString& reason);
    bool prepareFiles();
    std::unique_ptr<QTemporaryDir> dir_;
    QProcess* process_ = nullptr;
    bool unavailable_ = false;
    bool filesReady_ = false;
};

}  // namespace pf
