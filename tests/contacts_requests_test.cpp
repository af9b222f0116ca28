/*
 * Exercises the contacts requests end to end: JSON arguments go in through the fixture's `request`
 * and `answer`, and the tests compare the JSON that comes back, the exact error texts and the
 * published changes. SetUp opens the store in the fixture's folder, and tests fill it with
 * `person` and `add`. Expected ids count up from 1 in the order of saving, so reordering the setup
 * lines of a test changes its expected values. Every successful save, deletion or import appends
 * to the shared `changes` list, which some tests clear after their setup.
 */
#include "support/contacts_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace zx {
namespace {

// Repeats the whole text, not a byte: repeat("é", 200) is 200 characters but 400 bytes in UTF-8,
// which is what the length tests rely on.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Makes the page's list form of numbers. Labels and numbers are taken unchecked, so the refusal
// tests can build invalid entries with it as well.
Json numbers(std::initializer_list<std::pair<const char*, std::string>> entries) {
    Json list = Json::array();
    for (const auto& [label, number] : entries) list.push_back(Json{{"label", label}, {"number", number}});
    return list;
}

class ContactRequestsTest : public ContactsFixture {
protected:
    void SetUp() override {
        store.open(folder);
        // The store reports a failed open through problem(), so an empty text here means that the
        // test may go on.
        ASSERT_EQ(store.problem(), "");
    }
};

TEST_F(ContactRequestsTest, aSavedContactComesBackAsStoredAndEachChangeIsPublished) {
    Json ada = person("Ada Lovelace", {"+44 (20) 7946-0018"});
    // Without an id the save creates a contact. The dial form keeps the leading + and drops
    // spaces, brackets and hyphens, so +44 (20) 7946-0018 becomes +442079460018, while the number
    // itself stays as typed.
    const Json saved = answer("contacts_save", {{"contact", ada}});
    EXPECT_EQ(saved.dump(), R"({"id":1,"name":"Ada Lovelace","favourite":false,"note":"","numbers":[)"
                            R"({"label":"mobile","number":"+44 (20) 7946-0018","dial":"+442079460018"}]})");
    EXPECT_EQ(answer("contacts_get", {{"id", 1}}), saved);

    // An edit replaces everything; a `dial` sent back is worked out afresh.
    Json edited = {{"id", 1},
                   {"name", "Ada King"},
                   {"favourite", true},
                   {"note", "line one\nline\ttwo"},
                   {"numbers", Json::array({{{"label", "work"}, {"number", "1001"}, {"dial", "999"}},
                                            {{"label", "home"}, {"number", "ada.king"}}})}};
    const Json updated = answer("contacts_save", {{"contact", edited}});
    EXPECT_EQ(updated.dump(), R"({"id":1,"name":"Ada King","favourite":true,"note":"line one\nline\ttwo","numbers":[)"
                              R"({"label":"work","number":"1001","dial":"1001"},)"
                              R"({"label":"home","number":"ada.king","dial":"ada.king"}]})");
    EXPECT_EQ(answer("contacts_list", {{"query", ""}, {"limit", 10}}), Json::array({updated}));
    // An offset past the last contact is no error and gives an empty page.
    EXPECT_EQ(answer("contacts_list", {{"query", ""}, {"limit", 10}, {"offset", 1}}), Json::array());
    // The edit removed the old number, so its lookup key must be gone too; otherwise a caller
    // would still be shown under a number the contact no longer has.
    EXPECT_EQ(answer("contacts_lookup", {{"numbers", {"+442079460018"}}}), Json::object());

    EXPECT_EQ(answer("contacts_delete", {{"id", 1}}), nullptr);
    EXPECT_EQ(request("contacts_get", {{"id", 1}}).error(), "no contact with id 1");
    EXPECT_EQ(answer("contacts_lookup", {{"numbers", {"1001"}}}), Json::object());
    // A deleted contact's id is never given again: the page may still hold it.
    EXPECT_EQ(add(person("Grace")), 2);
    // Reads and the failed get publish nothing. An edit is published as "saved", just like a new
    // contact.
    EXPECT_EQ(changes, (std::vector<std::string>{R"({"change":"saved","id":1})", R"({"change":"saved","id":1})",
                                                 R"({"change":"deleted","id":1})", R"({"change":"saved","id":2})"}));
}

TEST_F(ContactRequestsTest, theLongestValuesAreCountedInCharactersNotBytes) {
    Json contact = person(repeat("é", 200));
    contact["note"] = repeat("ü", 2000);
    contact["numbers"] = numbers({{"other", repeat("1", 64)}});
    // Together with the 64-digit number this makes eight, the most allowed. A lone # counts as
    // dialable, and the same number may appear more than once in a contact.
    for (int i = 0; i < 7; ++i) contact["numbers"].push_back({{"label", "work"}, {"number", "#"}});
    const Json saved = answer("contacts_save", {{"contact", contact}});
    EXPECT_EQ(saved["name"], repeat("é", 200));
    EXPECT_EQ(saved["note"], repeat("ü", 2000));
    EXPECT_EQ(saved["numbers"].size(), 8u);
}

TEST_F(ContactRequestsTest, refusalsNameTheFaultAndChangeNothing) {
    add(person("Ada", {"1001"}));
    const Json before = answer("contacts_get", {{"id", 1}});
    // Starts from a contact that would be accepted and replaces one field, so a refusal can have
    // no other cause. It carries no id unless the case sets one.
    const auto with = [](const char* key, Json value) {
        Json contact = person("Ada", {"1001"});
        contact[key] = std::move(value);
        return Json{{"contact", contact}};
    };
    // Prefix of the errors about malformed JSON. Errors about the user's own input come without
    // it, as plain sentences.
    const std::string invalid = "invalid args `contact` for command `contacts_save`: ";
    // User messages count numbers from 1 and shape errors from 0: "Number 2" and numbers[1] are
    // the same entry. A missing label is a user error, a missing number a shape error. U+0085
    // takes two bytes in UTF-8, so control characters must be recognised by character, not by
    // byte. The 50001 import entries are all null, yet the length is reported, so it is checked
    // before the entries. One malformed import entry refuses the whole import, the valid one
    // before it included.
    const std::vector<std::tuple<std::string, Json, std::string>> cases = {
        // the user's rules, as the edit form shows them
        {"contacts_save", with("name", ""), "A contact needs a name"},
        {"contacts_save", with("name", " \t "), "A contact needs a name"},
        {"contacts_save", with("name", repeat("é", 201)), "The name is longer than 200 characters"},
        {"contacts_save", with("name", "Ada\x01"), "The name holds control characters"},
        {"contacts_save", with("name", "Ada\nKing"), "The name holds control characters"},
        {"contacts_save", with("name", "Ada\u0085"), "The name holds control characters"},
        {"contacts_save", with("numbers", Json(std::vector<Json>(9, {{"label", "work"}, {"number", "1"}}))),
         "A contact has at most 8 numbers"},
        {"contacts_save", with("numbers", numbers({{"work", "1001"}, {"work", "555 abc"}})),
         "Number 2 is not dialable: use digits, *, # and a leading +, or a SIP user name"},
        {"contacts_save", with("numbers", numbers({{"work", "1001"}, {"work", ""}})),
         "Number 2 is not dialable: use digits, *, # and a leading +, or a SIP user name"},
        {"contacts_save", with("numbers", numbers({{"work", "1001"}, {"", "1002"}})), "Number 2 has no label"},
        {"contacts_save", with("numbers", Json::array({{{"label", "work"}, {"number", "1"}}, {{"number", "2"}}})),
         "Number 2 has no label"},
        {"contacts_save", with("numbers", numbers({{"work", "1001"}, {"fax", "1002"}})),
         "Number 2: the label must be mobile, work, home or other"},
        {"contacts_save", with("numbers", numbers({{"work", "1001"}, {"Work", "1002"}})),
         "Number 2: the label must be mobile, work, home or other"},
        {"contacts_save", with("numbers", numbers({{"work", "1001"}, {"work", repeat("1", 65)}})),
         "Number 2 is longer than 64 characters"},
        {"contacts_save", with("note", repeat("ü", 2001)), "The note is longer than 2000 characters"},
        {"contacts_save", with("note", "ring\x07"), "The note holds control characters"},
        {"contacts_save", with("id", 7), "no contact with id 7"},
        // the page's JSON of the wrong shape
        {"contacts_save", Json::object(),
         "invalid args `contact` for command `contacts_save`: command contacts_save missing required key contact"},
        {"contacts_save", {{"contact", Json::array()}}, invalid + "invalid type: sequence, expected a map"},
        {"contacts_save", with("name", 5), invalid + "field `name`: invalid type: integer `5`, expected a string"},
        {"contacts_save", with("name", "\xff"), invalid + "field `name`: invalid UTF-8"},
        {"contacts_save", with("id", 1.5), invalid + "field `id`: invalid type: floating point `1.5`, expected i64"},
        {"contacts_save", with("favourite", "yes"),
         invalid + "field `favourite`: invalid type: string \"yes\", expected a boolean"},
        {"contacts_save", with("numbers", nullptr),
         invalid + "field `numbers`: invalid type: null, expected a sequence"},
        {"contacts_save", with("numbers", Json::array({{{"label", "work"}, {"number", "1"}}, {{"label", "work"}}})),
         invalid + "missing field `numbers[1].number`"},
        {"contacts_save", with("numbers", Json::array({"1001"})),
         invalid + "field `numbers[0]`: invalid type: string \"1001\", expected a map"},
        {"contacts_save",
         {{"contact", {{"name", "Ada"}, {"favourite", false}, {"numbers", Json::array()}}}},
         invalid + "missing field `note`"},
        // the other requests
        {"contacts_list",
         {{"query", repeat("é", 201)}, {"limit", 10}},
         "invalid args `query` for command `contacts_list`: invalid length 201, expected at most 200 characters"},
        {"contacts_list",
         {{"query", ""}, {"limit", 0}},
         "invalid args `limit` for command `contacts_list`: invalid value: integer `0`, expected 1 to 10000"},
        {"contacts_list",
         {{"query", ""}, {"limit", 10001}},
         "invalid args `limit` for command `contacts_list`: invalid value: integer `10001`, expected 1 to 10000"},
        {"contacts_list",
         {{"query", ""}},
         "invalid args `limit` for command `contacts_list`: command contacts_list missing required key limit"},
        {"contacts_list",
         {{"query", ""}, {"limit", 10}, {"offset", -1}},
         "invalid args `offset` for command `contacts_list`: invalid value: integer `-1`, expected 0 or more"},
        {"contacts_get", {{"id", 7}}, "no contact with id 7"},
        {"contacts_delete", {{"id", 7}}, "no contact with id 7"},
        {"contacts_delete",
         {{"id", "1"}},
         "invalid args `id` for command `contacts_delete`: invalid type: string \"1\", expected i64"},
        {"contacts_import",
         {{"contacts", Json(std::vector<Json>(50001))}},
         "invalid args `contacts` for command `contacts_import`: invalid length 50001, expected at most 50000 "
         "contacts"},
        {"contacts_import",
         {{"contacts", Json::array({person("Grace"), {{"name", "Alan"}}})}},
         "invalid args `contacts` for command `contacts_import`: [1]: missing field `favourite`"},
        {"contacts_import",
         {{"contacts", Json::object()}},
         "invalid args `contacts` for command `contacts_import`: invalid type: map, expected a sequence"},
        {"contacts_lookup",
         {{"numbers", Json(std::vector<Json>(501, "1"))}},
         "invalid args `numbers` for command `contacts_lookup`: invalid length 501, expected at most 500 numbers"},
        {"contacts_lookup",
         {{"numbers", Json::array({"1001", 5})}},
         "invalid args `numbers` for command `contacts_lookup`: [1]: invalid type: integer `5`, expected a string"},
    };
    for (const auto& [name, args, error] : cases) {
        Result result = request(name, args);
        EXPECT_FALSE(result.isOk()) << name << " " << args.dump();
        EXPECT_EQ(result.error(), error) << name << " " << args.dump();
    }
    // The one contact is still exactly as first saved, so no refused save, delete or import left
    // anything behind.
    EXPECT_EQ(answer("contacts_list", {{"query", ""}, {"limit", 10}}), Json::array({before}));
    EXPECT_EQ(changes.size(), 1u) << "only the first save was published";
}

TEST_F(ContactRequestsTest, favouritesComeFirstThenNamesFoldedAndWithoutAccentsThenIds) {
    // These get ids 1 to 7 in this order, and the two favourites below get 8 and 9.
    for (const char* name : {"bob", "Zoë", "Émile", "emile", "ÅSA", "Alice", "émile"}) add(person(name));
    add(person("zed", {}, true));
    add(person("Yann", {}, true));
    // Accents and case are set aside first, so ÅSA sorts as asa, between Alice and bob. Among the
    // three spellings of emile the one without an accent comes first although its id is 4; Émile
    // and émile differ only in case, so their ids, 3 and 7, decide.
    EXPECT_EQ(names(""),
              (std::vector<std::string>{"Yann", "zed", "Alice", "ÅSA", "bob", "emile", "Émile", "émile", "Zoë"}));
    EXPECT_EQ(names("", 3), (std::vector<std::string>{"Yann", "zed", "Alice"}));
    // A page after the first three, in the same order.
    std::vector<std::string> page;
    // Skips Yann, zed and Alice. Pages fit together because the order is the same for each
    // request.
    for (const Json& contact : answer("contacts_list", {{"query", ""}, {"limit", 3}, {"offset", 3}}))
        page.push_back(contact["name"]);
    EXPECT_EQ(page, (std::vector<std::string>{"ÅSA", "bob", "emile"}));
}

TEST_F(ContactRequestsTest, searchFindsNameFragmentsInAnyCaseAndNumberFragmentsInAnySpelling) {
    add(person("Ada Lovelace", {"+1 555 1234"}));
    add(person("ZOË Bright", {"john.doe"}));
    add(person("Grace Hopper", {"*67#", "+44 20 7946 0018"}));
    // A query is tried against names and numbers. For numbers the punctuation is dropped first:
    // "(555) 123" becomes 555123, which is part of +15551234. "7946 00" becomes 794600, part of
    // +442079460018. Names keep their spaces, so "e h" finds Grace Hopper, and case is ignored
    // beyond ASCII too, as zoë and ZOË show.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"lov", {"Ada Lovelace"}},
        {"LOVE", {"Ada Lovelace"}},
        {"zoë", {"ZOË Bright"}},
        {"e h", {"Grace Hopper"}},
        {"555-12", {"Ada Lovelace"}},
        {"(555) 123", {"Ada Lovelace"}},
        {"+1555", {"Ada Lovelace"}},
        {"7946 00", {"Grace Hopper"}},
        {"67#", {"Grace Hopper"}},
        {"doe", {"ZOË Bright"}},
        {"Doe", {}},  // a user part compares exactly
        {"1", {"Ada Lovelace", "Grace Hopper"}},
        {"%", {}},  // matched as it is, not as a wildcard
        {"_", {}},
        {"nobody", {}},
    };
    // The results are compared in list order, so a query with several hits, such as "1", checks
    // the sorting as well.
    for (const auto& [query, found] : cases) EXPECT_EQ(names(query), found) << query;
}

