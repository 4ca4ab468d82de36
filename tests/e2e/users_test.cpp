// Login, token check and the user routes, over HTTP against the server binary and PostgreSQL.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "internal/services/auth/auth.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using testing::HttpClient;
using testing::Response;

// Sends requests to the login, check and user routes and compares the answers with the row stored
// in the database. The helpers form a chain: AddUser creates a user, TokenOf logs in and yields a
// token, and Check and Update use that token. Row reads the stored name, hash and change time, in
// that order, so tests refer to them as 0, 1 and 2. As client_ is set up when the fixture is
// constructed, server_ must already be running by then.
class UsersTest : public testing::ServerSuite<UsersTest> {
 protected:
  // Any valid token may add users, whoever it names.
  Response AddUser(std::string_view body) {
    return client_.Json("POST", "/api/v1/users", body, testing::TokenFor("admin"));
  }
  Response Login(std::string_view username, std::string_view password) {
    // Serialized by the library, so that tabs and other special characters in a name or password
    // are escaped properly.
    json::object body{{"username", username}, {"password", password}};
    return client_.Json("POST", "/api/v1/auth/login", json::serialize(body));
  }
  // The token of a successful login.
  std::string TokenOf(std::string_view username, std::string_view password) {
    auto r = Login(username, password);
    EXPECT_EQ(r.status, 200) << r.body;
    // at() throws if the answer has no token, so a failed login ends the test here.
    return json::value_to<std::string>(testing::Json(r.body).at("token"));
  }
  Response Check(std::string_view token) {
    return client_.Get("/api/v1/auth/check", {testing::Bearer(token)});
  }
  Response Update(std::string_view body, std::string_view token) {
    return client_.Json("PUT", "/api/v1/users", body, token);
  }
  testing::SqlRow Row(std::string_view username) {
    // The table name is quoted because user is a reserved word in PostgreSQL.
    auto rows = db_->Sql("SELECT username, password, updated_at FROM \"user\" WHERE username = $1",
                         {std::string(username)});
    // An unknown name gives an empty row, on which at() would throw; a test that is unsure of the
    // name checks empty() first.
    return rows.empty() ? testing::SqlRow{} : rows.at(0);
  }

  HttpClient client_{server_->port(), std::chrono::seconds(30)};
};

// The names and passwords are cleaned at creation and taken literally at login. What is stored is
// "ann" and "secret pass", the inner space included.
TEST_F(UsersTest, CreationTrimsNameAndPasswordButLoginDoesNot) {
  // Unicode white space at both ends: ideographic space, no-break space, tab.
  auto r = AddUser(R"({"username":"\u3000 ann\u00a0","password":"\tsecret pass "})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{}");
  auto row = Row("ann");
  ASSERT_FALSE(row.empty());
  // Checks the stored hash directly, so a trimming done by the login could not hide a missing one
  // at creation.
  EXPECT_TRUE(services::auth::CheckPasswordSync("secret pass", *row.at(1)));

  auto token = TokenOf("ann", "secret pass");
  auto check = Check(token);
  EXPECT_EQ(check.status, 200);
  EXPECT_EQ(check.body, R"({"username":"ann"})");
  // A leading space, the password exactly as it was sent at creation, and a capital letter are
  // each enough to be refused.
  for (auto [name, password] :
       {std::pair{" ann", "secret pass"}, {"ann", "\tsecret pass "}, {"Ann", "secret pass"}}) {
    auto refused = Login(name, password);
    EXPECT_EQ(refused.status, 403) << name << "/" << password;
    EXPECT_EQ(refused.body, "{}");
  }
}

// Status and body must agree, so that a caller cannot learn from them whether a name exists.
TEST_F(UsersTest, UnknownNameAndWrongPasswordGetTheSameAnswer) {
  ASSERT_EQ(AddUser(R"({"username":"bob","password":"right"})").status, 200);
  auto unknown = Login("nobody", "right");
  auto wrong = Login("bob", "wrong");
  EXPECT_EQ(unknown.status, 403);
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(unknown.body, "{}");
  EXPECT_EQ(wrong.body, unknown.body);
}

