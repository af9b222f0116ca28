#pragma once
// The phone as a media player on the session bus (MPRIS,
// org.mpris.MediaPlayer2.zirvexphone), so that media keys and a Bluetooth
// headset's button reach it: only while a call rings or is up, so that
// otherwise the keys stay with the user's music player.  Its methods are
// handed on as presses; what they do is the call buttons' rule.

#include "call_buttons.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace zx {

class MediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    // On the bus while `calling`; "Playing" while it rings or is up.
    void follow(bool calling, bool ringing);

signals:
    void pressed(CallButton button);
    // The desktop asked to see the phone.
    void raiseRequested();

private:
    void changedProperties(const QVariantMap& changed);

    bool onBus_ = false;
    bool ringing_ = false;
    bool failed_ = false;  // told once that the bus refused
};

// org.mpris.MediaPlayer2: who the player is.
class MediaPlayerRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit MediaPlayerRoot(MediaPlayer* player);
    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList none() const { return {}; }

public slots:
    void Raise();
    void Quit() {}

private:
    MediaPlayer* player_;
};

// org.mpris.MediaPlayer2.Player: the keys.
class MediaPlayerKeys : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    MediaPlayerKeys(MediaPlayer* player, const bool& ringing);
    QString playbackStatus() const { return QStringLiteral("Playing"); }
    double one() const { return 1.0; }
    qlonglong position() const { return 0; }
    QVariantMap metadata() const;
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void PlayPause() { emit player_->pressed(CallButton::PlayPause); }
    void Play() { emit player_->pressed(CallButton::Play); }
    void Pause() { emit player_->pressed(CallButton::Pause); }
    void Stop() { emit player_->pressed(CallButton::Stop); }
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    MediaPlayer* player_;
    const bool& ringing_;
};

}  // namespace zx