TEST_F(ContactRequestsTest, lookupMatchesWholeKeysAndPrefersTheFavouriteThenTheNameThenTheLowestId) {
    // Zed, Bea and bea share the key +15551234. Bea wins over Zed by name, and over bea by the
    // lower id, 2 against 3. For 2002 Tom wins although Ann sorts earlier, because he is a
    // favourite.
    add(person("Zed", {"+1 555 1234"}));
    add(person("Bea", {"1001", "+1 (555) 1234"}));
    add(person("bea", {"+15551234"}));
    add(person("Kim", {"john.doe"}));
    add(person("Ann", {"2002"}));
    add(person("Tom", {"2002"}, true));
    // Answers are keyed by the spelling that was asked for, and whatever finds nobody is left out
    // without an error, even text that can't be dialled. "555" is just part of a key, "John.Doe"
    // differs in case and "johndoe" lacks the dot, so none of them match.
    const Json found = answer(
        "contacts_lookup",
        {{"numbers", {"+1-555-1234", "2002", "john.doe", "John.Doe", "555", "johndoe", "not a number", "3003"}}});
    // Bea's entry shows the number that matched, not the first one in her list, which is 1001.
    EXPECT_EQ(found.dump(), R"({"+1-555-1234":{"id":2,"name":"Bea","label":"mobile","number":"+1 (555) 1234"},)"
                            R"("2002":{"id":6,"name":"Tom","label":"mobile","number":"2002"},)"
                            R"("john.doe":{"id":4,"name":"Kim","label":"mobile","number":"john.doe"}})");
}

