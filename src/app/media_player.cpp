/*
 * Puts the phone on the session bus when a call begins and takes it off when the call ends.
 * follow() compares the wanted state with onBus_, so repeated calls with the same state change
 * nothing on the bus. Two adaptors owned by the player answer the desktop: they turn its method
 * calls into the player's signals, and the keys adaptor reads the ringing state through a
 * reference to the player's own flag.
 */
#include "media_player.h"

#include "deployment.h"
#include "host_words.h"
#include "logger.h"
#include "qt_text.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace zx {

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.zirvexphone");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The one "track": the call.
QVariantMap callMetadata(bool ringing) {
    const QDBusObjectPath track(QStringLiteral("/com/zirvex/phone/call"));
    return {
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(track)},
        {QStringLiteral("xesam:title"), QString::fromUtf8(ringing ? words::kIncomingCall : words::kCall)},
    };
}

}  // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {
    // ExportAdaptors exports the child adaptors, so both are made before follow() can register the
    // object.
    new MediaPlayerRoot(this);
    new MediaPlayerKeys(this, ringing_);
}

MediaPlayer::~MediaPlayer() { follow(false, false); }

void MediaPlayer::follow(bool calling, bool ringing) {
    const bool ringingChanged = ringing != ringing_;
    ringing_ = ringing;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (calling && !onBus_) {
        // The object goes first and the name last, so whoever sees the name appear finds the
        // object there.
        if (!bus.isConnected() || !bus.registerObject(kPath, this, QDBusConnection::ExportAdaptors) ||
            !bus.registerService(kService)) {
            // Withdraws the object if only the name was refused. onBus_ stays false, so the next
            // follow() during a call tries again; only the warning is not repeated.
            bus.unregisterObject(kPath);
            if (!failed_)
                logger("media-keys")->warn("media keys will not answer calls: {}",
                                           bus.lastError().message().toStdString());
            failed_ = true;
            return;
        }
        onBus_ = true;
    } else if (!calling && onBus_) {
        bus.unregisterService(kService);
        bus.unregisterObject(kPath);
        onBus_ = false;
    } else if (onBus_ && ringingChanged) {
        // An answered call, follow(true, true) then follow(true, false), lands here and changes
        // the title.
        changedProperties({{QStringLiteral("Metadata"), callMetadata(ringing_)}});
    }
}

void MediaPlayer::changedProperties(const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

MediaPlayerRoot::MediaPlayerRoot(MediaPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}

QString MediaPlayerRoot::identity() const {
    return qtText(deployment::kProductName);
}

QString MediaPlayerRoot::desktopEntry() const { return QStringLiteral("com.zirvex.phone"); }

void MediaPlayerRoot::Raise() { emit player_->raiseRequested(); }

MediaPlayerKeys::MediaPlayerKeys(MediaPlayer* player, const bool& ringing)
    : QDBusAbstractAdaptor(player), player_(player), ringing_(ringing) {}

QVariantMap MediaPlayerKeys::metadata() const { return callMetadata(ringing_); }

}  // namespace zx
