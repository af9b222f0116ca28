/*
 * Checks the page's address book requests and hands them to the store. The constructor registers a
 * handler for each request; a bad argument is refused before the store is touched, and a failed
 * Result from the store is returned unchanged. After a save, delete or import succeeds, the
 * `changed` callback is told, on the same worker and before the reply goes out. The handlers share
 * the one in-order queue, so a request sees the effects of those asked before it.
 */
#include "contacts_requests.h"

#include "utf8.h"

#include <string>
#include <vector>

namespace zx {

namespace {

std::string queryArg(const Args& args) {
    std::string query = args.string("query");
    // Checked before the length, so that characters are counted in valid text only.
    if (!isValidUtf8(query)) args.refuse("query", "invalid UTF-8");
    const std::size_t length = codePointCount(query);
    if (length > ContactRequests::kMaxQueryLength)
        args.refuse("query", "invalid length " + std::to_string(length) + ", expected at most " +
                                 std::to_string(ContactRequests::kMaxQueryLength) + " characters");
    return query;
}

std::int64_t limitArg(const Args& args) {
    const std::int64_t limit = args.integer("limit");
    // Both ends are included. The lower bound matters because SQLite takes a negative LIMIT as no
    // limit at all.
    if (limit < 1 || limit > ContactRequests::kMaxLimit)
        args.refuse("limit", "invalid value: integer `" + std::to_string(limit) + "`, expected 1 to " +
                                 std::to_string(ContactRequests::kMaxLimit));
    return limit;
}

// A JSON array of at most `most` items.
const Json& listArg(const Args& args, const std::string& key, std::size_t most, const char* items) {
    const Json& list = args.array(key);
    if (list.size() > most)
        args.refuse(key, "invalid length " + std::to_string(list.size()) + ", expected at most " +
                             std::to_string(most) + " " + items);
    return list;
}

// "[3]: ", built by appending: GCC 12's optimiser wrongly warns (-Wrestrict)
// about "[" + std::to_string(index).
std::string place(std::size_t index) {
    std::string text = "[";
    text += std::to_string(index);
    text += "]: ";
    return text;
}

}  // namespace

// The handlers capture `this`, so the object must stay where it is and outlive every request still
// queued.
ContactRequests::ContactRequests(ContactsStore& store, std::function<void(const Json&)> changed)
    : store_(store), changed_(std::move(changed)) {
    requests_.add("contacts_status", RunsOn::WorkerInOrder, [this](const Args&) { return status(); });
    requests_.add("contacts_list", RunsOn::WorkerInOrder, [this](const Args& args) {
        auto query = queryArg(args);
        auto limit = limitArg(args);
        // Left out, the offset is 0 and the list starts at its first contact.
        const std::int64_t offset = args.optionalInteger("offset", 0);
        if (offset < 0) args.refuse("offset", "invalid value: integer `" + std::to_string(offset) + "`, expected 0 or more");
        return store_.list(query, limit, offset);
    });
    requests_.add("contacts_get", RunsOn::WorkerInOrder,
                  [this](const Args& args) { return store_.get(args.integer("id")); });
    requests_.add("contacts_save", RunsOn::WorkerInOrder, [this](const Args& args) { return save(args); });
    requests_.add("contacts_delete", RunsOn::WorkerInOrder, [this](const Args& args) {
        const std::int64_t id = args.integer("id");
        Result removed = store_.remove(id);
        // Told only after the store has committed; an id that is not there fails and publishes
        // nothing.
        if (removed.isOk()) changed_(Json{{"change", "deleted"}, {"id", id}});
        return removed;
    });
    requests_.add("contacts_import", RunsOn::WorkerInOrder, [this](const Args& args) { return import(args); });
    requests_.add("contacts_lookup", RunsOn::WorkerInOrder, [this](const Args& args) { return lookup(args); });
}

Json ContactRequests::limits() {
    return Json{{"name", kMaxNameLength}, {"numbers", kMaxNumbers}, {"number", kMaxNumberLength},
                {"note", kMaxNoteLength},  {"query", kMaxQueryLength}, {"list", kMaxLimit},
                {"import", kMaxImport},    {"lookup", kMaxLookup}};
}

Result ContactRequests::status() {
    // A store that did not open is a normal answer here, not a failure: the page gets the reason,
    // and the limits as well.
    const std::string problem = store_.problem();
    if (!problem.empty())
        return Result::ok(Json{{"available", false}, {"problem", problem}, {"count", 0}, {"limits", limits()}});
    Result count = store_.count();
    if (!count.isOk()) return count;
    return Result::ok(Json{{"available", true}, {"problem", ""}, {"count", count.value()}, {"limits", limits()}});
}

Result ContactRequests::save(const Args& args) {
    Contact contact;
    // A fault in the JSON's shape is refused as a bad argument, while a broken user's rule is a
    // plain failure whose text the edit form can show. checkContact must run before the save,
    // since it sets the `dial` keys the store writes.
    if (auto fault = readContact(args.object("contact"), contact); !fault.empty()) args.refuse("contact", fault);
    if (auto refusal = checkContact(contact); !refusal.empty()) return Result::fail(refusal);
    Result saved = store_.save(contact);
    // The id is taken from the answer, because a new contact arrives with id 0 and gets its real
    // one in the store.
    if (saved.isOk()) changed_(Json{{"change", "saved"}, {"id", saved.value()["id"]}});
    return saved;
}

Result ContactRequests::import(const Args& args) {
    const Json& list = listArg(args, "contacts", kMaxImport, "contacts");
    std::vector<Contact> accepted;
    Json refused = Json::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        Contact contact;
        // One malformed entry ends the whole import with nothing written. An entry that only
        // breaks a user's rule is set aside: of three contacts where the second has a blank name,
        // two go to the store and `refused` holds index 1 with the reason.
        if (auto fault = readContact(list[i], contact); !fault.empty()) args.refuse("contacts", place(i) + fault);
        contact.id = 0;  // an import always adds
        if (auto refusal = checkContact(contact); !refusal.empty())
            refused.push_back(Json{{"index", i}, {"reason", refusal}});
        else
            accepted.push_back(std::move(contact));
    }
    Result imported = store_.import(accepted);
    if (!imported.isOk()) return imported;
    // No id is given, since an import can add many contacts.
    changed_(Json{{"change", "imported"}});
    return Result::ok(Json{{"imported", imported.value()}, {"refused", std::move(refused)}});
}

Result ContactRequests::lookup(const Args& args) {
    const Json& list = listArg(args, "numbers", kMaxLookup, "numbers");
    std::vector<std::string> numbers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_string())
            args.refuse("numbers", place(i) + "invalid type: " + describeJsonValue(list[i]) + ", expected a string");
        numbers.push_back(list[i].get<std::string>());
        // The answer uses the numbers as member names, and the JSON library throws when asked to
        // write text that is not UTF-8.
        if (!isValidUtf8(numbers.back())) args.refuse("numbers", place(i) + "invalid UTF-8");
    }
    return store_.lookup(numbers);
}

}  // namespace zx
