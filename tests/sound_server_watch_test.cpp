// The sound server's watch against a private PulseAudio: what the page hears
// at connection and as devices come and go, and a missing server.

#include "sound_server_watch.h"

#include "logger.h"
#include "support/core_application.h"
#include "support/env_var.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <fstream>
#include <sstream>

namespace zx {
namespace {

// A PulseAudio of its own with one speaker and one microphone.
class PrivateServer {
public:
    // Writes a startup script, launches the server with it, then polls with pactl until it
    // answers, so a test can connect as soon as the constructor returns.
    explicit PrivateServer(const std::filesystem::path& dir) : dir_(dir) {
        const auto socket = dir / "native";
        // The unnamed stream closes at the end of this statement, so the script is complete on
        // disk before the server reads it.
        std::ofstream(dir / "server.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                         << socket.string() << "\n"
                                         << "load-module module-null-sink sink_name=Speakers "
                                            "sink_properties=device.description=Speakers\n"
                                         << "load-module module-sine-source source_name=Mic "
                                            "source_properties=device.description=Built-in_Microphone\n";
        address_ = "unix:" + socket.string();
        auto env = QProcessEnvironment::systemEnvironment();
        // Home and runtime folders inside the test's folder keep this server's files apart from
        // those of the user's own server.
        env.insert("HOME", QString::fromStdString(dir.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.string()));
        env.insert("PULSE_SERVER", QString::fromStdString(address_));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -n the system's default script is skipped and only ours loads. It must neither exit
        // when idle nor daemonize, or the destructor's kill would not reach it.
        process_.start("pulseaudio", {"-n", "-F", QString::fromStdString((dir / "server.pa").string()),
                                      "--exit-idle-time=-1", "--daemonize=no", "--log-level=error"});
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && pactl({"info"}) != 0) QThread::msleep(50);
        // Chosen, so that the server does not pick a device plugged in later.
        pactl({"set-default-sink", "Speakers"});
        pactl({"set-default-source", "Mic"});
    }
    // Waits for the process to end, because the folder it writes in is removed right after.
    ~PrivateServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    const std::string& address() const { return address_; }

    // Reuses the server's environment, whose PULSE_SERVER leads pactl to this server. A crashed
    // pactl gives -1, which no caller takes for success.
    int pactl(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(process_.processEnvironment());
        p.start("pactl", args);
        p.waitForFinished(5000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private:
    std::filesystem::path dir_;
    std::string address_;
    QProcess process_;
};

// Runs the event loop until `count` payloads have arrived or `ms` have passed.
void waitFor(const std::vector<Json>& seen, size_t count, int ms) {
    // Running out of time is not an error here, so callers check the size themselves. The vector
    // is read without a lock, so payloads have to arrive on this thread.
    const QDeadlineTimer deadline(ms);
    while (seen.size() < count && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

Json device(const char* kind, const char* name, bool headset, bool isDefault) {
    return {{"kind", kind}, {"name", name}, {"headset", headset}, {"default", isDefault}};
}

TEST(SoundServerWatch, tellsTheDevicesAtStartAndOnceForEachChange) {
    test::ensureCoreApplication();
    TempFolder folder;
    PrivateServer server(folder.path());
    test::EnvVar pulse("PULSE_SERVER", server.address().c_str());
    // Declared before the watch, which holds a reference to it and so must be destroyed first.
    std::vector<Json> seen;
    SoundServerWatch watch([&seen](const Json& payload) { seen.push_back(payload); }, 100);
    watch.start();

    waitFor(seen, 1, 10000);
    ASSERT_EQ(seen.size(), 1u);
    // The whole list is compared: inputs come before outputs, and the monitor source that a null
    // sink brings along must not appear.
    EXPECT_EQ(seen[0], (Json{{"devices", {device("input", "Built-in_Microphone", false, true),
                                          device("output", "Speakers", false, true)}}}));

    // A headset plugged in: its sink and microphone, told once.
    ASSERT_EQ(server.pactl({"load-module", "module-null-sink", "sink_name=Headset",
                            "sink_properties=\"device.description=USB_Headset device.form_factor=headset\""}),
              0);
    // The two devices show different headset marks: the sink its form factor, the microphone its
    // bluetooth bus.
    ASSERT_EQ(server.pactl({"load-module", "module-sine-source", "source_name=HeadsetMic",
                            "source_properties=\"device.description=USB_Headset_Mic device.bus=bluetooth\""}),
              0);
    waitFor(seen, 2, 5000);
    // Two separate loads, yet one payload: a count of 3 would mean they were told apart.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1]["devices"],
              (Json{device("input", "Built-in_Microphone", false, true),
                    device("input", "USB_Headset_Mic", true, false), device("output", "Speakers", false, true),
                    device("output", "USB_Headset", true, false)}));

    // The default moved: told too.
    ASSERT_EQ(server.pactl({"set-default-sink", "Headset"}), 0);
    waitFor(seen, 3, 5000);
    ASSERT_EQ(seen.size(), 3u);
    // Index 3 is the last of the four devices in the order checked above.
    EXPECT_EQ(seen[2]["devices"][3], device("output", "USB_Headset", true, true));

    // A change that leaves the list as it was (a volume) is not told: the
    // next listing the page hears is the one after the sink is gone.
    ASSERT_EQ(server.pactl({"set-sink-volume", "Speakers", "50%"}), 0);
    // Unloading by module name removes every instance, so Speakers and Headset both go and no
    // output is left.
    ASSERT_EQ(server.pactl({"unload-module", "module-null-sink"}), 0);
    waitFor(seen, 4, 5000);
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& d : seen[3]["devices"]) EXPECT_NE(d["kind"], "output") << seen[3].dump();
}

TEST(SoundServerWatch, withoutAServerTheLossIsLoggedOnceAndNothingTold) {
    test::ensureCoreApplication();
    TempFolder folder;
    test::EnvVar pulse("PULSE_SERVER", ("unix:" + (folder.path() / "none").string()).c_str());
    std::ostringstream out;
    auto log = logger("sound");
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // The bare message without time or level, so that one newline stands for one logged message.
    sink->set_pattern("%v");
    log->sinks().push_back(sink);
    log->set_level(spdlog::level::warn);

    std::vector<Json> seen;
    {
        // The inner block destroys the watch while the sink is still attached, so anything it logs
        // on stopping is counted too.
        SoundServerWatch watch([&seen](const Json& payload) { seen.push_back(payload); }, 100);
        watch.start();
        const QDeadlineTimer deadline(5000);
        while (out.str().empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Nothing should arrive, so this runs the full 300 ms and gives a second warning or a
        // stray payload time to show up.
        waitFor(seen, 1, 300);
    }
    // The sink writes to a local stream, so it has to leave the logger before this test returns.
    log->sinks().pop_back();
    log->set_level(spdlog::level::err);
    EXPECT_TRUE(seen.empty());
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("no sound server to watch ("), std::string::npos) << text;
}

}  // namespace
}  // namespace zx
