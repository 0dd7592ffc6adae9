#include "ossilar/web/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ossilar/web/forge.h"
#include "ossilar/web/html.h"
#include "ossilar/workers/wiki/check/renaming.h"
#include "support/wiki_repo.h"

namespace ossilar::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ExportTest : public ::testing::Test {
 protected:
  ExportTest() : wiki(repo.open()) {
    save("alpha", "First.", "Former alpha");
    save("alpha", "See [Beta].", "Alpha");
    save("beta", "Text of beta.");
  }

  void save(const std::string& page, const std::string& text, const std::optional<std::string>& title = {}) {
    EXPECT_TRUE(
        testing::is_saved(testing::save(*wiki, page, testing::WikiRepo::text_about(page, text), {}, title)));
  }

  ExportReport run(const std::string& folder = "site", Sources sources = Sources::embedded,
                   const std::string& base_url = "") {
    return export_site(*Site::now(wiki),
                       {.folder = out.path() / folder, .base_url = base_url, .sources = sources});
  }

  std::string page(const std::string& name) const { return out.read("site/" + name); }

  // All files with their bytes.
  std::map<std::string, std::string> files(const std::string& folder) const {
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out.path() / folder)) {
      const std::string name = entry.path().lexically_relative(out.path() / folder).string();
      if (entry.is_regular_file()) all[name] = out.read((std::filesystem::path(folder) / name).string());
    }
    return all;
  }

  testing::WikiRepo repo;
  testing::TempDir out;
  std::shared_ptr<workers::wiki::Wiki> wiki;
};

TEST_F(ExportTest, LeadsFromAFormerIdToThePage) {
  repo.dir.write("ossilar.toml",
                 "[[page]]\nid = \"alpha\"\nsources = [\"src/alpha.cpp\"]\n"
                 "[[page]]\nid = \"gamma\"\nsources = [\"src/beta.cpp\"]\n");
  wiki = repo.open();
  utils::Task task;
  const auto answer = workers::wiki::rename_page(*wiki, "beta", "gamma", std::nullopt, "test", task);
  ASSERT_FALSE(answer.contains("error")) << answer;
  run();
  EXPECT_THAT(page("pages/beta.html"), HasSubstr("content=\"0; url=../pages/gamma.html\""));
  EXPECT_THAT(page("pages/gamma.html"), HasSubstr("Text of beta."));
}

TEST_F(ExportTest, WritesPagesThatLeadToEachOtherFromADisk) {
  const ExportReport report = run();
  EXPECT_EQ(report.written, report.files);
  EXPECT_THAT(page("index.html"), HasSubstr("href=\"pages/alpha.html\""));
  EXPECT_THAT(page("pages/alpha.html"), HasSubstr("href=\"../pages/beta.html\""));
  EXPECT_THAT(page("pages/alpha.html"), HasSubstr("href=\"../source/src/alpha.cpp.html#L1-L3\""));
  EXPECT_THAT(page("pages/alpha.html"), HasSubstr("http-equiv=\"Content-Security-Policy\""));
  EXPECT_THAT(page("source/src/alpha.cpp.html"), HasSubstr("int alpha3();"));
  EXPECT_THAT(page("titles/former-alpha.html"), HasSubstr("href=\"../pages/alpha.html\""));
  EXPECT_THAT(page("titles/former-alpha.html"), HasSubstr("content=\"0; url=../pages/alpha.html\""));
  EXPECT_THAT(page("search-index.js"), HasSubstr("\"pages/alpha.html\", \"Alpha\", \"Two\", \"Second"));
  EXPECT_THAT(page("search-index.js"), HasSubstr("formerly: Former alpha"));
  for (const auto& [name, text] : files("site")) {
    if (name.ends_with(".html")) {
      EXPECT_THAT(text, Not(HasSubstr("href=\"/"))) << name;
    }
  }
}

TEST_F(ExportTest, TheSameWikiGivesTheSameBytes) {
  run("site");
  run("again");
  EXPECT_EQ(files("site"), files("again"));
}

