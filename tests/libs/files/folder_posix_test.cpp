// A folder held by a handle acts inside that folder whatever happens to its path, never through
// a link; a new file is created exclusively, never through a link at its name.

#include "libs/files/folder.hpp"

#include "libs/files/file.hpp"
#include "libs/files/sharedopen.hpp"

#include "support/filecontent.hpp"
#include "support/temporarydirectory.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

namespace fs = boost::filesystem;
using TestSupport::readFile;
using TestSupport::writeFile;

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir / "data/sub/file", "inside");
        writeFile(dir / "outside/file", "outside");
    }

    bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir / name)); }

    TestSupport::TemporaryDirectory dir;
};

// The subfolder's path replaced by a link after its handle was opened: every act goes on in the
// folder itself, wherever it now is; a link opened as a subfolder is refused.
TEST_F(FolderTest, ActsInTheFolderItHoldsNeverThroughALink)
{
    const auto data = Files::Folder::open(dir / "data");
    ASSERT_TRUE(data);
    const auto sub = data->child("sub");
    ASSERT_TRUE(sub);
    fs::rename(dir / "data/sub", dir / "moved");
    fs::create_directory_symlink(dir / "outside", dir / "data/sub");

    EXPECT_TRUE(sub->has("file"));
    EXPECT_EQ(sub->stampOf("file")->size, 6u);
    EXPECT_FALSE(sub->rename("file", "renamed"));
    EXPECT_EQ("inside", readFile(sub->reachPath("renamed")));
    writeFile(sub->reachPath("made"), "made");
    EXPECT_EQ("made", readFile(dir / "moved/made"));
    EXPECT_FALSE(sub->rename("renamed", "file"));
    EXPECT_FALSE(sub->removeFile("made"));
    EXPECT_FALSE(sub->removeFile("file"));
    EXPECT_TRUE(sub->sync());
    EXPECT_FALSE(exists("moved/file"));
    EXPECT_EQ("outside", readFile(dir / "outside/file"));

    EXPECT_FALSE(data->child("sub"));
    EXPECT_EQ(data->removeFolder("sub"), boost::system::errc::not_a_directory);
    EXPECT_FALSE(data->removeFile("sub"));
    EXPECT_FALSE(exists("data/sub"));
    EXPECT_TRUE(exists("outside/file"));
}

TEST_F(FolderTest, RemovesOnlyWhatItIsAskedTo)
{
    writeFile(dir / "data/sub/folder/kept", "");
    EXPECT_EQ(Files::Folder::open(dir / "data/sub")->rename("file", "folder"), boost::system::errc::is_a_directory);
    fs::remove_all(dir / "data/sub/folder");
    const auto data = Files::Folder::open(dir / "data");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->removeFolder("sub"), boost::system::errc::directory_not_empty);
    EXPECT_EQ(data->removeFile("missing"), boost::system::errc::no_such_file_or_directory);
    EXPECT_FALSE(data->has("missing"));
    EXPECT_FALSE(data->stampOf("sub"));
    fs::create_symlink(dir / "nowhere", dir / "data/dangling");
    EXPECT_TRUE(data->has("dangling"));
    EXPECT_FALSE(data->removeFile("dangling"));
    EXPECT_FALSE(data->child("sub")->removeFile("file"));
    EXPECT_FALSE(data->removeFolder("sub"));
    EXPECT_FALSE(exists("data/sub"));
}

// Creation after the removal of a stale file: a link that took the name in between, dangling or
// not, fails the creation and its target stays as it was.
TEST_F(FolderTest, ANewFileIsNeverCreatedThroughALink)
{
    for (const std::string& target : {dir / "outside/file", dir / "outside/missing"}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, dir / "data/new");
        errno = 0;
        EXPECT_EQ(nullptr, Files::SharedOpen::createNew(dir / "data/new", "wb", Files::Flags::None));
        EXPECT_EQ(EEXIST, errno);
        fs::remove(dir / "data/new");
    }
    EXPECT_EQ("outside", readFile(dir / "outside/file"));
    EXPECT_FALSE(exists("outside/missing"));

    fs::create_symlink(dir / "outside/file", dir / "data/new");
    Files::File made(dir / "data/new", Files::Flags::Write | Files::Flags::Overwrite);
    Files::writeAll(made, "made");
    made.close();
    EXPECT_FALSE(fs::is_symlink(dir / "data/new"));
    EXPECT_EQ("made", readFile(dir / "data/new"));
    EXPECT_EQ("outside", readFile(dir / "outside/file"));
}

} // namespace
