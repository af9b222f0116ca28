#pragma once
// The command line the program hands to QApplication, and through it to the
// web engine: its own name and the links it was opened with.  The program's
// one switch, --background, is taken off it.  Nothing else a caller puts
// there (Qt's options, --webEngineArgs and the engine's switches such as
// --remote-debugging-port) reaches Qt or the engine.

#include <QStringList>

#include <string>
#include <vector>

namespace zx {

class ProgramArguments {
public:
    ProgramArguments(int argc, char** argv);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    // For QApplication, which keeps both for its whole life.
    int& count() { return count_; }
    char** values() { return pointers_.data(); }

    const QStringList& links() const { return links_; }
    // Started with the window hidden in the tray (at login).
    bool background() const { return background_; }

private:
    QStringList links_;
    bool background_ = false;
    std::vector<std::string> kept_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

}  // namespace zx
