/*
 * Watches the sound server's devices over libpulse and hands the page a fresh list when something
 * changes. Callbacks run on libpulse's thread and only post work to the watch's thread, where a
 * ready connection or the end of the debounce leads to list(). That locks the loop and asks for
 * the server's defaults, its sinks and its sources; the last answer joins them and posts the
 * result to listed(). The listing's fields are touched only on libpulse's thread or with its loop
 * locked, so they have no mutex of their own.
 */
#include "sound_server_watch.h"

#include "logger.h"

#include <pulse/pulseaudio.h>

namespace zx {

bool isHeadset(const std::string& formFactor, const std::string& bus) {
    return formFactor == "headset" || formFactor == "headphone" || formFactor == "hands-free" ||
           formFactor == "handset" || bus == "bluetooth";
}

Json soundDevicesJson(const std::vector<SoundDevice>& devices) {
    // Made an array at once, so that no devices gives [] and not null.
    Json list = Json::array();
    for (const auto& d : devices)
        list.push_back({{"kind", d.kind}, {"name", d.name}, {"headset", d.headset}, {"default", d.isDefault}});
    return Json{{"devices", std::move(list)}};
}

namespace {

std::string property(pa_proplist* list, const char* key) {
    // A null list and a missing key both give "", which matches none of isHeadset's names: a
    // device without these properties counts as not worn.
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

// The default flag starts false: it depends on the server's name for the device, which is not
// passed in here, and is set later by that name.
SoundDevice deviceOf(const char* kind, const char* description, pa_proplist* list) {
    return {kind, description ? description : "",
            isHeadset(property(list, PA_PROP_DEVICE_FORM_FACTOR), property(list, PA_PROP_DEVICE_BUS)), false};
}

}  // namespace

// The connection, on libpulse's own thread; what it learns reaches the
// watch on the watch's thread.
struct SoundServerWatch::Server {
    SoundServerWatch* owner = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // One listing at a time, on libpulse's thread.
    std::vector<SoundDevice> sinks;
    std::vector<SoundDevice> sources;
    std::vector<std::string> sinkNames;  // the server's names, beside sinks
    std::vector<std::string> sourceNames;
    std::string defaultSink;
    std::string defaultSource;
    // Answers still due for the running listing: 3 after ask(), 0 when idle.
    int pending = 0;
    // A listing was wanted while one ran; however many were, one more follows.
    bool again = false;

    template <typename F>
    void post(F&& work) {
        // Queued, so libpulse's thread never waits for the watch's, and Qt drops work still queued
        // when the owner is destroyed.
        QMetaObject::invokeMethod(owner, std::forward<F>(work), Qt::QueuedConnection);
    }

    static void stateChanged(pa_context* c, void* self) {
        auto* server = static_cast<Server*>(self);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY: {
                // The server is in the mask because a new default sink or source is announced as a
                // change of the server, not of the device.
                const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                      PA_SUBSCRIPTION_MASK_SOURCE |
                                                                      PA_SUBSCRIPTION_MASK_SERVER);
                // Unref gives up our handle only; the request itself runs on.
                pa_operation_unref(pa_context_subscribe(c, mask, nullptr, nullptr));
                server->post([owner = server->owner] { owner->list(); });
                break;
            }
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED: {
                // Copied into a string here, as the posted work runs later and on another thread.
                std::string why = pa_strerror(pa_context_errno(c));
                server->post([owner = server->owner, why] { owner->lost(why); });
                break;
            }
            default: break;
        }
    }

    static void event(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
        auto* server = static_cast<Server*>(self);
        // Each event restarts the timer, which must happen on the timer's own thread. With 150 ms,
        // events at 0, 100 and 200 ms give one listing at 350 ms.
        server->post([owner = server->owner] { owner->debounce_.start(); });
    }

    // Asks for the devices and the defaults; called with the loop locked.
    void ask() {
        // A second set of answers would mix with the first in the same vectors, so the request is
        // only noted.
        if (pending) {
            again = true;
            return;
        }
        sinks.clear();
        sources.clear();
        sinkNames.clear();
        sourceNames.clear();
        // One each for the server info, the sinks and the sources; a list counts once, at its end,
        // however many devices it holds.
        pending = 3;
        pa_operation_unref(pa_context_get_server_info(context, serverInfo, this));
        pa_operation_unref(pa_context_get_sink_info_list(context, sinkInfo, this));
        pa_operation_unref(pa_context_get_source_info_list(context, sourceInfo, this));
    }

