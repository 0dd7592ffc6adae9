// What a server alone has: connections that end, a schema that others migrate, round trips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <thread>

#include "ossilar/store/contract/store_fixture.h"
#include "postgresql_database.h"
#include "support/cutting_proxy.h"
#include "support/threads.h"

namespace ossilar::store {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

class PostgresqlTest : public ::testing::Test {
 protected:
  // Ends all connections of the database but the one that asks.
  void cut_connections() {
    database.execute(
        "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity"
        " WHERE datname = current_database() AND pid <> pg_backend_pid()");
  }
  static std::int64_t put(WikiStore& into, const std::string& page, const std::string& title = "A") {
    return into.upsert_wiki_page("main", page, title, {});
  }

  PostgresqlDatabase database;
};

TEST_F(PostgresqlTest, TenProgramsMakeTheTablesAtOnce) {
  testing::in_threads(10, [&](std::size_t) { EXPECT_EQ(refusal([&] { database.open(); }), ""); });
  EXPECT_EQ(database.number("SELECT count(*) FROM schema_version"), 1);
  put(*database.open(), "a");
}

TEST_F(PostgresqlTest, WhatCannotBeOpenedIsRefusedInOneLine) {
  database.open();
  const auto refused = [&](const std::string& url) {
    return refusal(
        [&] { open_postgresql_store({.url = url, .program = "test", .branch = "main"}, nullptr); });
  };
  database.execute("UPDATE schema_version SET version = 99");
  EXPECT_THAT(refused(database.url()), HasSubstr("a newer ossilar made it (its schema is version 99"));
  database.execute("DROP TABLE schema_version");
  EXPECT_THAT(refused(database.url()), HasSubstr("was not made by this program"));
  EXPECT_EQ(database.number("SELECT count(*) FROM pages"), 0) << "and is left as it is";
  EXPECT_THAT(refused(testing::PostgresServer::shared().url("none")), HasSubstr("create it with: createdb"));
  EXPECT_THAT(refused("postgresql://127.0.0.1:1/wiki"), HasSubstr("cannot open it: connection to server"));
  EXPECT_THAT(refused("postgresql://u:secret@127.0.0.1:1/wiki"), ::testing::Not(HasSubstr("secret")));
  EXPECT_THAT(refused("postgresql://a:b:c"), HasSubstr("cannot open it: "));
}

TEST_F(PostgresqlTest, ConnectionsThatWereCutWhileIdleAreReplaced) {
  const auto store = database.open();
  put(*store, "a");
  for (int round = 0; round < 2; ++round) {
    cut_connections();
    EXPECT_EQ(store->get_wiki_pages("main").size(), 1 + static_cast<std::size_t>(round));
    cut_connections();
    put(*store, "b" + std::to_string(round));
  }
  auto shared = database.open_shared();
  shared.lock->acquire(true);
  shared.lock->release();
  cut_connections();
  shared.lock->acquire(true);
  shared.lock->release();
}

// A save of one page as the pipeline makes it.
void save(SharedStore& shared, const std::string& title) {
  shared.lock->acquire(true);
  try {
    const auto group = shared.store->begin("store the page a");
    group->get_wiki_pages("main");
    const auto key = group->upsert_wiki_page("main", "a", title, {});
    group->store_chunks(key, {chunk(0, title)}, {});
    group->keep_versions("main", "a", {{.version = title, .text = title}}, 1);
    PageDigests digests = group->load_digests("main");
    digests.set("a", Map(title));
    group->persist_digests("main", digests, {});
    group->commit();
    // The publication, whose failure does not fail a save.
    refusal([&] { shared.store->get_wiki_pages("main"); });
    refusal([&] { shared.store->upsert_wiki_state("main", {.last_built_at = title}); });
  } catch (...) {
    shared.lock->release();
    throw;
  }
  shared.lock->release();
}

// All that is stored of the page, which must be of one save.
std::string stored_title(WikiStore& store) {
  const Map* row = store.get_wiki_pages("main").find("a");
  const std::string title = row == nullptr ? "" : utils::string_member(*row, "title");
  const auto chunks = store.chunks("main", "a");
  EXPECT_THAT(chunks, SizeIs(title.empty() ? 0 : 1));
  for (const Map& each : chunks) EXPECT_EQ(each.at("hash"), title);
  const Map* digest = store.load_digests("main").find("a");
  EXPECT_EQ(digest == nullptr ? "" : digest->get<std::string>(), title);
  const auto versions = store.page_versions("main", "a");
  EXPECT_EQ(versions.empty() ? "" : versions[0].version, title);
  return title;
}

// Cut before and after each message that a save sends: what was acknowledged is stored, what failed is not,
// the lock is free at once, and the next save works.
TEST_F(PostgresqlTest, AConnectionThatIsCutAnywhereLosesNothingAndTearsNothing) {
  using testing::CuttingProxy;
  const auto witness = database.open();
  const auto other = database.open_lock(std::chrono::seconds(3));
  testing::CuttingProxy proxy(testing::PostgresServer::shared().folder());
  int failed = 0;
  int survived = 0;
  for (const auto cut : {CuttingProxy::Cut::before, CuttingProxy::Cut::after}) {
    for (int message = 1;; ++message) {
      auto shared = database.open_shared(std::chrono::seconds(3), proxy.folder());
      const std::string before = stored_title(*witness);
      const std::string title = (cut == CuttingProxy::Cut::before ? "b" : "a") + std::to_string(message);
      proxy.cut_at(message, cut);
      const std::string failure = refusal([&] { save(shared, title); });
      const bool was_cut = proxy.seen() >= message;
      proxy.cut_at(0);
      EXPECT_EQ(stored_title(*witness), failure.empty() ? title : before) << title << ": " << failure;
      EXPECT_THAT(failure, ::testing::Not(HasSubstr("cannot tell")));
      other->acquire(true);
      other->release();
      EXPECT_EQ(refusal([&] { save(shared, title + " again"); }), "") << title;
      failed += failure.empty() ? 0 : 1;
      survived += was_cut && failure.empty() ? 1 : 0;
      if (!was_cut) break;
    }
  }
  EXPECT_GE(failed, 5);
  EXPECT_GE(survived, 4) << "cuts before the lock is had, at the commit's answer and after it";
}

TEST_F(PostgresqlTest, ASaveTakesFewRoundTrips) {
  testing::CuttingProxy proxy(testing::PostgresServer::shared().folder());
  auto shared = database.open_shared(std::chrono::seconds(3), proxy.folder());
  save(shared, "first");  // connects, and prepares the statements
  proxy.cut_at(0);
  save(shared, "second");
  EXPECT_LE(proxy.round_trips(), 10);
}

// What the child answers after it was stopped: the failure of its commit.
std::string commit_of_stopped_holder(PostgresqlDatabase& database,
                                     const std::function<void()>& while_stopped) {
  std::array<int, 2> to_child{};
  std::array<int, 2> to_parent{};
  if (pipe(to_child.data()) != 0 || pipe(to_parent.data()) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string answer;
    try {
      auto shared = database.open_shared();
      shared.lock->acquire(true);
      const auto group = shared.store->begin("store the page a");
      group->upsert_wiki_page("main", "a", "the stopped one's", {});
      char go = 'h';
      if (write(to_parent[1], &go, 1) != 1 || read(to_child[0], &go, 1) != 1) _exit(1);
      answer = refusal([&] { group->commit(); });
    } catch (const std::exception& error) {
      answer = error.what();
    }
    if (write(to_parent[1], answer.data(), answer.size()) < 0) _exit(1);
    _exit(0);
  }
  close(to_parent[1]);
  char byte = 0;
  EXPECT_EQ(read(to_parent[0], &byte, 1), 1);
  kill(child, SIGSTOP);
  while_stopped();
  kill(child, SIGCONT);
  EXPECT_EQ(write(to_child[1], "x", 1), 1);
  std::string answer;
  while (read(to_parent[0], &byte, 1) == 1) answer += byte;
  waitpid(child, nullptr, 0);
  for (const int end : {to_child[0], to_child[1], to_parent[0]}) close(end);
  return answer;
}

TEST_F(PostgresqlTest, AHolderThatIsStoppedLosesTheLockAndCanWriteNothing) {
  database.open();
  const std::string answer = commit_of_stopped_holder(database, [&] {
    const auto began = std::chrono::steady_clock::now();
    auto shared = database.open_shared(std::chrono::milliseconds(300));
    std::string busy;
    try {
      shared.lock->acquire(true);
    } catch (const LockBusy& error) {
      busy = error.what();
    }
    EXPECT_THAT(busy,
                ::testing::MatchesRegex("the wiki is being written by process [0-9]+ on [^ ]+ "
                                        "\\(ossilar save, since 2[0-9-]+T[0-9:]+Z\\); waited 0.[3-9] s; "
                                        "try again, or end that process"));
    auto patient = database.open_shared();
    patient.lock->acquire(true);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    put(*patient.store, "a", "mine");
    patient.lock->release();
  });
  EXPECT_THAT(answer, HasSubstr("cannot store the page a"));
  const auto store = database.open();
  EXPECT_EQ(utils::string_member(*store->get_wiki_pages("main").find("a"), "title"), "mine");
}

// Longer than a silent holder is given.
TEST_F(PostgresqlTest, AHolderThatWorksSlowlyKeepsTheLock) {
  auto shared = database.open_shared();
  shared.lock->acquire(true);
  const auto group = shared.store->begin("store the page a");
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  put(*group, "a");
  group->commit();
  shared.lock->release();
}

TEST_F(PostgresqlTest, AServerThatRestartsIsWaitedForAndTheLockIsFree) {
  auto shared = database.open_shared();
  put(*shared.store, "a");
  shared.lock->acquire(true);
  auto& server = testing::PostgresServer::shared();
  server.stop(SIGQUIT);
  EXPECT_THAT(refusal([&] { shared.store->chunks("main", "a"); }), HasSubstr("cannot read the chunks"));
  server.start();
  EXPECT_THAT(refusal([&] { put(*shared.store, "b"); }), HasSubstr("is lost"));
  shared.lock->release();
  put(*shared.store, "c");
  EXPECT_THAT(shared.store->get_wiki_pages("main").keys(), ::testing::ElementsAre("a", "c"));
}

TEST_F(PostgresqlTest, MachinesTakeTurnsAtAPage) {
  using std::chrono::milliseconds;
  const auto here = database.open_shared();
  const auto there = database.open_shared();
  const utils::Task task;
  auto turn = here.turns->take("a", milliseconds(5000), task);
  EXPECT_NE(turn, nullptr);
  EXPECT_EQ(there.turns->take("a", milliseconds(100), task), nullptr);
  EXPECT_NE(there.turns->take("b", milliseconds(5000), task), nullptr) << "another page's";
  turn.reset();
  EXPECT_NE(there.turns->take("a", milliseconds(5000), task), nullptr);
}

// A transaction that a crash took back leaves its number, which the server gives to another one.
TEST_F(PostgresqlTest, ACommitThatACrashTookBackIsNotTakenForTheOneThatHasItsNumberNow) {
  const auto store = database.open();
  const auto other = database.open();
  const auto lost = store->begin("store the page a");
  put(*lost, "a");
  auto& server = testing::PostgresServer::shared();
  server.stop(SIGQUIT);
  server.start();
  for (int i = 0; i < 20; ++i) put(*other, "b" + std::to_string(i));
  EXPECT_THAT(refusal([&] { lost->commit(); }), HasSubstr("nothing was stored, try again"));
  EXPECT_FALSE(other->page_key("main", "a").has_value());
}

}  // namespace
}  // namespace ossilar::store
