// The swap and the deletions after success act relative to folder handles: a folder replaced by
// a link while they run, before or after its handle was opened, never makes them rename or delete
// outside the data directory.

#include "migrator/service/replacement/finish.hpp"
#include "migrator/service/replacement/swap.hpp"

#include "support/filecontent.hpp"
#include "support/temporarydirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::writeFile;

// Runs the action when the report of the text comes.
class SwappingReporter : public Migration::Reporter {
public:
    SwappingReporter(std::string text, std::function<void()> action)
        : text_(std::move(text)), action_(std::move(action)) {}
    void report(Severity, const std::string& text) override {
        if (text == text_)
            action_();
    }

private:
    std::string text_;
    std::function<void()> action_;
};

TEST(Finish, AFolderReplacedByALinkDuringTheDeletionsKeepsWhatLiesOutside) {
    for (const char* swappedAt : {"one.bak", "two.bak"}) {
        SCOPED_TRACE(swappedAt);
        TestSupport::TemporaryDirectory dir;
        const std::string data = dir / "data";
        for (const char* name : {"one.bak", "two.bak"}) {
            writeFile(data + "/sub/" + name, "backup");
            writeFile(dir / (std::string("outside/") + name), "outside");
        }
        SwappingReporter reporter("Deleting file '" + data + "/sub/" + swappedAt + "'.", [&] {
            fs::rename(data + "/sub", dir / "moved");
            fs::create_directory_symlink(dir / "outside", data + "/sub");
        });
        Migration::finishMigration(reporter, Migration::MigrationRecord(),
                                   {data + "/sub/one.bak", data + "/sub/two.bak"}, data);
        EXPECT_TRUE(fs::exists(dir / "outside/one.bak"));
        EXPECT_TRUE(fs::exists(dir / "outside/two.bak"));
        EXPECT_EQ(std::string(swappedAt) == "one.bak", fs::exists(dir / "moved/one.bak"));
        EXPECT_EQ(std::string(swappedAt) == "one.bak", fs::exists(dir / "moved/two.bak"));
    }
}

TEST(Swap, AFolderReplacedByALinkDuringTheSwapKeepsWhatLiesOutside) {
    TestSupport::TemporaryDirectory dir;
    const std::string data = dir / "data";
    std::vector<std::string> files;
    for (const std::string name : {"one", "two"}) {
        files.push_back(data + "/sub/" + name);
        writeFile(files.back(), "old");
        writeFile(files.back() + ".new", "new");
        writeFile(dir / ("outside/" + name), "outside");
        writeFile(dir / ("outside/" + name + ".new"), "outside");
    }
    SwappingReporter reporter("Replacing the file '" + files.back() + "'.", [&] {
        fs::rename(data + "/sub", dir / "moved");
        fs::create_directory_symlink(dir / "outside", data + "/sub");
    });
    // The committed record would name files reached through a link: the swap is undone where it
    // was made.
    Migration::MigrationRecord record = Migration::recordOfSwap(files, {}, {});
    std::set<std::string> backups;
    EXPECT_EQ(Migration::SwapOutcome::Undone, Migration::swapFiles(reporter, record, data, backups));
    for (const std::string name : {"one", "two"}) {
        EXPECT_EQ("old", readFile(dir / ("moved/" + name)));
        EXPECT_EQ("new", readFile(dir / ("moved/" + name + ".new")));
        EXPECT_FALSE(fs::exists(dir / ("moved/" + name + ".bak")));
        EXPECT_EQ("outside", readFile(dir / ("outside/" + name)));
        EXPECT_EQ("outside", readFile(dir / ("outside/" + name + ".new")));
    }
    EXPECT_FALSE(fs::exists(dir / "outside/one.bak"));
}

} // namespace
