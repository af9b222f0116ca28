#pragma once
// The contacts requests over a real contacts.db in a fresh folder, with the
// changes they publish recorded.

#include "contacts_requests.h"
#include "contacts_store.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zx {

// A contact as the page sends it, with mobile numbers.
inline Json person(const std::string& name, const std::vector<std::string>& numbers = {}, bool favourite = false) {
    Json list = Json::array();
    for (const auto& number : numbers) list.push_back(Json{{"label", "mobile"}, {"number", number}});
    return Json{{"name", name}, {"favourite", favourite}, {"note", ""}, {"numbers", list}};
}

class ContactsFixture : public ::testing::Test {
protected:
    Result request(const std::string& name, const Json& args) {
        const Command* command = requests.requests().find(name);
        if (!command) return Result::fail("Command " + name + " not found");
        return runCommand(name, *command, args);
    }
    // The answer of a request that must succeed.
    Json answer(const std::string& name, const Json& args) {
        Result result = request(name, args);
        EXPECT_TRUE(result.isOk()) << name << " " << args.dump() << ": " << result.error();
        return result.value();
    }
    std::int64_t add(const Json& contact) { return answer("contacts_save", {{"contact", contact}})["id"]; }
    std::vector<std::string> names(const std::string& query, int limit = 100) {
        std::vector<std::string> out;
        for (const auto& contact : answer("contacts_list", {{"query", query}, {"limit", limit}}))
            out.push_back(contact["name"]);
        return out;
    }

    TempFolder temp;
    std::filesystem::path folder = temp.path() / "data" / "zirvex-phone";
    std::filesystem::path file = folder / "contacts.db";
    ContactsStore store;
    std::vector<std::string> changes;
    ContactRequests requests{store, [this](const Json& change) { changes.push_back(change.dump()); }};
};

}  // namespace zx
