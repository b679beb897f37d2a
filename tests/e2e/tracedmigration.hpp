#pragma once
// A suite of end-to-end tests around one traced migration of the small version-12 data: the data
// each test copies, the data directory an uninterrupted migration leaves and the system calls of
// the traced names that a migration makes, each made once for the suite.

#include "e2e/directorystate.hpp"

#include "fixtures/v12data.hpp"
#include "support/migratorsandbox.hpp"
#include "support/temporarydirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace E2e {

// Suite derives from TracedMigration<Suite> and names the calls to trace in a public
// "static constexpr const char* traced" ("rename,unlink,fsync").
template <class Suite>
class TracedMigration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        source_ = std::make_unique<TestSupport::TemporaryDirectory>();
        Fixtures::createV12DataDirectory(*source_ / "data", Fixtures::smallV12Options());
        const auto reference = freshCopy();
        const TestSupport::ChildResult run = reference->run({"m"});
        if (run.exitCode != 0)
            throw std::runtime_error("reference migration failed:\n" + run.out);
        expected_ = std::make_unique<DirectoryState>(stateOf(reference->dataDirectory()));
        calls_ = std::make_unique<std::vector<SystemCall>>(tracedCalls(*freshCopy(), Suite::traced));
    }
    static void TearDownTestSuite() {
        calls_.reset();
        expected_.reset();
        source_.reset();
    }

    // A sandbox whose data directory is a fresh copy of the version-12 data.
    static std::unique_ptr<TestSupport::MigratorSandbox> freshCopy() {
        auto sandbox = std::make_unique<TestSupport::MigratorSandbox>(QELT_MIGRATOR_PATH);
        std::filesystem::copy(*source_ / "data", sandbox->dataDirectory(),
                              std::filesystem::copy_options::recursive);
        return sandbox;
    }

    static const std::vector<SystemCall>& calls() { return *calls_; }

    // Runs the migrator until it ends with 0 or 1, at most three times, and compares the data
    // directory with the uninterrupted migration's.
    static void expectEndAsUninterrupted(const TestSupport::MigratorSandbox& sandbox, const std::string& point) {
        const Ending ending = runUntilEnded(sandbox);
        EXPECT_TRUE(ending.ended) << point << "\n" << ending.transcript;
        EXPECT_EQ("", differences(*expected_, stateOf(sandbox.dataDirectory()))) << point << "\n" << ending.transcript;
    }

    inline static std::unique_ptr<TestSupport::TemporaryDirectory> source_;
    inline static std::unique_ptr<DirectoryState> expected_;

private:
    inline static std::unique_ptr<std::vector<SystemCall>> calls_;
};

} // namespace E2e