TEST_F(ExportTest, WritesWhatChangedAlone) {
  run();
  const auto before = files("site");
  EXPECT_EQ(run().written, 0U);

  save("beta", "Other text of beta.");
  const ExportReport report = run();
  std::set<std::string> changed;
  for (const auto& [name, text] : files("site"))
    if (before.at(name) != text) changed.insert(name);
  changed.erase("state.html");  // it shows the time of the last save, to the second
  EXPECT_EQ(changed, (std::set<std::string>{"ossilar-export.txt", "pages/beta.html", "search-index.js"}));
  EXPECT_LE(report.written, 3U);

  std::filesystem::remove(out / "site/pages/beta.html");
  EXPECT_EQ(run().written, 1U) << "a file that is missing is written again";
}

TEST_F(ExportTest, RemovesItsOwnFilesAlone) {
  run();
  out.write("site/pages/mine.html", "of a hand");
  const ExportReport report = run("site", Sources::none);
  EXPECT_EQ(report.removed, 2U);
  EXPECT_FALSE(std::filesystem::exists(out / "site/source"));
  EXPECT_EQ(page("pages/mine.html"), "of a hand");
  EXPECT_THAT(page("pages/alpha.html"), HasSubstr("<span class=\"cite\" title=\"src/alpha.cpp:L1-L3\">"));
}

TEST_F(ExportTest, RemovesNothingThatAForgedListNames) {
  run();
  out.write("precious", "x");
  out.write("site/ossilar-export.txt",
            out.read("site/ossilar-export.txt") + "1 ../precious\n1 /etc/hostname\n");
  run("site", Sources::none);
  EXPECT_EQ(out.read("precious"), "x");
  EXPECT_TRUE(std::filesystem::exists("/etc/hostname"));
}

TEST_F(ExportTest, RefusesFoldersThatAreNotItsOwn) {
  out.write("full/x", "of somebody");
  EXPECT_THROW(run("full"), utils::ConfigError);
  EXPECT_THROW(run("full/x"), utils::ConfigError);
  out.write("site/ossilar-export.txt", "something else");
  EXPECT_THROW(run(), utils::ConfigError);
  EXPECT_THROW(run("new", Sources::linked), utils::ConfigError) << "no origin";
  EXPECT_THROW(run("new", Sources::embedded, "javascript:alert(1)"), utils::ConfigError);
  EXPECT_FALSE(std::filesystem::exists(out / "new"));
}

TEST_F(ExportTest, FollowsNoLinkOutOfItsFolder) {
  run();
  const testing::TempDir outside;
  std::filesystem::remove_all(out / "site/pages");
  std::filesystem::create_directory_symlink(outside.path(), out / "site/pages");
  EXPECT_THROW(run(), utils::IoError);
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST_F(ExportTest, HasASitemapWithAnAddress) {
  run("site", Sources::embedded, "https://example.org/wiki");
  EXPECT_THAT(page("sitemap.xml"), HasSubstr("<loc>https://example.org/wiki/pages/alpha.html</loc>"));
  EXPECT_THAT(page("pages/alpha.html"),
              HasSubstr("<link rel=\"canonical\" href=\"https://example.org/wiki/pages/alpha.html\">"));
}

TEST(ForgeTest, NamesWhereFilesAreShown) {
  const struct {
    const char* origin;
    const char* address;
  } kRows[] = {
      {"https://github.com/a/b.git", "https://github.com/a/b/blob/c0/"},
      {"https://user:secret@github.com/a/b", "https://github.com/a/b/blob/c0/"},
      {"git@github.com:a/b.git", "https://github.com/a/b/blob/c0/"},
      {"ssh://git@gitlab.example:2222/a/b/c.git/", "https://gitlab.example/a/b/c/-/blob/c0/"},
      {"git@codeberg.org:a/b", "https://codeberg.org/a/b/src/commit/c0/"},
      {"/home/me/a.git", ""},
      {"../a", ""},
      {"file:///home/me/a", ""},
      {"https://evil.example\"><script>/a", ""},
      {"C:\\a", ""},
  };
  for (const auto& row : kRows) EXPECT_EQ(forge_address(row.origin, "c0"), row.address) << row.origin;
  EXPECT_EQ(forge_address("https://github.com/a/b", ""), "");
}

}  // namespace
}  // namespace ossilar::web
