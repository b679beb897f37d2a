#include "libs/files/durability.hpp"

#include "support/filecontent.hpp"
#include "support/temporarydirectory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Files and folders on the test's file system, flushed as a whole or one by one, whichever it
// offers: what exists is flushed, a missing folder has nothing to flush, and a file in a missing
// folder is a failure reported with its path.
TEST(FlushToDisk, FlushesWhatExistsAndReportsAFileInAMissingFolder)
{
    TestSupport::TemporaryDirectory dir;
    TestSupport::writeFile(dir / "a", "a");
    TestSupport::writeFile(dir / "sub/b", "b");
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::vector<std::string> failures;
    };
    const std::vector<Case> cases{
        {{dir / "a", dir / "sub/b"}, {dir.path(), dir / "sub"}, {}},
        {{}, {dir / "none", dir / "sub"}, {}},
        {{dir / "gone/c"}, {dir / "gone"}, {dir / "gone/c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> failures;
        const bool flushed = Files::flushToDisk({c.files.begin(), c.files.end()}, {c.folders.begin(), c.folders.end()},
                                                [&](const std::string& path, const std::string&) {
                                                    failures.push_back(path);
                                                });
        EXPECT_EQ(c.failures, failures);
        EXPECT_EQ(c.failures.empty(), flushed);
    }
}

} // namespace