    static void serverInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* server = static_cast<Server*>(self);
        server->defaultSink = info && info->default_sink_name ? info->default_sink_name : "";
        server->defaultSource = info && info->default_source_name ? info->default_source_name : "";
        server->done();
    }

    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* server = static_cast<Server*>(self);
        // eol is nonzero at the end of the list and on an error, and info is null then, so this
        // comes before any use of info. Both count as the answer, or pending would never reach 0.
        if (eol) return server->done();
        SoundDevice device = deviceOf("output", info->description, info->proplist);
        device.isDefault = info->name && server->defaultSink == info->name;
        server->sinks.push_back(std::move(device));
        server->sinkNames.push_back(info->name ? info->name : "");
    }

    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* server = static_cast<Server*>(self);
        if (eol) return server->done();
        // A monitor records what a sink plays. No done() here: the call with eol set is still to
        // come.
        if (info->monitor_of_sink != PA_INVALID_INDEX) return;
        server->sources.push_back(deviceOf("input", info->description, info->proplist));
        server->sourceNames.push_back(info->name ? info->name : "");
    }

    void done() {
        if (--pending > 0) return;
        // The defaults' names may have come after their devices.
        std::vector<SoundDevice> all;
        // Inputs go first, then outputs; index i pairs a device with its name, since both vectors
        // are filled together.
        for (size_t i = 0; i < sources.size(); ++i) {
            sources[i].isDefault = sourceNames[i] == defaultSource;
            all.push_back(sources[i]);
        }
        for (size_t i = 0; i < sinks.size(); ++i) {
            sinks[i].isDefault = sinkNames[i] == defaultSink;
            all.push_back(sinks[i]);
        }
        post([owner = owner, all = std::move(all)]() mutable { owner->listed(std::move(all)); });
        // pending is 0 by now, so ask() starts a new listing instead of setting the flag again.
        if (again) {
            again = false;
            ask();
        }
    }
};

SoundServerWatch::SoundServerWatch(std::function<void(const Json&)> toPage, int debounceMs, QObject* parent)
    : QObject(parent), toPage_(std::move(toPage)) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(debounceMs);
    connect(&debounce_, &QTimer::timeout, this, &SoundServerWatch::list);
}

SoundServerWatch::~SoundServerWatch() {
    if (!server_ || !server_->loop) return;
    // Callbacks run with this lock held, so none is under way while the context is taken down. The
    // state callback goes first, or the disconnect would be reported as a lost server.
    pa_threaded_mainloop_lock(server_->loop);
    if (server_->context) {
        pa_context_set_state_callback(server_->context, nullptr, nullptr);
        pa_context_disconnect(server_->context);
        pa_context_unref(server_->context);
    }
    // Unlocked before the stop, which waits for the loop's thread; that thread needs the lock to
    // finish.
    pa_threaded_mainloop_unlock(server_->loop);
    pa_threaded_mainloop_stop(server_->loop);
    pa_threaded_mainloop_free(server_->loop);
}

void SoundServerWatch::start() {
    // Also true after a failed start, so a second call does not try again.
    if (server_) return;
    server_ = std::make_unique<Server>();
    server_->owner = this;
    server_->loop = pa_threaded_mainloop_new();
    if (!server_->loop) return lost("no main loop");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(server_->loop);
    server_->context = pa_context_new(api, "Zirvex Phone");
    if (!server_->context) return lost("no context");
    // Both callbacks are set before connecting, so no change of state is missed.
    pa_context_set_state_callback(server_->context, Server::stateChanged, server_.get());
    pa_context_set_subscribe_callback(server_->context, Server::event, server_.get());
    if (pa_context_connect(server_->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return lost(pa_strerror(pa_context_errno(server_->context)));
    // Started last: until then nothing else runs on the loop, and the steps above need no lock.
    if (pa_threaded_mainloop_start(server_->loop) < 0) return lost("its thread did not start");
}

void SoundServerWatch::list() {
    if (!server_ || !server_->context) return;
    pa_threaded_mainloop_lock(server_->loop);
    // The connection may have gone since the timer was started or the call was posted.
    if (pa_context_get_state(server_->context) == PA_CONTEXT_READY) server_->ask();
    pa_threaded_mainloop_unlock(server_->loop);
}

void SoundServerWatch::listed(std::vector<SoundDevice> devices) {
    Json payload = soundDevicesJson(devices);
    // A change of a device's state or volume leaves the list as it was.
    if (payload == last_) return;
    last_ = payload;
    toPage_(payload);
}

void SoundServerWatch::lost(const std::string& why) {
    // Reached from start() and from the state callback; only the first reason is logged.
    if (told_) return;
    told_ = true;
    logger("sound")->warn("no sound server to watch ({}): devices that come and go are seen only as the web view "
                          "reports them",
                          why);
}

}  // namespace zx
