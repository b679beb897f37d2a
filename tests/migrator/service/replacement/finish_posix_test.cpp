// The deletions after success act relative to folder handles: a folder replaced by a link while
// they run, before or after its handle was opened, never makes them delete outside the data
// directory.

#include "migrator/service/replacement/finish.hpp"

#include "support/filecontent.hpp"
#include "support/temporarydirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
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

} // namespace