TEST_F(UsersTest, BodiesAreValidated) {
  struct Case {
    const char* path;
    const char* body;
    const char* answer;
  };
  // Empty, null and absent values all count as missing. The answer lists the missing fields with
  // the username first, and leaves out those that were given.
  const Case cases[] = {
      {"/api/v1/users", "{}",
       R"([{"field":"AddUserRequest.Username","tag":"required","value":""},)"
       R"({"field":"AddUserRequest.Password","tag":"required","value":""}])"},
      {"/api/v1/users", R"({"username":"x","password":""})",
       R"([{"field":"AddUserRequest.Password","tag":"required","value":""}])"},
      {"/api/v1/auth/login", R"({"password":"x"})",
       R"([{"field":"LoginRequest.Username","tag":"required","value":""}])"},
      {"/api/v1/auth/login", R"({"username":null,"password":null})",
       R"([{"field":"LoginRequest.Username","tag":"required","value":""},)"
       R"({"field":"LoginRequest.Password","tag":"required","value":""}])"},
  };
  for (const auto& c : cases) {
    auto r = client_.Json("POST", c.path, c.body, testing::TokenFor("admin"));
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body;
    EXPECT_EQ(r.body, c.answer);
  }
  // A value of the wrong type fails while the body is read, so the answer is an object with an
  // error text and not the list of fields.
  auto typed = client_.Json("POST", "/api/v1/users", R"({"username":1,"password":"x"})",
                            testing::TokenFor("admin"));
  EXPECT_EQ(typed.status, 400);
  EXPECT_TRUE(typed.body.starts_with(R"({"error":"json: )")) << typed.body;
}

TEST_F(UsersTest, LongPasswordsAndDuplicateNamesAreServerErrors) {
  // 80 bytes exceed the 72 that bcrypt accepts. The attempt must leave no row behind, or the next
  // one with the same name would fail as a duplicate.
  auto long_password = AddUser(R"({"username":"carl","password":")" + std::string(80, 'p') + "\"}");
  EXPECT_EQ(long_password.status, 500);
  EXPECT_EQ(long_password.body, R"({"error":"bcrypt: password length exceeds 72 bytes"})");
  // 72 bytes are enough once the white space around them is gone.
  ASSERT_EQ(AddUser(R"({"username":"carl","password":"  )" + std::string(72, 'p') + "  \"}").status,
            200);
  TokenOf("carl", std::string(72, 'p'));

  // Trimming turns this name into "carl", which is taken.
  auto duplicate = AddUser(R"({"username":" carl ","password":"other"})");
  EXPECT_EQ(duplicate.status, 500);
  EXPECT_TRUE(
      duplicate.body.starts_with(R"({"error":"duplicate key value violates unique constraint)"))
      << duplicate.body;
}

TEST_F(UsersTest, UpdateWithNothingToChangeIsRefused) {
  ASSERT_EQ(AddUser(R"({"username":"dora","password":"pw"})").status, 200);
  auto token = TokenOf("dora", "pw");
  auto before = Row("dora");
  // A username made of white space alone counts as not given, and so does null. The last body
  // holds an em space and a line break.
  for (const char* body : {"{}", R"({"username":"   "})", R"({"username":null,"password":null})",
                           R"({"username":"\u2003\n"})"}) {
    auto r = Update(body, token);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "{}") << body;
  }
  // The comparison includes updated_at, so a refused update may not touch the row at all.
  EXPECT_EQ(Row("dora"), before);
}

TEST_F(UsersTest, UpdateChangesOnlyWhatIsGiven) {
  ASSERT_EQ(AddUser(R"({"username":"emma","password":"first"})").status, 200);
  auto token = TokenOf("emma", "first");
  auto before = Row("emma");

  // The new password is trimmed as at creation: " second " is sent and "second" logs in.
  auto password = Update(R"({"password":" second "})", token);
  ASSERT_EQ(password.status, 200) << password.body;
  EXPECT_EQ(password.body, "{}");
  auto after = Row("emma");
  // Index 1 is the hash and 2 the change time; both must move.
  EXPECT_NE(after.at(1), before.at(1));
  EXPECT_NE(after.at(2), before.at(2));
  EXPECT_EQ(Login("emma", "first").status, 403);
  TokenOf("emma", "second");

  // The empty password is hashed like any other; no login can give it.
  ASSERT_EQ(Update(R"({"password":""})", token).status, 200);
  EXPECT_TRUE(services::auth::CheckPasswordSync("", *Row("emma").at(1)));
  EXPECT_EQ(Login("emma", "second").status, 403);
  // The answer is 400 and not 403: the login refuses an empty password as a missing field before
  // comparing it with the hash.
  EXPECT_EQ(Login("emma", "").status, 400);
}

// A token names its user, so after the rename the old one points at finn, who no longer exists.
TEST_F(UsersTest, RenameLeavesTheOldTokenWithoutAUser) {
  ASSERT_EQ(AddUser(R"({"username":"finn","password":"pw"})").status, 200);
  auto old_token = TokenOf("finn", "pw");
  auto before = Row("finn");

  auto renamed = Update(R"({"username":" fiona "})", old_token);
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  auto after = Row("fiona");
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.at(1), before.at(1));  // the password hash stays
  EXPECT_NE(after.at(2), before.at(2));

  auto check = Check(old_token);
  EXPECT_EQ(check.status, 403);
  EXPECT_EQ(check.body, "{}");
  // An update for a user who is gone gets the same answer as one with nothing to change.
  auto again = Update(R"({"username":"other"})", old_token);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, "{}");

  // The password still works under the new name because the hash was left alone.
  auto new_token = TokenOf("fiona", "pw");
  EXPECT_EQ(Check(new_token).body, R"({"username":"fiona"})");
}

}  // namespace
}  // namespace cubbyhold
