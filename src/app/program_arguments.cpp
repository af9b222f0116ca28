/*
 * Cuts the command line down to the program name and the links, then lays it out as the argc and
 * argv pair for QApplication.
 */
#include "program_arguments.h"

#include "deep_links.h"

namespace zx {

ProgramArguments::ProgramArguments(int argc, char** argv) {
    QStringList all;
    for (int i = 0; i < argc; ++i) all << QString::fromLocal8Bit(argv[i]);
    links_ = DeepLinks::linksFrom(all);
    background_ = all.mid(1).contains(QStringLiteral("--background"));

    kept_.emplace_back(argc > 0 ? argv[0] : "zirvex-phone");
    for (const auto& link : links_) kept_.push_back(link.toLocal8Bit().toStdString());
    // Pointers are taken only once kept_ is full: a later push_back could move the strings and
    // leave them dangling.
    for (auto& argument : kept_) pointers_.push_back(argument.data());
    count_ = static_cast<int>(kept_.size());
    pointers_.push_back(nullptr);
}

}  // namespace zx