TEST_F(ContactRequestsTest, anImportLandsWhatPassesAndListsWhatIsRefused) {
    add(person("Ada", {"1001"}));
    // Drops the record of the setup save, so that what follows is the import's alone.
    changes.clear();
    const Json result =
        answer("contacts_import", {{"contacts", Json::array({person("Grace", {"+44 20 7946 0018"}), person(""),
                                                             person("Alan", {"a b"}), person("Linus", {}, true)})}});
    // Entries that break a user rule are skipped one by one, unlike malformed ones, which refuse
    // the whole import. The index counts from 0 in the list sent, so the page can find the entry
    // again, while the reason counts the contact's numbers from 1.
    EXPECT_EQ(
        result.dump(),
        R"({"imported":2,"refused":[{"index":1,"reason":"A contact needs a name"},)"
        R"({"index":2,"reason":"Number 1 is not dialable: use digits, *, # and a leading +, or a SIP user name"}]})");
    EXPECT_EQ(names(""), (std::vector<std::string>{"Linus", "Ada", "Grace"}));
    EXPECT_EQ(answer("contacts_lookup", {{"numbers", {"+442079460018"}}})["+442079460018"]["name"], "Grace");
    // The whole import is published as a single change without ids, not as one change per contact.
    EXPECT_EQ(changes, (std::vector<std::string>{R"({"change":"imported"})"}));
}

TEST_F(ContactRequestsTest, anImportThatSqliteRefusesHalfWayLeavesTheStoreAsItWas) {
    add(person("Ada", {"1001"}));
    changes.clear();
    // Another connection makes the third insert fail inside the transaction.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The trigger is stored in the database file, so it also fires for the store's own connection.
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the rows
    // for Grace and Alan vanish only if the store itself rolls back.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse AFTER INSERT ON contacts WHEN NEW.name = 'Boom' "
                           "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    Result result = request(
        "contacts_import",
        {{"contacts", Json::array({person("Grace", {"2002"}), person("Alan"), person("Boom"), person("Linus")})}});
    // SQLite's own message is passed on unchanged as the error of the request.
    EXPECT_EQ(result.error(), "refused by the test");
    EXPECT_EQ(names(""), (std::vector<std::string>{"Ada"}));
    // The number rows have to go with the contact rows, or 2002 would still lead to Grace.
    EXPECT_EQ(answer("contacts_lookup", {{"numbers", {"2002"}}}), Json::object());
    EXPECT_EQ(answer("contacts_status", Json::object())["count"], 1);
    EXPECT_TRUE(changes.empty());
    // The store still takes writes: the failed transaction is gone.
    add(person("Grace"));
    EXPECT_EQ(names(""), (std::vector<std::string>{"Ada", "Grace"}));
}

