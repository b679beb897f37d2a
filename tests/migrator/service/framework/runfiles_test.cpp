// The register of a run's files holds each path once among many, finds every one again however
// many there are, and keeps the first stamp of each name read.

#include "migrator/service/framework/runfiles.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Migration::RunFiles;

TEST(RunFiles, ManyFilesAreFoundAgainWithTheirFirstStamps) {
    RunFiles files;
    // An empty path first, before any block; enough entries to fill several blocks and grow
    // the index many times; one path longer than a block of paths.
    files.addToReplace("");
    const int count = 20000;
    const std::string longPath = "study/" + std::string(300000, 'x') + "/job.db";
    std::map<std::string, std::optional<Files::Stamp>> expected;
    for (int number = count - 1; number >= 0; --number) {
        const std::string path = "study/f" + std::to_string(number) + "/job.db";
        files.addRead(path, Files::Stamp{static_cast<std::uint64_t>(number), number});
        files.addRead(path, Files::Stamp{1, 1});
        files.addRead(path + "-wal", number % 2 == 0 ? std::optional<Files::Stamp>() : Files::Stamp{7, -number});
        files.addToReplace(path);
        files.addToReplace(path);
        expected[path] = Files::Stamp{static_cast<std::uint64_t>(number), number};
        expected[path + "-wal"] = number % 2 == 0 ? std::optional<Files::Stamp>() : Files::Stamp{7, -number};
    }
    files.addToReplace(longPath);
    files.addRead("conf/main.conf", std::nullopt);

    EXPECT_EQ(static_cast<std::size_t>(count + 2), files.toReplaceCount());
    const std::vector<std::string_view> toReplace = files.toReplace();
    ASSERT_EQ(static_cast<std::size_t>(count + 2), toReplace.size());
    EXPECT_TRUE(std::is_sorted(toReplace.begin(), toReplace.end()));
    EXPECT_TRUE(files.isToReplace(longPath));
    EXPECT_FALSE(files.isToReplace("conf/main.conf"));
    EXPECT_FALSE(files.isToReplace("study/f1/job.db-wal"));
    EXPECT_EQ(std::make_optional(std::optional<Files::Stamp>()), files.readStamp("conf/main.conf"));
    EXPECT_FALSE(files.wasRead("study/f1/job.db-journal"));
    EXPECT_FALSE(files.readStamp("study/f1/job.db-journal"));
    for (const auto& [name, stamp] : expected)
        ASSERT_EQ(std::make_optional(stamp), files.readStamp(name)) << name;
    std::size_t visited = 0;
    files.forEachRead([&](const std::string& name, const std::optional<Files::Stamp>& stamp) {
        ++visited;
        const auto known = expected.find(name);
        EXPECT_EQ(known != expected.end() ? known->second : std::nullopt, stamp) << name;
    });
    EXPECT_EQ(static_cast<std::size_t>(2 * count + 1), visited);

    files.forgetReads();
    EXPECT_FALSE(files.wasRead("study/f1/job.db"));
    EXPECT_FALSE(files.wasRead("study/f1/job.db-wal"));
    EXPECT_TRUE(files.isToReplace("study/f1/job.db"));
    files.addRead("study/f1/job.db-wal", Files::Stamp{2, 2});
    EXPECT_EQ(std::optional<Files::Stamp>(Files::Stamp{2, 2}), files.readStamp("study/f1/job.db-wal"));
}

} // namespace
