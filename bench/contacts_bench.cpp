// Contacts store figures with 10,000 contacts in contacts.db: the import
// request, search while typing (by name and by digits), lookups as an
// incoming call and the history screen make them, and SQLite's memory while
// idle against an empty book.

#include "contacts_requests.h"
#include "contacts_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using zx::Json;

namespace {

// The index runs from 0 to 9999, so it fits the four digits that number() pads it to. The larger
// limit in main is this same size.
constexpr int kContacts = 10000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const char* const kFirst[] = {"Ada",   "Émile",  "Zoë",  "Grace", "Linus",  "Ana", "Björn", "Chloé", "Dmitri", "Eve",
                              "Farah", "Günter", "Hana", "Ivan",  "Jürgen", "Kai", "Lena",  "Marta", "Noah",   "Olga"};
const char* const kLast[] = {"Lovelace", "Hopper",   "Torvalds", "Łukasiewicz", "Smith",   "Müller", "Dubois",
                             "Rossi",    "Nakamura", "García",   "Nowak",       "Öztürk",  "Silva",  "Kowalski",
                             "Jensen",   "Novák",    "Ivanova",  "Brown",       "Popescu", "Horvat", "Kim",
                             "Nguyen",   "Haddad",   "Sato",     "Costa"};

// A phone number written the way people do, unique per contact and slot.
std::string number(int i, int slot) {
    // The last four digits are the index itself, which keeps contacts apart, and each slot moves
    // the area code by 100. As i % 97 stays below 97, the slots' ranges (200 to 296, 300 to 396,
    // 400 to 496) never meet. Contact 42, slot 0 gives "+1 (242) 142-0042".
    char text[40];
    std::snprintf(text, sizeof text, "+1 (%03d) %03d-%04d", 200 + slot * 100 + i % 97, 100 + i % 900, i);
    return text;
}

Json book() {
    Json contacts = Json::array();
    for (int i = 0; i < kContacts; ++i) {
        // The first name changes with each contact and the last name every 20, so a pair comes
        // round again after 500 contacts; the index at the end keeps the names distinct. Contact
        // 21 is "Émile Hopper 21".
        std::string name = std::string(kFirst[i % 20]) + " " + kLast[(i / 20) % 25] + " " + std::to_string(i);
        Json numbers = Json::array();
        // One to three numbers per contact: contact 5 has 5 % 3 = 2, so slots 0, 1 and 2.
        for (int slot = 0; slot <= i % 3; ++slot) numbers.push_back({{"label", "mobile"}, {"number", number(i, slot)}});
        // Every tenth contact also has an entry that is no telephone number. The query "user.77"
        // in main is the beginning of user.770 and of user.7700 to user.7790.
        if (i % 10 == 0) numbers.push_back({{"label", "work"}, {"number", "user." + std::to_string(i)}});
        contacts.push_back({{"name", name}, {"favourite", i % 50 == 0}, {"note", ""}, {"numbers", numbers}});
    }
    return contacts;
}

struct Figures {
    std::vector<double> times;
    void add(Clock::duration d) { times.push_back(ms(d)); }
    // Sorts in place, so the order of recording is lost, and takes the entry at share times the
    // count. The cap keeps a share of 1.0 on the last entry. At least one time must have been
    // added. With 500 times, 0.99 gives index 495.
    double at(double share) {
        std::sort(times.begin(), times.end());
        return times[std::min(times.size() - 1, static_cast<std::size_t>(share * static_cast<double>(times.size())))];
    }
};

// The result of find is dereferenced straight away, so the name must be one the request table
// holds.
zx::Result ask(const zx::ContactRequests& requests, const std::string& name, const Json& args) {
    return zx::runCommand(name, *requests.requests().find(name), args);
}

// Every prefix of each query, as typed one character at a time.
Figures typing(const zx::ContactRequests& requests, const std::vector<std::string>& queries, int limit) {
    Figures figures;
    for (const auto& query : queries)
        for (std::size_t length = 1; length <= query.size(); ++length) {
            // A byte of the form 10xxxxxx continues a UTF-8 character, and cutting before it would
            // leave half a character in the query. "zoë" is four bytes long but gives three
            // searches: "z", "zo" and "zoë".
            if (length < query.size() && (static_cast<unsigned char>(query[length]) & 0xC0) == 0x80)
                continue;  // mid-character
            const auto start = Clock::now();
            auto result = ask(requests, "contacts_list", {{"query", query.substr(0, length)}, {"limit", limit}});
            // The clock stops before a failure is printed, so the printing is not measured; a
            // failed search still counts as a time.
            figures.add(Clock::now() - start);
            if (!result.isOk()) std::printf("search failed: %s\n", result.error().c_str());
        }
    return figures;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    // The process id keeps two runs at the same time out of each other's folder, and the removal
    // clears what an earlier process with that id left.
    const fs::path root = fs::temp_directory_path() / ("zx-contacts-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const Json contacts = book();

    {
        // This store's life ends with the block, before the memory baseline is read below.
        zx::ContactsStore store;
        store.open(root / "full");
        zx::ContactRequests requests(store, [](const Json&) {});
        const auto start = Clock::now();
        auto imported = ask(requests, "contacts_import", {{"contacts", contacts}});
        const double took = ms(Clock::now() - start);
        if (!imported.isOk()) {
            std::printf("import failed: %s\n", imported.error().c_str());
            return 1;
        }
        std::printf("contacts_import, %d contacts: %.0f ms (%lld landed)\n", kContacts, took,
                    static_cast<long long>(imported.value()["imported"]));
    }

    // What an idle phone holds: each book opened only, the empty one and the full one.
    const auto before = sqlite3_memory_used();
    zx::ContactsStore empty;
    empty.open(root / "empty");
    const auto emptyBytes = sqlite3_memory_used() - before;
    zx::ContactsStore store;
    store.open(root / "full");
    // SQLite's counter covers the whole process and the empty book is still open, so its share is
    // taken off as well. With 10 before, 110 after the empty book and 310 after the full one, the
    // shares are 100 and 200.
    const auto fullBytes = sqlite3_memory_used() - before - emptyBytes;
    std::printf("SQLite memory held once opened: empty book %lld KiB, %d-contact book %lld KiB\n",
                static_cast<long long>(emptyBytes / 1024), kContacts, static_cast<long long>(fullBytes / 1024));
    zx::ContactRequests requests(store, [](const Json&) {});

    // "günter müller" fits contact 111 and every 500th after it, 20 in all.
    const std::vector<std::string> names = {"ada lovelace", "zoë", "günter müller", "kim", "nakamura", "olga ivanova"};
    const std::vector<std::string> digits = {"+1 (201) 555", "0042", "3031", "9999", "user.77"};
    for (int limit : {100, 10000}) {
        Figures byName = typing(requests, names, limit);
        Figures byDigits = typing(requests, digits, limit);
        // The names give 51 searches and the digits 31, so p99 is the slowest one in both: 0.99 *
        // 31 = 30.69, index 30, the last.
        std::printf(
            "contacts_list while typing, limit %d: by name median %.2f ms, p99 %.2f ms; "
            "by digits median %.2f ms, p99 %.2f ms\n",
            limit, byName.at(0.5), byName.at(0.99), byDigits.at(0.5), byDigits.at(0.99));
    }

    Figures one;
    for (int i = 0; i < 500; ++i) {
        const auto start = Clock::now();
        // 37 shares no factor with 10,000, so the 500 lookups ask for 500 different contacts
        // spread over the book.
        ask(requests, "contacts_lookup", {{"numbers", {number((i * 37) % kContacts, 0)}}});
        one.add(Clock::now() - start);
    }
    Json page = Json::array();
    // Odd entries are numbers from the book, the highest being contact 99 * 91 = 9009; even ones,
    // such as "+19990", are not in it. Half the page is therefore unknown callers.
    for (int i = 0; i < 100; ++i) page.push_back(i % 2 ? number(i * 91, 0) : "+1999" + std::to_string(i));
    Figures hundred;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        ask(requests, "contacts_lookup", {{"numbers", page}});
        hundred.add(Clock::now() - start);
    }
    std::printf("contacts_lookup: 1 number median %.3f ms, p99 %.3f ms; 100 numbers median %.2f ms, p99 %.2f ms\n",
                one.at(0.5), one.at(0.99), hundred.at(0.5), hundred.at(0.99));
    // This is the total for the process with both books open, not a difference from the baseline.
    std::printf("SQLite memory after the searches: %lld KiB (the page cache is bounded)\n",
                static_cast<long long>(sqlite3_memory_used() / 1024));
    // Both stores are still open here; POSIX lets open files be unlinked and frees them on the
    // last close.
    fs::remove_all(root);
    return 0;
}