// The one place the page learns the limits: the status answers them (the
// page's tests read the same file), and they are the ones enforced.
TEST_F(ContactRequestsTest, theStatusCarriesTheLimitsThatAreEnforced) {
    const Json limits = answer("contacts_status", Json::object())["limits"];
    std::ifstream file(ZX_CONTACT_LIMITS);
    ASSERT_TRUE(file) << ZX_CONTACT_LIMITS;
    // The file is compared as a whole, so a limit added or changed on one side only fails here.
    EXPECT_EQ(limits, Json::parse(file));

    // `at` throws when a key is missing, so a limit dropped from the status can't be read as zero.
    const auto most = [&](const char* key) { return limits.at(key).get<int>(); };
    Json contact = person(repeat("é", most("name")), {repeat("1", most("number"))});
    contact["note"] = repeat("ü", most("note"));
    // Counts from 1 because `person` already put in one number, which is also the longest one
    // allowed.
    for (int i = 1; i < most("numbers"); ++i) contact["numbers"].push_back({{"label", "work"}, {"number", "1"}});
    // A contact at its limits in every field at once has to be accepted; it is the base for the
    // refusals below.
    add(contact);
    answer("contacts_list", {{"query", repeat("é", most("query"))}, {"limit", most("list")}});
    answer("contacts_lookup", {{"numbers", Json(std::vector<std::string>(most("lookup"), "1"))}});

    // one past each limit -> refused
    const auto over = [&](const char* key, Json value) {
        Json c = contact;
        c[key] = std::move(value);
        return request("contacts_save", {{"contact", c}}).error();
    };
    // The texts spell out the limits, so a limit changed in the file needs these lines changed as
    // well.
    EXPECT_EQ(over("name", repeat("é", most("name") + 1)), "The name is longer than 200 characters");
    EXPECT_EQ(over("note", repeat("ü", most("note") + 1)), "The note is longer than 2000 characters");
    // Replaces the full list by a single entry, so the length of the number is at fault and not
    // the count.
    EXPECT_EQ(over("numbers", Json::array({{{"label", "work"}, {"number", repeat("1", most("number") + 1)}}})),
              "Number 1 is longer than 64 characters");
    Json tooMany = contact["numbers"];
    tooMany.push_back({{"label", "work"}, {"number", "2"}});
    EXPECT_EQ(over("numbers", tooMany), "A contact has at most 8 numbers");
    EXPECT_FALSE(request("contacts_list", {{"query", repeat("é", most("query") + 1)}, {"limit", 1}}).isOk());
    EXPECT_FALSE(request("contacts_list", {{"query", ""}, {"limit", most("list") + 1}}).isOk());
    EXPECT_FALSE(
        request("contacts_lookup", {{"numbers", Json(std::vector<std::string>(most("lookup") + 1, "1"))}}).isOk());
    // Each entry is a valid contact, so the count is the only reason to refuse.
    EXPECT_FALSE(
        request("contacts_import", {{"contacts", Json(std::vector<Json>(most("import") + 1, person("A")))}}).isOk());
}

}  // namespace
}  // namespace zx
