#pragma once
// The page's requests about the address book, a narrow table like the
// attention and shell ones: every argument checked, the store's answers
// passed on, and each change published so that every screen can refresh.
// They run on a worker, one at a time in the order asked, so that a large
// import never holds the window and the store has one user at a time.

#include "command_table.h"
#include "contacts_store.h"
#include "result.h"

#include <functional>

namespace zx {

class ContactRequests {
public:
    static constexpr std::size_t kMaxQueryLength = 200;
    static constexpr std::int64_t kMaxLimit = 10000;
    static constexpr std::size_t kMaxImport = 50000;
    static constexpr std::size_t kMaxLookup = 500;

    // `changed` gets {"change": "saved" | "deleted" | "imported", "id"?: n}
    // after each change that landed.
    ContactRequests(ContactsStore& store, std::function<void(const Json&)> changed);
    ContactRequests(const ContactRequests&) = delete;
    ContactRequests& operator=(const ContactRequests&) = delete;

    // All in order on a worker (RunsOn::WorkerInOrder); `changed` is called there:
    //   contacts_status {}               -> {available, problem, count, limits}
    //   contacts_list {query, limit, offset?} -> [contact]
    //   contacts_get {id}                -> contact
    //   contacts_save {contact}          -> contact
    //   contacts_delete {id}             -> null
    //   contacts_import {contacts}       -> {imported, refused: [{index, reason}]}
    //   contacts_lookup {numbers}        -> {"<number>": {id, name, label, number}}
    const CommandTable& requests() const { return requests_; }

    // What the page must keep to, the one place it learns them:
    // {name, numbers, number, note} of a contact (contact.h) and
    // {query, list, import, lookup} of the requests above.
    static Json limits();

private:
    Result status();
    Result save(const Args& args);
    Result import(const Args& args);
    Result lookup(const Args& args);

    ContactsStore& store_;
    std::function<void(const Json&)> changed_;
    CommandTable requests_;
};

}  // namespace zx
