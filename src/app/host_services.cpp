#include "host_services.h"

#include "commands.h"
#include "deployment.h"
#include "logger.h"
#include "qt_text.h"
#include "request_tables.h"
#include "start_up.h"
#include "window_modes.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace zx {

namespace {

// Slow network commands never starve the others (a store's requests take one
// thread at a time, see RequestRegistry).
constexpr int kWorkerThreads = 16;
// How long the quit waits for the worker pool; transfers end within a tenth
// of a second once cancelled, so only a worker stuck in a system call is left.
constexpr int kWorkerJoinMs = 500;

// Whether start-up registered exactly the tables the page script names.
bool registeredAsNamed(const RequestRegistry& requests) {
    std::vector<std::string> named(kRequestTables.begin(), kRequestTables.end());
    std::vector<std::string> registered = requests.names();
    std::sort(named.begin(), named.end());
    std::sort(registered.begin(), registered.end());
    return named == registered;
}

}  // namespace

HostServices::HostServices()
    : secrets("com.zirvex.phone", "saved-sip-account"),
      savedAccount(secrets),
      relays(splitList(deployment::kStun),
             compiledTurn(deployment::kTurn, deployment::kTurnUser, deployment::kTurnPassword)),
      commands(buildCommandTable({
          .history = history,
          .savedAccount = savedAccount,
          .deployment = compiledDeployment(),
          .quitting = &quitting,
          .relays = &relays,
          .findWindow = [](std::string_view label) -> WindowModes* {
              for (QWidget* widget : QApplication::topLevelWidgets())
                  if (widget->objectName() == qtText(label)) return dynamic_cast<WindowModes*>(widget);
              return nullptr;
          },
      })),
      dispatcher(commands, [this](Dispatcher::Task task) { runOnPool(std::move(task)); }),
      requests([this](Dispatcher::Task task) { runOnPool(std::move(task)); }) {
    workers.setMaxThreadCount(kWorkerThreads);
}

// Once quitting, nothing more starts: a table's next request in order
// included.
void HostServices::runOnPool(Dispatcher::Task task) {
    if (!quitting) workers.start(std::move(task));
}

void HostServices::setUp(const std::filesystem::path& dataDir) {
    if (!registeredAsNamed(requests)) failStartUp("the host's tables of requests are not the ones the page names");
    if (Result opened = history.open(dataDir); !opened.isOk()) failStartUp(opened.error());
    // Without contacts the phone still calls: the page shows the problem.
    contacts.open(dataDir);
    if (const std::string problem = contacts.problem(); !problem.empty()) logger("contacts")->warn("{}", problem);
    // Nor without the conversations: the chats list shows the problem.
    chats.open(dataDir);
    if (const std::string problem = chats.problem(); !problem.empty()) logger("chats")->warn("{}", problem);
}

bool HostServices::stopWork() {
    quitting = true;
    workers.clear();
    return workers.waitForDone(kWorkerJoinMs);
}

}  // namespace zx
