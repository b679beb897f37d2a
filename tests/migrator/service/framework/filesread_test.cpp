// The files the steps read are checked before anything is swapped: one that another program
// changed, made or removed since it was read stops the swap and is named.

#include "migrator/service/exceptions/exceptions.hpp"

#include "support/filecontent.hpp"
#include "support/frameworkdouble.hpp"
#include "support/temporarydirectory.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace {

using TestSupport::writeFile;

TEST(FilesRead, AFileChangedSinceItWasReadStopsTheSwapAndIsNamed) {
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> changes = {
        {"unchanged", [](const std::string&) {}},
        {"rewritten", [](const std::string& file) { writeFile(file, "read, then written again"); }},
        {"removed", [](const std::string& file) { boost::filesystem::remove(file); }},
        {"made", [](const std::string& file) { writeFile(file + "-wal", "made"); }},
    };
    for (const auto& [change, apply] : changes) {
        SCOPED_TRACE(change);
        TestSupport::TemporaryDirectory dir;
        const std::string file = dir / "read.db";
        writeFile(file, "read");
        writeFile(file + ".new", "migrated");
        TestSupport::FrameworkDouble framework;
        framework.addFileRead(file);
        framework.addFileRead(file + "-wal");
        framework.addFileToReplace(file);
        apply(file);
        std::string refusal;
        try {
            EXPECT_TRUE(framework.replaceFiles());
        } catch (const Migration::Exceptions::SourceChanged& e) {
            refusal = e.what();
        }
        const std::string changed = change == "made" ? file + "-wal" : file;
        EXPECT_EQ(change == "unchanged" ? std::string()
                                        : "The file '" + changed +
                                              "' was changed by another program during the migration. Stop the "
                                              "service and run the migration again.",
                  refusal);
        EXPECT_EQ(change == "unchanged", boost::filesystem::exists(file + ".bak"));
    }
}

// A swap that failed lets its stamps go: a second migration in the same process reads the files
// again and is checked against what it read, not against the first one's reads.
TEST(FilesRead, AMigrationAfterAFailedSwapIsCheckedAgainstItsOwnReads) {
    TestSupport::TemporaryDirectory dir;
    const std::string file = dir / "read.db";
    writeFile(file, "read");
    TestSupport::FrameworkDouble framework;
    framework.addFileRead(file);
    framework.addFileToReplace(file);
    EXPECT_FALSE(framework.replaceFiles());
    writeFile(file, "written by the service between the two migrations");
    writeFile(file + ".new", "migrated");
    framework.addFileRead(file);
    EXPECT_TRUE(framework.replaceFiles());
}

} // namespace
